"""What reaches the speakers: a recording of the null sink's monitor, cut into bursts."""

import array
import math
import os
import random
import signal
import subprocess
import time
import wave

RATE = 44100


def write_click(path, seconds=0.05):
    """A short decaying click, for when the build has none of its own."""
    n = int(RATE * seconds)
    rnd = random.Random(7)
    frames = array.array("h")
    for i in range(n):
        t = i / RATE
        env = math.exp(-t / 0.012) * min(1.0, (n - i) / 200)
        v = 0.6 * math.sin(2 * math.pi * 900 * t) + 0.3 * (rnd.random() * 2 - 1)
        frames.append(int(max(-1, min(1, v * env)) * 32767))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames.tobytes())


def valid_wave(path):
    try:
        with wave.open(path, "rb") as w:
            return w.getnframes() > 0
    except (wave.Error, EOFError, OSError):
        return False


def peak(path, skip_ms=0):
    """The loudest sample of a 16-bit wave file, as the sink's monitor would record it,
    after its first skip_ms."""
    with wave.open(path, "rb") as w:
        a = array.array("h")
        a.frombytes(w.readframes(w.getnframes()))
        a = a[w.getframerate() * skip_ms // 1000 * w.getnchannels():]
    return max(max(a), -min(a))


class Recorder:
    """parec on the sink's monitor, mono 16-bit, into a raw file."""

    def __init__(self, session):
        self.s = session
        self.path = session.path("monitor.raw")
        self.proc = None
        self.started = None

    def start(self):
        out = open(self.path, "wb")
        self.proc = subprocess.Popen(
            ["parec", "-d", self.s.sink + ".monitor", "--format=s16le", "--rate=%d" % RATE,
             "--channels=1", "--latency-msec=10", "--raw"],
            stdout=out, stderr=open(self.s.path("parec.log"), "wb"), env=self.s.env,
            start_new_session=True)
        out.close()
        self.started = time.monotonic()
        self.s.recorder = self
        # The stream is live once bytes flow.
        deadline = time.monotonic() + 10
        while os.path.getsize(self.path) == 0:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError("parec records nothing")
            time.sleep(0.01)
        self.started = time.monotonic()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.proc = None

    def samples(self):
        with open(self.path, "rb") as f:
            data = f.read()
        a = array.array("h")
        a.frombytes(data[:len(data) // 2 * 2])
        return a


def bursts(samples, threshold=400, window_ms=1, merge_ms=40, rate=RATE):
    """(start s, end s, peak) of each stretch louder than threshold; gaps shorter than
    merge_ms join."""
    win = max(1, rate * window_ms // 1000)
    out = []
    cur = None
    quiet = 0
    merge = merge_ms // window_ms
    for i in range(0, len(samples) - win + 1, win):
        chunk = samples[i:i + win]
        peak = max(max(chunk), -min(chunk))
        if peak >= threshold:
            if cur is None:
                cur = [i, i + win, peak]
            else:
                cur[1] = i + win
                cur[2] = max(cur[2], peak)
            quiet = 0
        elif cur is not None:
            quiet += 1
            if quiet > merge:
                out.append(cur)
                cur = None
    if cur is not None:
        out.append(cur)
    return [(a / rate, b / rate, p) for a, b, p in out]
