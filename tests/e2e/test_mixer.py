"""The desktop's mixer knows the game: its stream stays listed between clicks, under the game's
name, icon and role, and a mute set on it there holds for the next click and for a new game's
first click; unmuted, the click is heard again.

Cases: a private PulseAudio, and PipeWire with its PulseAudio server (pipewire-pulse, with
WirePlumber restoring a stream's settings), each with a null sink whose monitor is recorded."""

import json
import subprocess
import time

import board
import harness
import play
from harness import Failure, check, log, wait_for
from servers import pactl
from test_lostsound import CLICK_PEAK, clicks_heard, record, served

LISTED_AFTER_S = 3.0  # well past the moment a stream that lived only for its sound was gone


def sink_inputs(env):
    r = subprocess.run(["pactl", "--format=json", "list", "sink-inputs"], env=env, capture_output=True,
                       text=True, timeout=10)
    if r.returncode != 0:
        raise Failure("pactl list sink-inputs: %s" % r.stderr.strip())
    return json.loads(r.stdout or "[]")


def stream_of(env, pid):
    """The game's sink input, found by its process id, or None."""
    for si in sink_inputs(env):
        if si.get("properties", {}).get("application.process.id") == str(pid):
            return si
    return None


def click_and_listen(s, server, g, card, what):
    rec = record(s, server)
    g.click_card(card)
    return clicks_heard(rec, what, within=2.0)


def run_case(kind, args):
    pics = board.Pictures(args.src)
    with served(args, kind, "mixer") as (s, server):
        env = server.env()
        if kind == "pulseaudio":
            # A desktop's PulseAudio restores a stream's volume and mute with this module; the
            # bare server here starts without it. WirePlumber does the same for PipeWire.
            pactl(env, "load-module", "module-stream-restore")
        s.env["PULSE_SERVER"] = env["PULSE_SERVER"]  # the new game inherits it from this one
        g = play.fresh_game(s, pics)

        heard = click_and_listen(s, server, g, 1, "first click")
        check(len(heard) == 1 and heard[0][2] >= CLICK_PEAK, "the first click: %r" % heard)
        time.sleep(LISTED_AFTER_S)
        si = stream_of(env, g.pid)
        check(si is not None, "no stream of the game %d listed %g s after its click: %r"
              % (g.pid, LISTED_AFTER_S, sink_inputs(env)))
        props = si["properties"]
        log("the game's stream: %r" % {k: props.get(k) for k in
                                        ("application.name", "application.icon_name", "media.role", "media.name")})
        for key, want in (("application.name", "Kavelo 2.0"), ("application.icon_name", "kavelo"),
                          ("media.role", "game"), ("media.name", "Click")):
            check(props.get(key) == want, "the stream's %s is %r, not %r" % (key, props.get(key), want))

        pactl(env, "set-sink-input-mute", str(si["index"]), "1")
        heard = click_and_listen(s, server, g, 2, "muted, same game")
        check(heard == [], "a click was heard with the stream muted: %r" % heard)

        s.activate(g.win)
        s.key("ctrl+n")
        g = play.follow_new_game(s, g, pics)
        g.wait_screen(pics, lambda r: not r.well_formed() and not r.face_up(), 10, "the new game's card backs")
        heard = click_and_listen(s, server, g, 1, "muted, new game's first click")
        check(heard == [], "the new game's first click was heard though its stream was muted: %r" % heard)
        si = wait_for(lambda: stream_of(env, g.pid), 5, "the new game's stream")
        check(si.get("mute") is True, "the new game's stream is not muted: %r" % si.get("mute"))

        pactl(env, "set-sink-input-mute", str(si["index"]), "0")
        heard = click_and_listen(s, server, g, 2, "unmuted")
        check(len(heard) == 1 and heard[0][2] >= CLICK_PEAK, "the click after unmuting: %r" % heard)
        play.end_game(s, g)
        check(g.stderr() == "", "the game printed: %r" % g.stderr()[:2000])


if __name__ == "__main__":
    harness.main({k: (lambda a, k=k: run_case(k, a)) for k in ("pulseaudio", "pipewire")}, __doc__,
                 default_timeout=120)
