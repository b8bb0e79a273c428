"""The resources of the built kavelo.exe, read back from the PE file with wrestool: the
version block field by field and icon group 1 against the bulb the build drew."""

import struct
import subprocess
import sys
import unittest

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


if __name__ == "__main__":
    EXE, ICO = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
