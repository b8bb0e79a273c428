"""msi-settle.py MSI PACKAGE_CODE EPOCH: gives an installer that wixl wrote the package code and
the dates of its summary, which wixl takes from a random number and the clock, so that the same
sources give the same installer."""

import sys

import gi

gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi  # noqa: E402

# Windows file times count 100 ns steps from 1601-01-01.
FILETIME_1970 = 11644473600 * 10_000_000

path, code, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
db = Libmsi.Database.new(path, Libmsi.DbFlags.TRANSACT, None)
info = Libmsi.SummaryInfo.new(db, 3)
info.set_string(Libmsi.Property.UUID, "{%s}" % code)
when = FILETIME_1970 + epoch * 10_000_000
info.set_filetime(Libmsi.Property.CREATED_TM, when)
info.set_filetime(Libmsi.Property.LASTSAVED_TM, when)
info.persist()
db.commit()
