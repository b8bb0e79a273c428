"""A storm of random clicks, in and between the cards, and of random board keys (arrows,
Home, End, Space, Enter), with About opened and closed by key and by mouse at random
moments, during waits and boxes. Watched all along: never more than
two unmatched cards face up, a sunken card never turns back, a card never changes its face,
every pixel as it must be; at the end the game is alive and answers F1."""

import random
import re
import subprocess
import time

import board
import harness
from harness import Session, check, log
import play

# Qt's xcb platform shows a menu's popup again before the server has told it the popup went, when
# a menu is opened straight after it closed; Qt says so and carries on (its own tests skip on it).
QT_REMAPPED = re.compile(r"qt\.qpa\.xcb: internal error:  void QXcbWindow::setNetWmStateOnUnmappedWindow\(\) "
                         r"called on mapped window")


class Watch:
    """The rules, checked on every reading of the screen taken while nothing covers it."""

    # After a box or drop-down goes, the game repaints what it covered: until then the old
    # pixels stay on the screen.
    REPAINT_GRACE = 1.5

    def __init__(self):
        self.faces = {}
        self.sunken = set()
        self.readings = 0
        self.skipped = 0
        self.max_up = 0
        self.cued = 0            # readings with the keyboard cue on
        self.last_covered = 0.0
        self.inexact_since = None

    def check(self, sc):
        # A box or menu can come and go between two looks for one; its pixels stay until the
        # game repaints. Pixels off the model only fail when they last.
        now = time.monotonic()
        if sc.exact:
            self.inexact_since = None
        else:
            if self.inexact_since is None:
                self.inexact_since = now
            if now - max(self.inexact_since, self.last_covered) < self.REPAINT_GRACE:
                self.skipped += 1
                return
        problems = sc.well_formed()
        up = sc.unmatched_up()
        if len(up) > 2:
            problems.append("%d unmatched cards face up: %s" % (len(up), up))
        sunk = {i for i in range(1, board.CARDS + 1) if sc.sunken[i]}
        if not self.sunken <= sunk:
            problems.append("matched cards %s turned back" % sorted(self.sunken - sunk))
        for i in sc.face_up():
            f = sc.face(i)
            if self.faces.setdefault(i, f) != f:
                problems.append("card %d showed face %d, now %d" % (i, self.faces[i], f))
        if problems:
            raise harness.Failure("; ".join(problems[:6]) + "\nscreen: " + sc.describe())
        self.sunken |= sunk
        self.readings += 1
        self.cued += sc.focus is not None
        self.max_up = max(self.max_up, len(up))


def covered(s, g):
    """A box or a drop-down over the screen, or about to be."""
    return bool(s.boxes()) or not play.no_popup_fast(s, g)


BOARD_KEYS = ["Left", "Right", "Up", "Down", "Home", "End", "space", "Return", "KP_Enter"]


def storm_batch(rng, g, about_menu, clicks, keys):
    """One xdotool command line: clicks at random spots of the client area, short pauses,
    About by F1 or by mouse, closed by Escape or Return, at random points. With `keys`,
    board keys after clicks instead of About by mouse: keys that reach an open menu would
    choose New game or Quit, which is the menu's work, not a fault."""
    ox, oy = g.origin
    cmd = []
    for _ in range(clicks):
        if rng.random() < 0.6:
            i = rng.randint(1, board.CARDS)
            x, y = g.card_centre(i)
            x += rng.randint(-15, 15)
            y += rng.randint(-15, 15)
        else:
            x = ox + rng.randint(0, board.CLIENT_W - 1)
            y = oy + rng.randint(0, board.CLIENT_H - 1)
        cmd += ["mousemove", x, y, "click", "--delay", 0, 1]
        if keys and rng.random() < 0.4:
            cmd += ["key", "--delay", 0] + rng.choices(BOARD_KEYS, k=rng.randint(1, 4))
        r = rng.random()
        if r < 0.06:
            cmd += ["sleep", "%.3f" % rng.uniform(0.02, 0.7)]
        elif r < 0.075:
            cmd += ["key", "F1", "sleep", "%.3f" % rng.uniform(0.05, 0.5)]
            if rng.random() < 0.5:
                cmd += ["key", rng.choice(["Escape", "Return"])]
        elif r < 0.085 and not keys:
            (hx, hy), (ax, ay) = about_menu
            cmd += ["mousemove", hx, hy, "click", "--delay", 0, 1, "sleep", "0.15",
                    "mousemove", ax, ay, "click", "--delay", 0, 1,
                    "sleep", "%.3f" % rng.uniform(0.05, 0.4)]
            if rng.random() < 0.5:
                cmd += ["key", rng.choice(["Escape", "Return"])]
    return [str(c) for c in cmd]


