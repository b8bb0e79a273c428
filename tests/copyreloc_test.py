#!/usr/bin/env python3
"""Programs that link Qt reach its data (QCoreApplication::self, meta-objects, vtables) through
the global offset table, never through copy relocations: Qt reaches its own data directly, so it
never sees a program's copy, and QApplication's constructor dies on a null application.

    copyreloc_test.py --clean EXE... --copies EXE...

--clean: programs that must have no copy relocation against a Qt symbol. --copies: fixtures
built the way that makes them; finding their copies shows that the check sees them."""

import argparse
import re
import subprocess
import sys

# "0000000000004050  0000000b00000005 R_X86_64_COPY  0000000000004050 _ZN16QCoreApplication4selfE@Qt_6 + 0"
COPY = re.compile(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+R_\w+_COPY\s+[0-9a-f]+\s+(\S+)")


def qt_copies(exe):
    out = subprocess.run(["readelf", "--relocs", "--wide", exe], capture_output=True, text=True, check=True).stdout
    return sorted(m.group(1) for m in map(COPY.match, out.splitlines()) if m and "@Qt_" in m.group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--clean", nargs="*", default=[])
    ap.add_argument("--copies", nargs="*", default=[])
    args = ap.parse_args()
    failures = []
    for exe in args.clean:
        found = qt_copies(exe)
        if found:
            failures.append(f"{exe}: copy relocations against Qt's data: {', '.join(found)}")
    for exe in args.copies:
        found = qt_copies(exe)
        if "_ZN16QCoreApplication4selfE@Qt_6" not in found:
            failures.append(f"{exe}: the fixture's copy of QCoreApplication::self was not found (found {found})")
        elif subprocess.run([exe], capture_output=True).returncode == 0:
            failures.append(f"{exe}: it has a copy of QCoreApplication::self, yet sees its application")
    for f in failures:
        print(f)
    print(f"{len(args.clean) + len(args.copies) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
