"""Thirty games, each started from the one before by New game: each old process ends with
status 0, one game window remains after every change, no zombie is left, and nothing a
process carries (memory, open files, environment) grows from one game to the next."""

import os
import shutil
import time

import board
import harness
from harness import Session, check, log
import play


def footprint(pid):
    """(VmRSS KiB, open descriptors, environment bytes) of a process. Descriptors come and
    go while a game starts (a helper's pipe, the sound device): the least of a few counts
    is what it keeps."""
    counts = []
    for _ in range(5):
        counts.append(len(os.listdir("/proc/%d/fd" % pid)))
        time.sleep(0.1)
    fds = min(counts)
    with open("/proc/%d/environ" % pid, "rb") as f:
        env = len(f.read())
    return harness.vm_rss_kib(pid), fds, env


def case_chain(args):
    pics = board.Pictures(args.src)
    with Session(args, audio=True, name="chain") as s:
        if args.rename:
            # A copy the player renamed, in a folder with a space: New game must start
            # that very file under its current name.
            d = s.path("my games")
            os.mkdir(d)
            s.exe = os.path.join(d, args.rename)
            shutil.copy2(args.exe, s.exe)
        g = play.fresh_game(s, pics)
        prints = []
        for i in range(args.games):
            # Same point in each game's life: window up, board drawn, a moment to settle.
            time.sleep(0.3)
            prints.append(footprint(g.pid))
            # Each copy plays: one card turns.
            play.check_playable(s, g, pics)
            s.activate(g.win)
            s.key("ctrl+n" if i % 2 == 0 else "alt+f")
            if i % 2:
                play.popup(s, g)
                s.key("n")
            g = play.follow_new_game(s, g, pics)
            log("game %d: pid %d, footprint %s" % (i + 2, g.pid, prints[-1]))
        time.sleep(0.3)
        prints.append(footprint(g.pid))
        play.end_game(s, g)
        play.check_nothing_left(s, g)
        check(g.stderr() == "", "the games printed: %r" % g.stderr()[:2000])

        k = min(5, len(prints) // 2)
        head, tail = prints[:k], prints[-k:]
        rss_head = sum(p[0] for p in head) / k
        rss_tail = sum(p[0] for p in tail) / k
        log("VmRSS first %d games %.0f KiB, last %d %.0f KiB" % (k, rss_head, k, rss_tail))
        check(rss_tail <= rss_head * 1.15 + 4096,
              "memory grows along the chain: %.0f KiB -> %.0f KiB (%s)"
              % (rss_head, rss_tail, [p[0] for p in prints]))
        # A sound device may or may not be open yet when counted: compare the worst cases.
        check(max(p[1] for p in tail) <= max(p[1] for p in head),
              "open descriptors grow along the chain: %s" % [p[1] for p in prints])
        # Under Wine the first game comes from Linux and the rest from Windows, which hands
        # on an environment of its own making: the chain is judged from the second game.
        envs = [p[2] for p in prints[1 if args.wine else 0:]]
        check(len(set(envs)) == 1,
              "the environment changes along the chain: %s" % [p[2] for p in prints])


if __name__ == "__main__":
    harness.main({"chain": case_chain}, __doc__, default_timeout=600,
                 options=lambda ap: (ap.add_argument("--games", type=int, default=30),
                                     ap.add_argument("--rename", help="play a copy by this name")))
