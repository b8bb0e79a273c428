"""The Windows ZIP as CPack makes it: one folder with kavelo.exe, Click.wav and a read-me,
and a kavelo.exe that needs nothing but DLLs every Windows has; its dates the same in every time
zone; and the installer's codes and scope."""

import email.utils
import os
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import gi

BUILD = OBJDUMP = None
FOLDER = "kavelo-2.0-win64"
CHANGELOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../packaging/changelog")
# Windows Installer replaces an installed version with a later one of the same upgrade code:
# changing it would leave players with two games.
UPGRADE_CODE = "{74003AF3-EEF7-4B91-A222-C7E505621E28}"
# The C runtime and the system's own libraries; no MinGW runtime (libstdc++, libgcc,
# libwinpthread) may be needed beside the program.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "winmm.dll", "msvcrt.dll",
               "advapi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll", "oleacc.dll"}


def cpack(out_dir, **env):
    """The zip packed into out_dir with SOURCE_DATE_EPOCH and TZ as given (unset if None)."""
    full = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "TZ")}
    full.update({k: v for k, v in env.items() if v is not None})
    subprocess.run(["cpack", "-G", "ZIP", "-B", out_dir], cwd=BUILD, env=full, check=True,
                   capture_output=True, timeout=120)
    return os.path.join(out_dir, FOLDER + ".zip")


def changelog_date():
    with open(CHANGELOG) as f:
        trailer = next(line for line in f if line.startswith(" -- "))
    return int(email.utils.parsedate_to_datetime(trailer.split("  ", 1)[1]).timestamp())


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="kavelo-zip-")
        cls.zip = zipfile.ZipFile(cpack(cls.tmp.name, TZ="UTC"))

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()
        cls.tmp.cleanup()

    def test_one_folder_with_the_game_its_click_and_a_read_me(self):
        self.assertEqual(sorted(n for n in self.zip.namelist() if not n.endswith("/")),
                         ["%s/%s" % (FOLDER, f) for f in ("Click.wav", "README.txt", "kavelo.exe")])
        with open(os.path.join(BUILD, "Click.wav"), "rb") as f:
            self.assertEqual(self.zip.read(FOLDER + "/Click.wav"), f.read())
        readme = self.zip.read(FOLDER + "/README.txt")
        self.assertIn(b"kavelo.exe", readme)
        self.assertNotIn(b"\n", readme.replace(b"\r\n", b""), "the read-me has bare line feeds")

    def test_the_game_needs_only_system_dlls(self):
        exe = os.path.join(self.tmp.name, "kavelo.exe")
        with open(exe, "wb") as f:
            f.write(self.zip.read(FOLDER + "/kavelo.exe"))
        dump = subprocess.run([OBJDUMP, "-p", exe], capture_output=True,
                              text=True, check=True, timeout=60).stdout
        dlls = {ln.split("DLL Name:")[1].strip().lower() for ln in dump.splitlines()
                if "DLL Name:" in ln}
        self.assertIn("user32.dll", dlls, "no imports read at all")
        self.assertLessEqual(dlls, SYSTEM_DLLS)
        self.assertIn("subsystem\t\t00000002", dump.lower(), "not a windowed program")

    def test_the_zip_dates_are_the_build_date_in_every_time_zone(self):
        # Without SOURCE_DATE_EPOCH the date is the changelog's; a zip stores local times,
        # which must not follow the packer's zone.
        with open(self.zip.filename, "rb") as f:
            reference = f.read()
        for epoch, zone in ((None, "Pacific/Kiritimati"), (None, "America/Los_Angeles"),
                            ("1700000000", "Pacific/Kiritimati")):
            with self.subTest(SOURCE_DATE_EPOCH=epoch, TZ=zone), \
                    tempfile.TemporaryDirectory(prefix="kavelo-zip-") as out:
                path = cpack(out, SOURCE_DATE_EPOCH=epoch, TZ=zone)
                want = time.gmtime(int(epoch) if epoch else changelog_date())[:6]
                with zipfile.ZipFile(path) as z:
                    dates = {i.filename: i.date_time for i in z.infolist()}
                self.assertEqual(set(dates.values()), {want}, dates)
                if epoch is None:
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), reference, "the zip differs from the one packed in UTC")

    def test_the_installer_is_per_user_with_the_fixed_upgrade_code(self):
        gi.require_version("Libmsi", "1.0")
        from gi.repository import Libmsi
        db = Libmsi.Database.new(os.path.join(BUILD, FOLDER + ".msi"), Libmsi.DbFlags.READONLY, None)

        def rows(sql):
            query = Libmsi.Query.new(db, sql)
            query.execute(None)
            out = []
            while (rec := query.fetch()) is not None:
                out.append(tuple(rec.get_string(i) for i in range(1, rec.get_field_count() + 1)))
            query.close()
            return out

        props = dict(rows("SELECT `Property`, `Value` FROM `Property`"))
        self.assertEqual(props["UpgradeCode"], UPGRADE_CODE)
        self.assertEqual((props["ProductName"], props["Manufacturer"], props["ProductVersion"]),
                         ("Kavelo 2.0", "TORVEL", "2.0.0"))
        # Per user: no ALLUSERS, and the summary says no elevation is needed (bit 8).
        self.assertNotIn("ALLUSERS", props)
        info = Libmsi.SummaryInfo.new(db, 0)
        self.assertTrue(info.get_int(Libmsi.Property.SOURCE) & 8, "the installer asks for elevation")
        # A later version is found and replaced.
        self.assertIn((UPGRADE_CODE, "", "2.0.0", "", "1", "", "WIX_UPGRADE_DETECTED"),
                      rows("SELECT * FROM `Upgrade`"))
        self.assertIn("RemoveExistingProducts", dict(rows("SELECT `Action`, `Sequence` FROM `InstallExecuteSequence`")))


if __name__ == "__main__":
    BUILD, OBJDUMP = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