def case_storm(args):
    pics = board.Pictures(args.src, cues=True)
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    log("seed", seed)
    rng = random.Random(seed)
    with Session(args, audio=True, name="storm", bare_boxes=True) as s:
        g = play.fresh_game(s, pics)
        titles = play.menu_titles(s, g)
        _, help_items, _ = play.read_menu(s, g, "Help", {"About... F1"})
        about_menu = (titles["Help"], play.menu_item(help_items, "About..."))
        watch = Watch()
        watch.check(g.screen(pics))
        total = 0
        for b in range(args.batches):
            cmd = storm_batch(rng, g, about_menu, args.clicks, keys=b % 2 == 1)
            total += args.clicks
            s.activate(g.win)
            proc = subprocess.Popen(["xdotool"] + cmd, env=s.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            try:
                # Readings while the storm blows, whenever nothing covers the cards.
                deadline = time.monotonic() + 120
                while proc.poll() is None:
                    check(time.monotonic() < deadline, "xdotool hangs")
                    if covered(s, g):
                        watch.last_covered = time.monotonic()
                    else:
                        sc = g.screen(pics)
                        if covered(s, g):
                            watch.last_covered = time.monotonic()
                        else:
                            try:
                                watch.check(sc)
                            except harness.Failure as e:
                                raise harness.Failure("%s\ngame alive: %s; windows: %r" % (
                                    e, g.alive(), s.clients()))
                    time.sleep(rng.uniform(0.005, 0.05))
            finally:
                if proc.poll() is None:
                    proc.kill()
                err = proc.communicate(timeout=10)[1]
            check(proc.returncode == 0, "xdotool failed: %r" % err[:500])
            check(g.alive(), "the game died in batch %d: %s" % (b, g.stderr()[-2000:]))
            settle(s, g, pics, watch)
            log("batch %d: %d clicks so far, %d readings, %d matched"
                % (b + 1, total, watch.readings, len(watch.sunken)))
        # Still alive and answering: F1 opens About, which closes again.
        check(g.alive(), "the game is gone: %s" % g.stderr()[-2000:])
        s.activate(g.win)
        s.key("F1")
        box = s.box("About...", timeout=10)
        play.check_about(s, box)
        play.close_box(s, box)
        settle(s, g, pics, watch)
        log("storm over: %d clicks, %d readings (%d skipped while repainting, %d with the cue), "
            "at most %d unmatched up, %d matched"
            % (total, watch.readings, watch.skipped, watch.cued, watch.max_up, len(watch.sunken)))
        check(watch.readings >= args.batches, "too few readings of the screen")
        check(args.batches < 2 or watch.cued, "the board keys never showed the focus cue")
        play.end_game(s, g)
        # The boxes' text cannot be dragged, so random clicks on them leave nothing to say.
        said = [ln for ln in g.stderr().splitlines() if not QT_REMAPPED.fullmatch(ln)]
        check(not said, "the game printed: %r" % said[-20:])


def settle(s, g, pics, watch):
    """Closes whatever box is open (it may be About or the Result), then reads the screen."""
    for _ in range(10):
        time.sleep(0.2)
        bs = s.boxes()
        if not bs and play.no_popup_fast(s, g):
            break
        for w, name in bs:
            check(name in ("About...", "Result"), "unexpected box %r" % name)
            if name == "Result":
                s.move_away(w, g)
                watch.check(g.wait_screen(pics, lambda r: r.exact, 10,
                                          "the cards repainted beside the Result box"))
                check(len(watch.sunken) == board.CARDS,
                      "a Result box with %d cards matched" % len(watch.sunken))
            play.close_box(s, w)
            watch.last_covered = time.monotonic()
        if not play.no_popup_fast(s, g):
            s.key("Escape")
            watch.last_covered = time.monotonic()
    check(not s.boxes(), "boxes will not close: %r" % s.boxes())
    # Once repainted, the screen must be exact.
    sc = g.wait_screen(pics, lambda r: r.exact, 10, "the screen to be repainted")
    watch.check(sc)


if __name__ == "__main__":
    def options(ap):
        ap.add_argument("--seed", type=int)
        ap.add_argument("--batches", type=int, default=20)
        ap.add_argument("--clicks", type=int, default=150)
    harness.main({"storm": case_storm}, __doc__, default_timeout=600, options=options)
