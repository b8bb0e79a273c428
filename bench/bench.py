#!/usr/bin/env python3
"""Measures the game beside its floor (a bare Qt window of the same shape) and Debian's lmemory.

    python3 bench/bench.py BUILD_DIR [--runs N]

BUILD_DIR must hold kavelo (with Click.wav) and bench/kavelo-floor, bench/xprobe; bench/run.sh
builds them. Everything runs in the end-to-end tests' private Xvfb + openbox + PulseAudio null
sink. Each program is started once untimed first, so every timed run finds its files in the page
cache.
"""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # keep the shared source tree free of caches
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import audio  # noqa: E402
import harness  # noqa: E402
import servers  # noqa: E402

FLOOR_TITLE = "Kavelo floor"
LMEMORY = "/usr/games/lmemory"
LMEMORY_TITLE = "The memory game"

FRAME_MS = 1000 / 60
MEMORY_SETTLE_S = 1.0  # the game opens its audio device just after the first frame
IDLE_S = 2.0
BETWEEN_S = 0.3  # the X server and window manager finish with the last window before the next start
SILENCE_MS = 6000  # the click "after a long silence" comes this long after the one before


def end(pid, timeout=3.0):
    """Ends one process we started or adopted (New game's copies come to us), by its id."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if os.waitpid(pid, os.WNOHANG)[0]:
                return
        except ChildProcessError:
            if not os.path.exists(f"/proc/{pid}"):
                return
        time.sleep(0.01)
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def reap():
    while True:
        try:
            if os.waitpid(-1, os.WNOHANG)[0] == 0:
                return
        except ChildProcessError:
            return


def cpu_ms(pid):
    """CPU time of all the process's live threads, in ms (ns resolution, unlike /proc/PID/stat)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e6


def proc_memory(pid):
    """RSS, PSS and private memory in KiB. Private: the pages no other process shares, that the
    system could neither drop nor find elsewhere: Private_Dirty, which holds the anonymous pages
    (heap, stacks) and the copies made of file pages the process wrote to."""
    rss = pss = private = None
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith("Private_Dirty:"):
                    private = int(line.split()[1])
    except OSError:
        pass
    return rss, pss, private


