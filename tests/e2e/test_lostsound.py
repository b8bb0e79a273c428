"""The sound server goes away under a playing game and a new one comes up in its place, as when
a desktop restarts PulseAudio or PipeWire: the game notices that its device is lost, plays on
without it, and the next card's click is heard on the new server, whole.

The server is killed (SIGKILL, no goodbye) while the game holds the device open: the mouse button
is down on a card, which opens it for the click to come. Cases: PulseAudio itself, and PipeWire
with its PulseAudio server (pipewire-pulse, with WirePlumber linking streams to the sink)."""

import contextlib
import os
import shutil
import time

import audio
import board
import harness
from harness import Failure, Session, check, log
import servers

SINK = "lost_sink"
CLICK_PEAK = 2000  # a card's click on the monitor peaks far above this; silence is zeros
RETRY_S = 5.5      # the game tries a lost server again after 5 s


class Server:
    """A private sound server on a fixed socket, each start a fresh incarnation."""

    def __init__(self, session, kind):
        self.s = session
        self.kind = kind
        self.runtime = session._mkdir("sound-" + kind, 0o700)
        self.pulse_dir = os.path.join(self.runtime, "pulse")
        os.mkdir(self.pulse_dir, 0o700)
        self.socket = os.path.join(self.pulse_dir, "native")
        self.procs = []
        self.starts = 0

    def env(self):
        env = self.s.base_env()
        env.update(XDG_RUNTIME_DIR=self.runtime, PULSE_RUNTIME_PATH=self.pulse_dir,
                   PULSE_STATE_PATH=self.pulse_dir, PULSE_SERVER="unix:" + self.socket)
        return env

    def start(self):
        self.starts += 1
        log_name = "%s-%d" % (self.kind, self.starts)
        if self.kind == "pulseaudio":
            proc, socket = servers.pulseaudio(self.s._spawn, self.env(), self.pulse_dir, SINK, log_name + ".log")
            self.procs = [proc]
        else:
            self.procs, socket = servers.pipewire_pulse(self.s._spawn, self.env(), self.runtime, SINK, log_name)
        check(socket == self.socket, "the %s server listens on %s" % (self.kind, socket))

    def kill(self):
        self.s.stop(self.procs, "the %s server" % self.kind)
        self.procs = []


def record(s, server):
    """A recorder on the sink of the server now running."""
    s.env["PULSE_SERVER"] = "unix:" + server.socket
    s.sink = SINK
    rec = audio.Recorder(s)
    rec.path = s.path("monitor-%d.raw" % server.starts)
    rec.start()
    return rec


def clicks_heard(rec, what, within=5.0):
    """The bursts on the monitor once a click has come and gone, or after `within` s of none."""
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        time.sleep(0.2)
        got = audio.bursts(rec.samples())
        if got and len(rec.samples()) / audio.RATE > got[-1][1] + 0.3:
            break
    rec.stop()
    got = audio.bursts(rec.samples())
    log("%s: bursts %r" % (what, got))
    return got


def need_server(kind):
    if shutil.which(kind if kind == "pulseaudio" else "pipewire-pulse") is None:
        raise Failure("%s is not installed (scripts/setup.sh installs it)" % kind)


@contextlib.contextmanager
def served(args, kind, name):
    """A session with a sound server of the kind started in it: (session, server)."""
    need_server(kind)
    with Session(args, name="%s-%s" % (name, kind)) as s:
        server = Server(s, kind)
        server.start()
        yield s, server


def run_case(kind, args):
    pics = board.Pictures(args.src)
    with served(args, kind, "lost") as (s, server):
        rec = record(s, server)
        g = s.start_game(extra_env={"PULSE_SERVER": "unix:" + server.socket})
        g.wait_window(timeout=20)
        g.wait_screen(pics, lambda r: not r.well_formed() and not r.face_up(), 10, "the card backs")

        g.click_card(1)
        first = clicks_heard(rec, "first server")
        check(len(first) == 1 and first[0][2] >= CLICK_PEAK, "the first click, before any loss: %r" % first)

        # The button goes down on a card: the device opens for its click and stays open.
        x, y = g.card_centre(2)
        s.xdo("mousemove", str(x), str(y))
        s.xdo("mousedown", "1")
        time.sleep(0.4)
        server.kill()
        log("server killed with the device open")
        s.xdo("mouseup", "1")
        time.sleep(0.3)
        check(g.alive(), "the game ended with its sound server")

        server.start()
        rec = record(s, server)
        time.sleep(RETRY_S)
        check(g.alive(), "the game ended after the server came back")
        g.click_card(3)
        after = clicks_heard(rec, "new server")
        check(len(after) == 1, "one click on the new server, heard %r" % after)
        check(after[0][2] >= CLICK_PEAK, "the click on the new server peaks at %d" % after[0][2])
        # Whole: as long and as loud as the first.
        check(abs((after[0][1] - after[0][0]) - (first[0][1] - first[0][0])) < 0.015,
              "the click lasted %.3f s, the first %.3f s" % (after[0][1] - after[0][0], first[0][1] - first[0][0]))
        check(after[0][2] >= 0.9 * first[0][2], "the click peaks at %d, the first at %d" % (after[0][2], first[0][2]))
        check(g.stderr() == "", "the game printed: %r" % g.stderr()[:2000])


if __name__ == "__main__":
    harness.main({k: (lambda a, k=k: run_case(k, a)) for k in ("pulseaudio", "pipewire")}, __doc__,
                 default_timeout=120)
