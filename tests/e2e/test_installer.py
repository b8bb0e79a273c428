"""The Windows installer under Wine, as a player without administrator rights meets it:
msiexec installs it quietly for this user, the Start menu and the list of programs to uninstall
show the game, the installed game plays a whole game, a later version replaces it, and the
uninstall leaves nothing behind."""

import glob
import os
import re
import subprocess
import uuid

import board
import harness
from harness import Session, check, log
import play
import test_game

TITLE = "Kavelo 2.0"
LATER = "2.0.1"
PUBLISHER = "TORVEL"
# Where the list of programs to uninstall is read from. Windows Installer keeps a per-user
# product's entry with its own records; Wine also writes it under HKLM's key.
UNINSTALL_KEYS = ["%s\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" % root
                  for root in ("HKCU", "HKLM")]


def files_under(root):
    out = set()
    for d, _, names in os.walk(root):
        for n in names:
            out.add(os.path.relpath(os.path.join(d, n), root))
    return out


def wine(s, *argv, check_status=True):
    """Runs a Wine program to its end; its output to a file, never a pipe that a program
    it leaves behind (Wine's menu builder) would hold open."""
    log_file = s.path("wine-%d-%s.log" % (len(os.listdir(s.dir)), os.path.basename(argv[0])))
    with open(log_file, "wb") as out:
        r = subprocess.run([s.wine, *argv], env=s.env, stdin=subprocess.DEVNULL, stdout=out,
                           stderr=subprocess.STDOUT, timeout=120)
    with open(log_file, errors="replace") as f:
        text = f.read()
    if check_status:
        check(r.returncode == 0, "%s exited with %d: %s" % (" ".join(argv), r.returncode, text[-2000:]))
    return text


def uninstall_entries(s):
    """{key name: {value: data}} under the Uninstall keys, as reg.exe shows them."""
    entries = {}
    text = "\n".join(wine(s, "reg", "query", key, "/s", check_status=False) for key in UNINSTALL_KEYS)
    key = None
    for line in text.splitlines():
        if line.startswith("HKEY_"):
            key = line.rsplit("\\", 1)[1]
            entries.setdefault(key, {})
        elif key and line.startswith("    "):
            parts = line.split(None, 2)
            if len(parts) == 3:
                entries[key][parts[0]] = parts[2]
    return {k: v for k, v in entries.items() if v}


def later_version(s, args):
    """The same installer as version LATER: a new product code, the same upgrade code."""
    with open(os.path.join(args.stage, "kavelo.wxs")) as f:
        wxs = f.read()
    wxs, n = re.subn(r'(<Product Id=")[^"]*("[^>]*Version=")[^"]*"',
                     r'\g<1>%s\g<2>%s"' % (str(uuid.uuid4()).upper(), LATER), wxs)
    check(n == 1, "no Product element to change in the installer's source")
    source = s.path("later.wxs")
    with open(source, "w") as f:
        f.write(wxs)
    out = s.path("later.msi")
    # wixl finds the files the source names where it runs.
    subprocess.run([args.wixl, "--arch", "x64", "-o", out, source], cwd=args.stage, check=True,
                   capture_output=True, timeout=60)
    return out


def case_install_play_uninstall(args):
    with Session(args, audio=True, name="installer") as s:
        prefix = s.env["WINEPREFIX"]
        drive = os.path.join(prefix, "drive_c")
        before = files_under(drive)
        msi = play.wine_path(os.path.realpath(args.msi))

        wine(s, "msiexec", "/i", msi, "/qn")
        added = sorted(files_under(drive) - before)
        log("installed:", *added)
        games = [f for f in added if f.endswith("/AppData/Local/Programs/Kavelo/kavelo.exe")]
        check(len(games) == 1, "no kavelo.exe under the user's LocalAppData\\Programs: %s" % added)
        home = os.path.join(drive, games[0].split("/AppData/")[0])
        game = os.path.join(drive, games[0])
        folder = os.path.dirname(game)
        check(sorted(os.listdir(folder)) == ["Click.wav", "README.txt", "kavelo.exe"],
              "the game's folder holds %s" % os.listdir(folder))
        with open(os.path.join(os.path.dirname(os.path.realpath(args.exe)), "Click.wav"), "rb") as a, \
                open(os.path.join(folder, "Click.wav"), "rb") as b:
            check(a.read() == b.read(), "the installed Click.wav is not the build's")

        # The Start menu: one shortcut named after the game, to the installed game, with the
        # game's own icon.
        links = glob.glob(os.path.join(home, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/*.lnk"))
        check([os.path.basename(p) for p in links] == [TITLE + ".lnk"], "Start-menu shortcuts: %s" % links)
        with open(links[0], "rb") as f:
            link = f.read()
        for text in ("kavelo.exe", "kavelo.ico"):
            check(text.encode("utf-16-le") in link or text.encode() in link,
                  "the shortcut does not name %s" % text)
        icons = [f for f in added if f.endswith("/kavelo.ico")]
        check(len(icons) == 1, "the shortcut's icon was not installed: %s" % added)
        with open(os.path.join(drive, icons[0]), "rb") as a, open(args.icon, "rb") as b:
            check(a.read() == b.read(), "the shortcut's icon is not the game's")

        # The list of programs to uninstall: the entry with name, version and publisher.
        entries = uninstall_entries(s)
        log("uninstall entries:", entries)
        ours = {k: v for k, v in entries.items() if v.get("DisplayName") == TITLE}
        check(len(ours) == 1, "no single uninstall entry named %r: %s" % (TITLE, entries))
        code, entry = next(iter(ours.items()))
        check(entry.get("DisplayVersion") == args.version, "DisplayVersion: %r" % entry.get("DisplayVersion"))
        check(entry.get("Publisher") == PUBLISHER, "Publisher: %r" % entry.get("Publisher"))
        listed = wine(s, "uninstaller", "--list")
        log("wine uninstaller --list:", listed.strip())
        check("%s|||%s" % (code, TITLE) in listed, "Wine's uninstaller does not list the game")

        # How soon a click sounds is the program's own, judged by the build's full game; here
        # every turned card must sound, from the Click.wav the installer put beside the game.
        test_game.play_whole_game(s, game, board.Pictures(args.src), timing=False)

        # A later version of the same upgrade code replaces this one: one entry remains, the
        # later one's; then the later version is uninstalled.
        later = later_version(s, args)
        wine(s, "msiexec", "/i", play.wine_path(later), "/qn")
        ours = {k: v for k, v in uninstall_entries(s).items() if v.get("DisplayName") == TITLE}
        check([v.get("DisplayVersion") for v in ours.values()] == [LATER] and code not in ours,
              "after installing %s the uninstall entries are %s" % (LATER, ours))
        check(os.path.exists(game), "the game is gone after the upgrade")

        wine(s, "msiexec", "/x", play.wine_path(later), "/qn")
        left = sorted(files_under(drive) - before)
        check(not left, "left behind after the uninstall: %s" % left)
        check(not os.path.exists(folder), "the game's folder is still there")
        check(not any(v.get("DisplayName") == TITLE for v in uninstall_entries(s).values()),
              "the uninstall entry is still there")


def options(ap):
    ap.add_argument("--msi", required=True)
    ap.add_argument("--icon", required=True, help="the game's icon, bulb.ico")
    ap.add_argument("--version", required=True, help="the version the uninstall entry shows")
    ap.add_argument("--stage", required=True, help="the installer's source folder, as wixl read it")
    ap.add_argument("--wixl", required=True)


if __name__ == "__main__":
    harness.main({"install_play_uninstall": case_install_play_uninstall}, __doc__,
                 default_timeout=300, options=options)