class MonitorClock:
    """Maps a time in the monitor recording to CLOCK_MONOTONIC. The file grows in real time, a
    little behind and in chunks; near any moment, the smallest lags seen between the clock and the
    samples on disk are the truest. Near, because the two clocks drift apart slowly; not the very
    smallest, because the sink now and then hands over a block early."""

    NEAR_S = 1.5

    def __init__(self, path):
        self.path = path
        self.polls = []  # (monotonic s, recorded s)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while not self.stop.wait(0.001):
            now = time.monotonic()
            n = os.path.getsize(self.path) // 2
            if n:
                self.polls.append((now, n / audio.RATE))

    def close(self):
        self.stop.set()
        self.thread.join()

    def time_of(self, at_s):
        near = sorted(now - rec for now, rec in self.polls if abs(rec - at_s) <= self.NEAR_S)
        return (near[len(near) // 50] if near else float("nan")) + at_s


class PrivatePulse:
    """A PulseAudio server of our own, so the bench can take it away under a running game."""

    def __init__(self, session, name):
        self.dir = session.path(name)
        os.mkdir(self.dir, 0o700)

        def spawn(argv, _log_name, env, pass_fds=()):
            return subprocess.Popen(argv, env=env, pass_fds=pass_fds, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.proc, self.socket = servers.pulseaudio(spawn, session.base_env(), self.dir, "gone_sink")

    def close(self):
        end(self.proc.pid)


class Bench:
    def __init__(self, session, build, runs, compare=()):
        self.s = session
        self.build = build
        self.runs = runs
        self.compare = list(compare)  # (name, executable): other builds of the game, in the same rounds
        self.xprobe = os.path.join(build, "bench", "xprobe")
        self.title = session.title  # the game's, as its build wrote it

    def probe(self, *args, timeout=60):
        r = subprocess.run([self.xprobe, *map(str, args)], env=self.s.env, capture_output=True, text=True,
                           timeout=timeout)
        if r.returncode != 0:
            raise RuntimeError(f"xprobe {args[0]}: {r.stderr.strip()}")
        return r.stdout

    def start(self, argv, title, settle=False):
        """Starts argv; returns (process, window id, ms from spawn to window mapped, CPU ms by then).
        With settle, also a function that waits for and returns the ms from spawn to the window's
        pixels staying still (the board complete on screen)."""
        watcher = subprocess.Popen([self.xprobe, "waitmap", title, "30000"] + (["settle"] if settle else []),
                                   env=self.s.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if watcher.stdout.readline().strip() != "ready":
            raise RuntimeError("xprobe waitmap did not get ready: " + watcher.stderr.read())
        t0 = time.monotonic_ns()
        proc = subprocess.Popen(argv, env=self.s.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        mapped = watcher.stdout.readline().split()
        if not mapped:
            watcher.wait(timeout=40)
            end(proc.pid)
            raise RuntimeError(f"{argv[0]}: {watcher.stderr.read().strip()}")
        _, wid, _, t_map = mapped
        result = proc, wid, (int(t_map) - t0) / 1e6, cpu_ms(proc.pid)

        def complete():
            out, err = watcher.communicate(timeout=40)
            if watcher.returncode != 0:
                raise RuntimeError(f"{argv[0]}: {err.strip()}")
            return (int(out.split()[1]) - t0) / 1e6

        if settle:
            return result + (complete,)
        watcher.communicate(timeout=40)
        return result

    def start_and_measure(self, argv, title, idle_s=0.0):
        proc, wid, ms, cpu, complete = self.start(argv, title, settle=True)
        mapped_at = time.monotonic()
        rss_at_map = proc_memory(proc.pid)[0]
        time.sleep(max(0.0, mapped_at + MEMORY_SETTLE_S - time.monotonic()))
        rss, pss, private = proc_memory(proc.pid)
        try:
            complete_ms = complete()
        except RuntimeError:
            end(proc.pid)
            raise
        idle = None
        if idle_s:
            before = cpu_ms(proc.pid)
            time.sleep(idle_s)
            idle = (cpu_ms(proc.pid) - before) / (idle_s * 1000) * 100
        end(proc.pid)
        time.sleep(BETWEEN_S)
        return ms, cpu, rss_at_map, rss, pss, private, complete_ms, idle

    def programs(self):
        progs = {
            "kavelo": ([os.path.join(self.build, "kavelo")], self.title),
            "floor": ([os.path.join(self.build, "bench", "kavelo-floor")], FLOOR_TITLE),
        }
        if os.access(LMEMORY, os.X_OK):
            progs["lmemory"] = ([LMEMORY], LMEMORY_TITLE)
        for name, exe in self.compare:
            progs[name] = ([exe], self.title)
        return progs

    def starts(self):
        progs = self.programs()
        samples = {name: {"start_ms": [], "complete_ms": [], "cpu_at_map_ms": [], "rss_at_map_kib": [],
                          "rss_kib": [], "pss_kib": [], "private_kib": []} for name in progs}
        for name, (argv, title) in progs.items():
            # Untimed: fills the page cache; meanwhile, what the program costs doing nothing.
            samples[name]["idle_cpu_pct"] = self.start_and_measure(argv, title, IDLE_S)[-1]
        names = list(progs)
        for run in range(self.runs):
            # Interleaved, and each program in each place in turn: drift and order hit all alike.
            for name in names[run % len(names):] + names[:run % len(names)]:
                argv, title = progs[name]
                ms, cpu, rss_at_map, rss, pss, private, complete_ms, _ = self.start_and_measure(argv, title)
                samples[name]["rss_at_map_kib"].append(rss_at_map)
                samples[name]["start_ms"].append(ms)
                samples[name]["complete_ms"].append(complete_ms)
                if private is not None:
                    samples[name]["private_kib"].append(private)
                samples[name]["cpu_at_map_ms"].append(cpu)
                samples[name]["rss_kib"].append(rss)
                if pss is not None:
                    samples[name]["pss_kib"].append(pss)
        return samples

    def clicks(self):
        proc, wid, _, _ = self.start([os.path.join(self.build, "kavelo")], self.title)
        try:
            time.sleep(MEMORY_SETTLE_S)
            out = self.probe("pairs", wid, proc.pid, self.runs, timeout=120)
        finally:
            end(proc.pid)
        faces, turnbacks, late, cpu = [], [], [], []
        for line in out.splitlines():
            f = line.split()
            if f[0] == "face":
                faces.append(float(f[1]))
            elif f[0] == "turnback":
                turnbacks.append(float(f[1]))
                late.append(float(f[3]))
                cpu.append(float(f[5]))
        return {"face_ms": faces, "turnback_ms": turnbacks, "late_ms": late, "cpu_ms_650": cpu}

    def sound_round(self, server, exe):
        """One fresh game of exe: its first pair, then a long silence, then one more card. server
        is "up", "none" (nothing listens) or "gone" (killed as the second card is clicked, its
        sound playing on the device the first one opened)."""
        private = PrivatePulse(self.s, "pulse-%d" % time.monotonic_ns()) if server == "gone" else None
        env = dict(self.s.env)
        if server == "none":
            env["PULSE_SERVER"] = "unix:" + self.s.path("nobody-serves-this")
        elif private:
            env["PULSE_SERVER"] = "unix:" + private.socket
        saved, self.s.env = self.s.env, env
        try:
            proc, wid, _, _ = self.start([exe], self.title)
        finally:
            self.s.env = saved
        out = {}
        try:
            time.sleep(MEMORY_SETTLE_S)
            probe = subprocess.Popen([self.xprobe, "sound", wid, str(proc.pid), str(SILENCE_MS)], env=self.s.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                for line in probe.stdout:
                    f = line.split()
                    if f[0] == "click":
                        out["click_" + f[1]] = int(f[2]) / 1e9
                        if private and f[1] == "second":
                            private.close()
                    elif f[0] == "show":
                        out["show_cpu_ms"] = float(f[1])
                    elif f[0] == "match":
                        out["matched"] = True
                    elif f[0] == "idle":
                        out["idle_cpu_ms"], out["idle_wakeups"], out["idle_s"] = float(f[1]), int(f[2]), float(f[3])
                probe.wait(timeout=30)
            finally:
                if probe.poll() is None:
                    end(probe.pid)
            if probe.returncode != 0:
                raise RuntimeError("xprobe sound: " + probe.stderr.read().strip())
        finally:
            end(proc.pid)
            if private:
                private.close()
            time.sleep(BETWEEN_S)
        return out

    def sounds(self):
        """Rounds with a sound server, without one and losing it, interleaved in rotating order,
        for this build and each compared one ({build name: {server: rounds}}). Only the rounds with
        the server can be heard: from each click's release to the first sample of its sound in the
        null sink's monitor."""
        rec = audio.Recorder(self.s)
        rec.start()
        clock = MonitorClock(rec.path)
        builds = [("kavelo", os.path.join(self.build, "kavelo"))] + self.compare
        rounds = {name: {"up": [], "none": [], "gone": []} for name, _ in builds}
        try:
            kinds = [(name, exe, server) for name, exe in builds for server in ("up", "none", "gone")]
            for run in range(self.runs):
                for name, exe, server in kinds[run % len(kinds):] + kinds[:run % len(kinds)]:
                    rounds[name][server].append(self.sound_round(server, exe))
            time.sleep(0.3)
        finally:
            clock.close()
            rec.stop()
        heard = [clock.time_of(a) for a, _, _ in audio.bursts(rec.samples())]
        for r in (r for build in rounds.values() for r in build["up"]):
            # The second click's sound runs into the first's: only these two stand alone.
            for key in ("first", "silence"):
                t = r.get("click_" + key)
                later = [a for a in heard if a > t - 0.005]
                if t is not None and later and later[0] - t < 1.0:
                    r["latency_" + key + "_ms"] = (later[0] - t) * 1000
        return rounds

    def new_games(self):
        """Each New game against the plain start of the very copy it is pressed in: a pair
        measured seconds apart, so changing load on the machine skews neither side."""
        starts, times = [], []
        for _ in range(self.runs):
            proc, wid, start_ms, _ = self.start([os.path.join(self.build, "kavelo")], self.title)
            time.sleep(MEMORY_SETTLE_S)
            try:
                out = self.probe("newgame", wid, self.title, 30000)
                _, ms, _, new_pid = out.split()
                starts.append(start_ms)
                times.append(float(ms))
                end(int(new_pid))
            finally:
                end(proc.pid)
                reap()
            time.sleep(BETWEEN_S)
        return {"start_ms": starts, "newgame_ms": times}


def med(xs):
    return statistics.median(xs) if xs else float("nan")


def verdict(ok):
    return "PASS" if ok else "MISS"


def report(samples, clicks, newgame, sound, runs):
    lines = []
    checks = []

    def check(label, value, target, ok):
        checks.append(ok)
        lines.append(f"  {label:<44} {value:<24} target {target:<14} {verdict(ok)}")

    lines.append(f"Kavelo benchmark: medians of {runs} runs each (Xvfb, openbox, PulseAudio null sink)")
    if samples:
        starts_report(samples, lines, check)
    if clicks and newgame:
        playing_report(clicks, newgame, lines, check)
    if sound:
        sound_report(sound["kavelo"], clicks, lines, check)
        for name in sound:
            if name != "kavelo":
                compared_sound_report(name, sound[name], lines)
    lines.append("")
    lines.append(f"targets: {checks.count(True)} PASS, {checks.count(False)} MISS")
    return "\n".join(lines)


def starts_report(samples, lines, check):
    k, fl = samples["kavelo"], samples["floor"]
    lm = samples.get("lmemory")
    lines.append("")
    lines.append("Start to window mapped")
    for name in ("kavelo", "floor", "lmemory"):
        if name in samples:
            s = samples[name]["start_ms"]
            lines.append(f"  {name:<10} {med(s):8.1f} ms  (min {min(s):.1f}, max {max(s):.1f})")
        else:
            lines.append(f"  {name:<10} not installed")
    # The ratio within each round (all programs started back to back), then the median of those.
    ratio = med([a / b for a, b in zip(k["start_ms"], fl["start_ms"])])
    check("kavelo / floor", f"{ratio:.2f}x", "<= 1.00x", ratio <= 1.00)
    if lm:
        lm_ratio = med([a / b for a, b in zip(lm["start_ms"], fl["start_ms"])])
        lines.append(f"  {'lmemory / floor':<44} {lm_ratio:.2f}x")
    others = [n for n in samples if n not in ("kavelo", "floor", "lmemory")]
    for name in others:
        o = samples[name]
        lines.append(f"  {name:<10} {med(o['start_ms']):8.1f} ms  (min {min(o['start_ms']):.1f}, "
                     f"max {max(o['start_ms']):.1f}); kavelo / {name} "
                     f"{med([a / b for a, b in zip(k['start_ms'], o['start_ms'])]):.3f}x")
    lines.append("  CPU spent by then: " + ", ".join(
        f"{n} {med(samples[n]['cpu_at_map_ms']):.1f} ms" for n in samples))
    lines.append("  CPU while idle:    " + ", ".join(
        f"{n} {samples[n]['idle_cpu_pct']:.2f}% of one core" for n in ("kavelo", "floor", "lmemory") if n in samples))

    lines.append("")
    lines.append("Start to board complete on screen (the window's pixels then still for 500 ms)")
    for name in ("kavelo", "floor", "lmemory", *others):
        if name in samples:
            s = samples[name]["complete_ms"]
            lines.append(f"  {name:<10} {med(s):8.1f} ms  (min {min(s):.1f}, max {max(s):.1f})")
        else:
            lines.append(f"  {name:<10} not installed")
    lines.append(f"  {'kavelo / floor':<44} {med([a / b for a, b in zip(k['complete_ms'], fl['complete_ms'])]):.2f}x")
    if lm:
        ratio = med([a / b for a, b in zip(k["complete_ms"], lm["complete_ms"])])
        check("kavelo / lmemory", f"{ratio:.2f}x", "<= 1.00x", ratio <= 1.00)

    lines.append("")
    lines.append(f"Resident memory {MEMORY_SETTLE_S:g} s after the window mapped")
    for name in ("kavelo", "floor", "lmemory", *others):
        if name in samples:
            s = samples[name]
            pss = f"   PSS {med(s['pss_kib']) / 1024:6.1f} MiB" if s["pss_kib"] else ""
            private = f"   private {med(s['private_kib']) / 1024:6.1f} MiB" if s["private_kib"] else ""
            lines.append(f"  {name:<10} RSS {med(s['rss_kib']) / 1024:6.1f} MiB{pss}{private}"
                         f"   (RSS as it mapped {med(s['rss_at_map_kib']) / 1024:.1f} MiB)")
        else:
            lines.append(f"  {name:<10} not installed")
    ratio = med(k["rss_kib"]) / med(fl["rss_kib"])
    check("kavelo / floor (RSS)", f"{ratio:.2f}x", "<= 1.10x", ratio <= 1.10)
    if k["pss_kib"] and fl["pss_kib"]:
        lines.append(f"  {'kavelo / floor (PSS)':<44} {med(k['pss_kib']) / med(fl['pss_kib']):.2f}x")
    if k["private_kib"] and fl["private_kib"]:
        more = (med(k["private_kib"]) - med(fl["private_kib"])) / 1024
        check("kavelo - floor (private)", f"{more:+.2f} MiB", "<= +0.5 MiB", more <= 0.5)
    if lm:
        lines.append(f"  {'lmemory / floor (RSS)':<44} {med(lm['rss_kib']) / med(fl['rss_kib']):.2f}x")


def playing_report(clicks, newgame, lines, check):
    lines.append("")
    lines.append("Playing (kavelo)")
    cpu = med(clicks["cpu_ms_650"]) / 650 * 100
    check("CPU from 2nd click of a mismatch to +650 ms", f"{cpu:.2f}% of one core", "<= 3%", cpu <= 3)
    face = med(clicks["face_ms"])
    check("click to face on screen", f"{face:.1f} ms (max {max(clicks['face_ms']):.1f})", "<= 16.7 ms",
          face <= FRAME_MS)
    late = med(clicks["late_ms"])
    check("2nd click to backs on screen, beyond 600 ms", f"{late:+.1f} ms (max {max(clicks['late_ms']):+.1f})",
          "0..16.7 ms", -1 <= late <= FRAME_MS)
    ng = med(newgame["newgame_ms"])
    ratio = med([n / s for n, s in zip(newgame["newgame_ms"], newgame["start_ms"])])
    check("Ctrl+N to new window mapped", f"{ng:.1f} ms = {ratio:.2f}x its start", "<= 1.20x start",
          ratio <= 1.2)


def sound_figures(sound):
    """Medians of one build's rounds: idle CPU % and wake-ups/s by server, the first show's CPU %
    by server, release to sound (first click, after silence) in ms."""
    def rate(rounds, key, per):
        return med([r[key] / per(r) for r in rounds if key in r])
    idle = {k: (rate(v, "idle_cpu_ms", lambda r: r["idle_s"] * 10), rate(v, "idle_wakeups", lambda r: r["idle_s"]))
            for k, v in sound.items()}
    show = {k: rate(v, "show_cpu_ms", lambda r: 6.5) for k, v in sound.items()}
    latency = {key: med([r["latency_" + key + "_ms"] for r in sound["up"] if "latency_" + key + "_ms" in r])
               for key in ("first", "silence")}
    return idle, show, latency


def compared_sound_report(name, sound, lines):
    idle, show, latency = sound_figures(sound)
    lines.append(f"  {name}, in the same rounds:")
    lines.append("    CPU and wake-ups 2..5 s after a click: " + ", ".join(
        f"{k} {c:.3f}% {w:.2f}/s" for k, (c, w) in idle.items()))
    lines.append("    CPU of the first show: " + ", ".join(f"{k} {v:.2f}%" for k, v in show.items()))
    lines.append(f"    release to sound: first click {latency['first']:.1f} ms, "
                 f"after silence {latency['silence']:.1f} ms")


def sound_report(sound, clicks, lines, check):
    lines.append("")
    lines.append(f"Sound (kavelo; a fresh game each round: its first pair, {SILENCE_MS / 1000:g} s of silence, "
                 "one more card)")
    for server, label in (("up", "server up"), ("none", "no server"), ("gone", "server gone")):
        rounds = sound[server]
        if not rounds:
            continue
        cpu = [r["idle_cpu_ms"] / (r["idle_s"] * 1000) * 100 for r in rounds]
        wake = [r["idle_wakeups"] / r["idle_s"] for r in rounds]
        check(f"CPU 2..5 s after a click ({label})", f"{med(cpu):.3f}% (max {max(cpu):.3f}%)", "<= 0.1%",
              med(cpu) <= 0.1)
        check(f"wake-ups 2..5 s after a click ({label})", f"{med(wake):.2f}/s (max {max(wake):.2f}/s)", "<= 1/s",
              med(wake) <= 1)
        # Rounds whose first two cards matched had no show.
        show = [r["show_cpu_ms"] / 650 * 100 for r in rounds if "show_cpu_ms" in r]
        if show:
            check(f"CPU of the first show, 650 ms ({label})", f"{med(show):.2f}% (max {max(show):.2f}%)",
                  "<= 1%", med(show) <= 1)
    up = sound["up"]
    every = []
    for key, label in (("first", "first click of a game"), ("silence", f"after {SILENCE_MS / 1000:g} s of silence")):
        ms = [r["latency_" + key + "_ms"] for r in up if "latency_" + key + "_ms" in r]
        every += ms
        if ms:
            lines.append(f"  release to sound, {label:<25} {med(ms):5.1f} ms "
                         f"(max {max(ms):.1f}; {len(ms)} of {len(up)} heard)")
    if every:
        heard_all = len(every) == 2 * len(up)
        check("release to first sample in the sink", f"{med(every):.1f} ms (max {max(every):.1f})",
              "<= 50, max 100", med(every) <= 50 and max(every) <= 100 and heard_all)
    # A game's first click is as quick as any other, round by round.
    apart = [r["latency_first_ms"] - r["latency_silence_ms"] for r in up
             if "latency_first_ms" in r and "latency_silence_ms" in r]
    if apart:
        check("first click's sound, beyond a later one's", f"{med(apart):+.1f} ms (max {max(apart):+.1f})",
              "<= 10 ms", med(apart) <= 10)
    # The first show against one in mid-game (the playing rows' mismatches, server up).
    show = [r["show_cpu_ms"] for r in up if "show_cpu_ms" in r]
    if show and clicks:
        ratio = med(show) / med(clicks["cpu_ms_650"])
        check("CPU of the first show, to a mid-game show's", f"{ratio:.2f}x", "<= 1.5x", ratio <= 1.5)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--json", help="also write every sample here")
    ap.add_argument("--compare", action="append", default=[], metavar="NAME=EXE",
                    help="another build of the game, started in the same rounds (may be repeated)")
    ap.add_argument("--only", action="append", choices=["starts", "playing", "sound"],
                    help="measure only this part (may be repeated)")
    args = ap.parse_args()
    if args.runs < 1:
        ap.error("--runs must be at least 1")
    build = os.path.abspath(args.build)
    for need in ("kavelo", "Click.wav", "bench/kavelo-floor", "bench/xprobe"):
        if not os.path.exists(os.path.join(build, need)):
            sys.exit(f"bench: {build}/{need} is missing; bench/run.sh builds it")

    # A program just linked is still dirty in the page cache, and until the system writes it back
    # its pages count as the process's private memory (about 0.3 MiB of the game's).
    os.sync()
    session_args = argparse.Namespace(exe=os.path.join(build, "kavelo"), src=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with harness.Session(session_args, audio=True, name="bench") as s:
        b = Bench(s, build, args.runs, [tuple(c.split("=", 1)) for c in args.compare])
        only = args.only or ["starts", "playing", "sound"]
        samples = b.starts() if "starts" in only else None
        clicks = b.clicks() if "playing" in only else None
        newgame = b.new_games() if "playing" in only else None
        sound = b.sounds() if "sound" in only else None
    reap()
    print(report(samples, clicks, newgame, sound, args.runs))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"runs": args.runs, "starts": samples, "clicks": clicks, "newgame": newgame, "sound": sound},
                      f, indent=1)


if __name__ == "__main__":
    main()
