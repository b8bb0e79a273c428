"""A whole game played through X by a player who remembers every face, judged from the
screen and from what reaches the speakers."""

import os
import shutil
import time

import audio
import board
import harness
from harness import Session, check, log
import play


def game_exe(s, args):
    """The build's own executable when a Click.wav lies beside it; otherwise a copy beside
    a click of ours (the game must play whatever Click.wav it finds)."""
    beside = os.path.join(os.path.dirname(s.exe), "Click.wav")
    if audio.valid_wave(beside):
        log("using the build's Click.wav")
        return s.exe
    log("no valid Click.wav beside the build's executable: using a copy with a test click")
    d = s.path("app")
    os.mkdir(d)
    exe = os.path.join(d, os.path.basename(s.exe))
    shutil.copy2(s.exe, exe)
    audio.write_click(os.path.join(d, "Click.wav"))
    return exe


def case_full_game(args):
    with Session(args, audio=True, name="game") as s:
        play_whole_game(s, game_exe(s, args), board.Pictures(args.src))


def play_whole_game(s, exe, pics, timing=True):
    """Plays exe through to the Result box and checks what is seen and heard on the way,
    then quits it; s is a Session with sound. Without timing, how soon each click sounds is
    not judged, only that every turned card sounds once."""
    rec = audio.Recorder(s)
    rec.start()
    g = s.start_game(exe)
    g.wait_window()
    g.wait_screen(pics, lambda r: not r.well_formed() and not r.face_up(), 10,
                  "the card backs")
    # The sound device may open a little after the window shows.
    time.sleep(1.0)
    p = play.Player(g, pics, spacing=0.25)
    p.play(during_wait=play.ignore_during_wait)
    check(p.mismatches >= 1, "no mismatch happened: nothing about the wait was checked")
    faces = sorted(p.known.values())
    check(faces == sorted(list(range(1, 13)) * 2), "the deal is not twelve pairs: %s" % faces)
    log("mismatched pairs seen face up for (at least, at most) s:",
        ["%.3f/%.3f" % b for b in p.show_bounds[:6]], "...")

    # The Result box comes once, after the twelfth pair, with the tries made.
    box = s.box("Result", timeout=10)
    n, text = play.read_result(s, box)
    log("Result box says %r; tries made %d" % (text, p.tries))
    check(n == p.tries, "the Result box says %d tries, the player made %d" % (n, p.tries))
    check([b for b in s.boxes()] == [(box, "Result")], "boxes: %r" % s.boxes())
    play.close_box(s, box)
    time.sleep(1.0)
    check(not s.boxes(), "a box came back: %r" % s.boxes())

    # After the game no card takes a click: nothing turns, nothing sounds.
    final = g.screen(pics)
    p.expect_board(final, what="after the game")
    for c in (1, 24, 13):
        g.click_card(c)
        p.ignored += 1
    time.sleep(0.5)
    p.expect_board(g.screen(pics), what="clicks after the game")
    check(not s.boxes(), "a click after the game opened %r" % s.boxes())

    # Menus still work: About opens and closes.
    s.activate(g.win)
    s.key("F1")
    about = s.box("About...")
    play.close_box(s, about)

    time.sleep(1.0)
    rec.stop()
    found = audio.bursts(rec.samples())
    if s.wine:
        # Wine's sound driver may pop for a millisecond or two as a stream closes; a
        # click lasts tens of milliseconds.
        pops = [b for b in found if b[1] - b[0] < 0.005]
        found = [b for b in found if b[1] - b[0] >= 0.005]
        if pops:
            log("Wine's driver popped %d time(s): %s" % (len(pops), pops))
    log("%d clicks turned cards, %d clicks ignored, %d bursts heard"
        % (p.turned, p.ignored, len(found)))
    check(len(found) == p.turned,
          "heard %d click sounds for %d turned cards (and %d ignored clicks): %s"
          % (len(found), p.turned, p.ignored, [(round(a, 3), round(b - a, 3))
                                                for a, b, _ in found][:60]))
    # Each click is heard whole, also where the device had closed in between and opened
    # for it: a stream that starts with the sound loses its first milliseconds, its loudest,
    # and then nearly every click after a pause comes short. The sink's monitor itself drops
    # a few milliseconds where the server rewinds as a stream starts; that mostly falls in the
    # silence before the click, but about one click in a thousand here, so one click may miss
    # at most its first 3 ms.
    # Under Wine the system's own mixer plays it, at a gain of its own, so there the level
    # says nothing about our start.
    if not s.wine:
        click = os.path.join(os.path.dirname(exe), "Click.wav")
        whole = 0.9 * audio.peak(click)
        body = audio.peak(click, skip_ms=3)
        cut = [(round(a, 3), p) for a, _, p in found if p < whole]
        log("click peaks: lowest %d; whole from %d" % (min(p for _, _, p in found), whole))
        check(len(cut) <= 1 and all(p >= body for _, p in cut),
              "clicks heard without their start (peak below %d): %s" % (whole, cut))
    # Each sound follows its own click: the delay from click to sound hardly varies.
    delays = [b[0] - (t - rec.started) for b, t in zip(found, p.click_times)]
    log("click to sound delays: min %.3f max %.3f s" % (min(delays), max(delays)))
    check(not timing or max(delays) - min(delays) < 0.3,
          "click sounds drift against the clicks: delays %s" % [round(d, 3) for d in delays])

    s.activate(g.win)
    s.key("alt+F4")
    st = g.wait_exit(10)
    check(harness.exit_code(st) == 0, "quit with %s" % harness.describe_status(st))
    check(g.stderr() == "", "the game printed on stderr: %r" % g.stderr())


if __name__ == "__main__":
    harness.main({"full_game": case_full_game}, __doc__, default_timeout=400)
