"""A bad Click.wav beside the executable costs the game its click, nothing more: a whole
game plays, every card shows its face within a second of its click, no other window comes
up and nothing is printed."""

import os
import shutil
import stat
import time

import audio
import board
import harness
from harness import Session, check, log
import play

MAX_TURN = 1.0  # seconds from click to face: generous; a blocked window takes far longer


def good_click(path):
    audio.write_click(path, seconds=0.05)


def make_missing(path):
    pass


def make_empty(path):
    open(path, "wb").close()


def make_truncated_header(path):
    good_click(path)
    with open(path, "r+b") as f:
        f.truncate(30)


def make_truncated_data(path):
    good_click(path)
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) // 2)


def make_not_wave(path):
    with open(path, "w") as f:
        f.write("This is not a sound.\n" * 200)


def make_huge(path):
    # A real header, then 200 MB of (sparse) zeros.
    good_click(path)
    with open(path, "r+b") as f:
        f.truncate(200 << 20)


def make_directory(path):
    os.mkdir(path)
    good_click(os.path.join(path, "Click.wav"))


def make_fifo(path):
    os.mkfifo(path)  # and nobody ever writes to it


def make_unreadable(path):
    # As root the game can still read it: then it is simply a good click.
    good_click(path)
    os.chmod(path, 0)


CASES = {
    "missing": make_missing,
    "empty": make_empty,
    "truncated_header": make_truncated_header,
    "truncated_data": make_truncated_data,
    "not_wave": make_not_wave,
    "huge": make_huge,
    "directory": make_directory,
    "fifo": make_fifo,
    "unreadable": make_unreadable,
}


def run_case(name, args):
    pics = board.Pictures(args.src)
    with Session(args, audio=True, name="sound-" + name) as s:
        d = s.path("app")
        os.mkdir(d)
        exe = os.path.join(d, os.path.basename(s.exe))
        shutil.copy2(s.exe, exe)
        click = os.path.join(d, "Click.wav")
        CASES[name](click)
        if os.path.lexists(click):
            st = os.lstat(click)
            log("Click.wav: mode %o, %d bytes" % (stat.S_IMODE(st.st_mode), st.st_size))
        t0 = time.monotonic()
        g = s.start_game(exe)
        g.wait_window(timeout=10)
        g.wait_screen(pics, lambda r: not r.well_formed() and not r.face_up(), 10,
                      "the card backs")
        log("window and cards after %.2f s" % (time.monotonic() - t0))
        p = play.Player(g, pics, max_turn_latency=MAX_TURN)
        p.play()
        box = s.box("Result", timeout=10)
        n, _ = play.read_result(s, box)
        check(n == p.tries, "the Result box says %d tries, the player made %d" % (n, p.tries))
        check([b for b in s.boxes()] == [(box, "Result")], "windows: %r" % s.clients())
        play.close_box(s, box)
        log("slowest click to face: %.3f s over %d turns" % (max(p.latencies), len(p.latencies)))
        play.end_game(s, g)
        play.check_nothing_left(s, g)
        check(g.stdout() == "" and g.stderr() == "",
              "the game printed: stdout %r, stderr %r" % (g.stdout()[:2000], g.stderr()[:2000]))


if __name__ == "__main__":
    harness.main({n: (lambda a, n=n: run_case(n, a)) for n in CASES}, __doc__,
                 default_timeout=300)
