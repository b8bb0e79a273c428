"""The Windows ZIP as CPack makes it: one folder with kavelo.exe, Click.wav and a read-me,
and a kavelo.exe that needs nothing but DLLs every Windows has."""

import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

BUILD = OBJDUMP = None
FOLDER = "kavelo-2.0-win64"
# The C runtime and the system's own libraries; no MinGW runtime (libstdc++, libgcc,
# libwinpthread) may be needed beside the program.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "winmm.dll", "msvcrt.dll",
               "advapi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll", "oleacc.dll"}


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="kavelo-zip-")
        subprocess.run(["cpack", "-G", "ZIP", "-B", cls.tmp.name], cwd=BUILD, check=True,
                       capture_output=True, timeout=120)
        cls.zip = zipfile.ZipFile(os.path.join(cls.tmp.name, FOLDER + ".zip"))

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


if __name__ == "__main__":
    BUILD, OBJDUMP = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
