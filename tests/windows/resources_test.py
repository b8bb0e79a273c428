"""The resources of the built kavelo.exe, read back from the PE file with wrestool: the
version block field by field, icon group 1 against the bulb the build drew, and the
application manifest."""

import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

EXE = ICO = None

STRINGS = {
    "Comments": "Kavelo 2.0",
    "CompanyName": "TORVEL",
    "FileDescription": "Kavelo 2.0",
    "FileVersion": "2.00",
    "InternalName": "Kavelo",
    "OriginalFilename": "kavelo.exe",
    "ProductName": "Kavelo 2.0",
    "ProductVersion": "2.00",
}
VOS__WINDOWS32, VFT_APP = 0x4, 0x1


def resource(*args):
    r = subprocess.run(["wrestool", "-x", *args, EXE], capture_output=True, timeout=60)
    if r.returncode != 0:
        raise AssertionError("wrestool %s: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
    return r.stdout


def align4(n):
    return (n + 3) & ~3


def node(data, off):
    """One version node: (key, value, children, end). Text values come back as str."""
    length, value_len, kind = struct.unpack_from("<HHH", data, off)
    if length < 6 or off + length > len(data):
        raise AssertionError("version node at %d runs past the block (%d bytes)" % (off, length))
    end = off + length
    p = off + 6
    key_end = p
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = align4(key_end + 2)
    if kind == 1:  # text, length in characters with its terminator
        value = data[p:p + 2 * value_len].decode("utf-16-le").rstrip("\0")
        p = align4(p + 2 * value_len)
    else:
        value = data[p:p + value_len]
        p = align4(p + value_len)
    children = []
    while p < end:
        child = node(data, p)
        children.append(child)
        p = align4(child[3])
    return key, value, children, end


def icon_images(ico):
    """[((width, height, colours, bits), image bytes)] of an icon file, in directory order."""
    reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
    if (reserved, kind) != (0, 1):
        raise AssertionError("not an icon file")
    out = []
    for i in range(count):
        w, h, colours, _, _, bits, size, off = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        out.append(((w, h, colours, bits), ico[off:off + size]))
    return out


class VersionTest(unittest.TestCase):
    def setUp(self):
        self.key, self.fixed, self.children, _ = node(resource("--raw", "--type=16", "--name=1"), 0)

    def test_fixed_part(self):
        self.assertEqual(self.key, "VS_VERSION_INFO")
        (sig, _struct, fv_ms, fv_ls, pv_ms, pv_ls, _mask, flags, os_, ftype, subtype, _d1, _d2) = \
            struct.unpack("<13I", self.fixed)
        self.assertEqual(sig, 0xFEEF04BD)
        self.assertEqual((fv_ms >> 16, fv_ms & 0xFFFF, fv_ls >> 16, fv_ls & 0xFFFF), (2, 0, 0, 0))
        self.assertEqual((pv_ms >> 16, pv_ms & 0xFFFF, pv_ls >> 16, pv_ls & 0xFFFF), (2, 0, 0, 0))
        self.assertEqual(flags, 0, "no debug, pre-release or patched flag")
        self.assertEqual(os_, VOS__WINDOWS32)
        self.assertEqual((ftype, subtype), (VFT_APP, 0))

    def test_strings_are_us_english_unicode_and_exact(self):
        blocks = {k: c for k, _, c, _ in self.children}
        self.assertEqual(sorted(blocks), ["StringFileInfo", "VarFileInfo"])
        tables = blocks["StringFileInfo"]
        self.assertEqual([t[0] for t in tables], ["040904B0"], "one table: US English, Unicode")
        self.assertEqual({k: v for k, v, _, _ in tables[0][2]}, STRINGS)
        var = {k: v for k, v, _, _ in blocks["VarFileInfo"]}
        self.assertEqual(struct.unpack("<HH", var["Translation"]), (0x0409, 1200))


class IconTest(unittest.TestCase):
    def test_group_one_is_the_bulb(self):
        with open(ICO, "rb") as f:
            bulb = icon_images(f.read())
        # wrestool rebuilds an icon file from the group and the images it names.
        got = icon_images(resource("--type=14", "--name=1"))
        self.assertEqual([k for k, _ in got], [(32, 32, 16, 4), (16, 16, 16, 4)])
        self.assertEqual(got, bulb, "icon group 1 holds other images than the generated bulb.ico")

    def test_group_one_is_the_only_group(self):
        listing = subprocess.run(["wrestool", "-l", "--type=14", EXE], capture_output=True,
                                 text=True, timeout=60, check=True).stdout.split("\n")
        self.assertEqual([ln.split()[1] for ln in listing if ln.strip()], ["--name=1"])


ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SETTINGS_2019 = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


class ManifestTest(unittest.TestCase):
    """What Windows reads as it starts the process: resource 1 of type 24."""

    def setUp(self):
        self.raw = resource("--raw", "--type=24", "--name=1")
        self.root = ET.fromstring(self.raw)

    def test_is_the_only_manifest_and_names_the_game(self):
        listing = subprocess.run(["wrestool", "-l", "--type=24", EXE], capture_output=True,
                                 text=True, timeout=60, check=True).stdout.split("\n")
        self.assertEqual([ln.split()[1] for ln in listing if ln.strip()], ["--name=1"])
        self.assertEqual(self.root.tag, ASM_V1 + "assembly")
        self.assertEqual(self.root.get("manifestVersion"), "1.0")
        identity = self.root.find(ASM_V1 + "assemblyIdentity")
        self.assertEqual((identity.get("name"), identity.get("version"), identity.get("type")),
                         ("TORVEL.Kavelo", "2.0.0.0", "win32"))

    def test_common_controls_six_for_visual_styles(self):
        deps = [d.find(ASM_V1 + "assemblyIdentity")
                for d in self.root.iter(ASM_V1 + "dependentAssembly")]
        self.assertEqual([(d.get("name"), d.get("version"), d.get("publicKeyToken"), d.get("type"))
                          for d in deps],
                         [("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df", "win32")])
        self.assertEqual(deps[0].get("processorArchitecture"), "*")

    def test_supported_from_windows_7_to_11(self):
        ids = [e.get("Id") for e in self.root.iter(COMPATIBILITY + "supportedOS")]
        self.assertEqual(sorted(SUPPORTED_OS[i] for i in ids), sorted(SUPPORTED_OS.values()))

    def test_per_monitor_v2_dpi_awareness_with_older_windows_covered(self):
        settings = self.root.find("%sapplication/%swindowsSettings" % (ASM_V3, ASM_V3))
        self.assertIsNotNone(settings)
        awareness = settings.find(SETTINGS_2016 + "dpiAwareness").text
        self.assertEqual([a.strip() for a in awareness.split(",")], ["PerMonitorV2", "PerMonitor"])
        self.assertEqual(settings.find(SETTINGS_2005 + "dpiAware").text, "true/pm")
        # The ANSI code page stays the user's: the game calls only wide functions.
        self.assertIsNone(settings.find(SETTINGS_2019 + "activeCodePage"))

    def test_runs_as_the_user_who_started_it(self):
        level = next(self.root.iter(ASM_V3 + "requestedExecutionLevel"))
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))


if __name__ == "__main__":
    EXE, ICO = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
