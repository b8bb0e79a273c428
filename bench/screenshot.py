#!/usr/bin/env python3
"""Writes docs/screenshot.png: the game in progress (three pairs found, one card turned),
in its window frame, under a private Xvfb + openbox.

    python3 bench/screenshot.py [BUILD_DIR] [--pairs N] [--out FILE]

Builds the game and the probe into BUILD_DIR (default build-bench/) first."""

import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # keep the shared source tree free of caches
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                        "-DKAVELO_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j2", "--target", "kavelo", "kavelo_xprobe"], check=True,
                   stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--pairs", type=int, default=3)
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "screenshot.png"))
    args = ap.parse_args()
    build_dir = os.path.abspath(args.build)
    build(build_dir)
    exe = os.path.join(build_dir, "kavelo")
    probe = os.path.join(build_dir, "bench", "xprobe")

    with harness.Session(argparse.Namespace(exe=exe, src=ROOT), audio=False, name="shot") as s:
        game = s.start_game()
        win = game.wait_window()
        subprocess.run([probe, "solve", hex(win), str(args.pairs)], env=s.env, check=True, timeout=120)
        # Park the pointer off the window so no hover shows.
        s.xdo("mousemove", 0, 0)
        time.sleep(0.3)
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        subprocess.run(["import", "-frame", "-window", hex(win), "-strip", args.out], env=s.env, check=True,
                       timeout=60)
    print("wrote", args.out)


if __name__ == "__main__":
    main()
