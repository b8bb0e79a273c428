"""A whole game played with the keyboard alone through X: arrow keys, Home and End move the
focus cue, Space or Enter turns the focused card. Judged from the screen (the cue drawn where
the focus is, every other pixel as in a mouse game) and from what reaches the speakers."""

import subprocess
import time

import audio
import board
import harness
from harness import Session, check, log
import play
import test_game


class Hand:
    """Keys for the game: keeps the focus it expects and checks the screen agrees."""

    def __init__(self, game, pics):
        self.g, self.pics = game, pics
        self.focus = 1
        self.presses = 0
        self.sent = []  # (when, keys), for a failure's timeline

    def path(self, card):
        if card == 1:
            return ["Home"]
        if card == board.CARDS:
            return ["End"]
        (r0, c0), (r1, c1) = divmod(self.focus - 1, 6), divmod(card - 1, 6)
        return (["Right"] * (c1 - c0) + ["Left"] * (c0 - c1) +
                ["Down"] * (r1 - r0) + ["Up"] * (r0 - r1))

    def keys(self, *keys):
        self.sent.append((time.monotonic(), " ".join(keys)))
        self.g.s.key(*keys)

    def move(self, card):
        keys = self.path(card)
        if keys:
            self.keys(*keys)
        self.focus = card
        self.g.wait_screen(self.pics, lambda s: s.focus == card, 10,
                           "the cue to reach card %d" % card)

    def press(self):
        # Space and the two Enter keys all turn a card.
        key = ["space", "Return", "KP_Enter"][self.presses % 3]
        self.presses += 1
        self.keys(key)

    def __call__(self, card):
        self.move(card)
        self.press()


def case_keyboard_game(args):
    pics = board.Pictures(args.src, cues=True)
    with Session(args, audio=True, name="keys") as s:
        exe = test_game.game_exe(s, args)
        rec = audio.Recorder(s)
        rec.start()
        g = s.start_game(exe)
        g.wait_window()
        sc = g.wait_screen(pics, lambda r: not r.well_formed() and not r.face_up(), 10,
                           "the card backs")
        check(sc.focus is None, "a cue shows before any key: %s" % sc.describe())
        time.sleep(1.0)  # the sound device may open a little after the window shows
        s.activate(g.win)
        hand = Hand(g, pics)
        p = play.Player(g, pics, spacing=0.25, hit=hand)

        def refused_keys(player, a, b):
            # While the pair shows, keys move nothing and turn nothing. Under load the pair
            # may be back face down by the time the screen is read: that is no fault.
            hand.keys("Left", "Up", "space", "End", "Return")
            player.ignored += 2
            after = g.screen(pics)
            problems = after.well_formed()
            if set(after.unmatched_up()) - {a, b}:
                problems.append("cards %s turned" % (set(after.unmatched_up()) - {a, b}))
            if after.focus != b:
                problems.append("the cue left card %d" % b)
            check(not problems, "keys during the wait: %s; screen: %s"
                  % ("; ".join(problems), after.describe()))

        while not p.done():
            p.play_try(during_wait=refused_keys if p.mismatches < 3 else None)
            if p.done():
                break
            check(not s.boxes(), "a box is showing after try %d: %r" % (p.tries, s.boxes()))
            # The focus rests on a face-up card too; a press there does nothing.
            if p.matched and hand.focus in p.matched:
                hand.press()
                p.ignored += 1
                time.sleep(0.3)
                p.expect_board(g.screen(pics), what="after a press on matched card %d" % hand.focus)
        check(p.mismatches >= 1, "no mismatch happened: nothing about the wait was checked")

        box = s.box("Result", timeout=10)
        n, text = play.read_result(s, box)
        log("Result box says %r; tries made %d" % (text, p.tries))
        check(n == p.tries, "the Result box says %d tries, the player made %d" % (n, p.tries))
        play.close_box(s, box, how="Return")
        time.sleep(0.5)
        check(not s.boxes(), "a box came back: %r" % s.boxes())

        # After the game the cue still goes round, and no press turns or sounds anything.
        s.activate(g.win)
        for card in (1, 24, 8):
            hand(card)
            p.ignored += 1
        time.sleep(0.5)
        p.expect_board(g.screen(pics), what="presses after the game")
        check(not s.boxes(), "a press after the game opened %r" % s.boxes())

        time.sleep(1.0)
        rec.stop()
        found = audio.bursts(rec.samples())
        log("%d presses turned cards, %d keys ignored, %d bursts heard"
            % (p.turned, p.ignored, len(found)))
        if len(found) != p.turned:
            timeline = sorted([(t - rec.started, "keys " + k) for t, k in hand.sent] +
                              [(a, "sound") for a, _, _ in found])
            log("timeline:", ", ".join("%.3f %s" % e for e in timeline))
        check(len(found) == p.turned, "heard %d click sounds for %d turned cards"
              % (len(found), p.turned))

        # The menus keep their keys.
        s.key("F1")
        play.close_box(s, s.box("About..."))
        s.activate(g.win)
        s.key("alt+F4")
        st = g.wait_exit(10)
        check(harness.exit_code(st) == 0, "quit with %s" % harness.describe_status(st))
        check(g.stderr() == "", "the game printed on stderr: %r" % g.stderr())


def case_mouse_then_keys(args):
    """A mouse player sees no cue; the focus follows the clicks all the same, and the first
    board key shows it there."""
    pics = board.Pictures(args.src, cues=True)
    with Session(args, name="mousekeys") as s:
        g = play.fresh_game(s, pics)
        p = play.Player(g, pics)
        sc, _ = p.turn(9, ())
        check(sc.focus is None, "a click showed a cue: %s" % sc.describe())
        s.activate(g.win)
        s.key("Right")
        sc = g.wait_screen(pics, lambda r: r.focus == 10, 10, "the cue on card 10, right of 9")
        p.expect_board(sc, up=(9,), what="after the first key")
        # The menus keep their keys beside the board's. Escape leaves a menu, a second one
        # the menu bar; a box opened meanwhile gives the keys back to the board when it goes.
        def menu_then_escape(opener):
            s.key(opener)
            if opener == "F10" and s.wine:
                s.key("Down")  # Windows' F10 only lights the menu bar; Down opens the menu
            play.popup(s, g)
            s.key("Escape")
            harness.wait_for(lambda: play.no_popup_fast(s, g), 5, "the menu to close")

        def cue_to(key, card):
            s.key(key)
            g.wait_screen(pics, lambda r: r.focus == card, 10, "the cue on card %d" % card)

        menu_then_escape("F10")
        s.key("Escape")
        cue_to("Left", 9)
        menu_then_escape("alt+h")
        if s.wine:
            s.key("Escape")  # a Windows menu bar in menu mode passes no shortcut on
        s.key("F1")
        play.close_box(s, s.box("About..."))
        s.activate(g.win)
        cue_to("Right", 10)
        menu_then_escape("alt+f")
        s.key("Escape")
        cue_to("Left", 9)
        s.key("space")
        time.sleep(0.3)
        p.expect_board(g.screen(pics), up=(9,), what="a press on face-up card 9")
        play.end_game(s, g)


def case_held_keys(args):
    """Keys held as a player holds them, with the X server's own auto-repeat: Space held
    through a mismatch turns one card, and nothing once the pair is back; board keys held
    with Ctrl move nothing."""
    pics = board.Pictures(args.src, cues=True)
    with Session(args, name="heldkeys") as s:
        xset = lambda *a: subprocess.run(["xset"] + list(a), env=s.env, capture_output=True,
                                         check=True, timeout=30).stdout.decode()
        xset("r", "on")
        check("auto repeat:  on" in xset("q"), "the X server's auto-repeat is off")
        g = play.fresh_game(s, pics)
        s.activate(g.win)
        hand = Hand(g, pics)
        matched = set()
        # Cards a and b side by side, until the two differ; a matching pair is set aside.
        for a in range(1, board.CARDS, 2):
            b = a + 1
            hand(a)
            g.wait_screen(pics, lambda r: r.face(a), 10, "card %d to turn" % a)
            hand.move(b)
            s.xdo("keydown", "space")
            try:
                sc = g.wait_screen(pics, lambda r: r.face(b), 10, "card %d to turn" % b)
                pair_matched = sc.face(a) == sc.face(b)
                # Well past the pair's 600 ms and the server's first repeat (660 ms).
                time.sleep(2.5)
            finally:
                s.xdo("keyup", "space")
            time.sleep(0.5)
            sc = g.screen(pics)
            if pair_matched:
                matched |= {a, b}
            problems = sc.well_formed()
            if sc.unmatched_up():
                problems.append("cards %s face up" % sc.unmatched_up())
            if set(i for i in range(1, board.CARDS + 1) if sc.sunken[i]) != matched:
                problems.append("the sunken cards are not %s" % sorted(matched))
            check(not problems, "Space held through the pair %d, %d: %s; screen: %s"
                  % (a, b, "; ".join(problems), sc.describe()))
            if not pair_matched:
                break
        check(not pair_matched, "no mismatch happened: nothing about a held key was checked")

        # Ctrl (held down across the repeats) with the arrows, Home and End: the menus' and
        # the desktop's, never the board's. Plain, the same keys move the cue.
        hand.move(1)
        for keys in (["ctrl+Right"], ["ctrl+Down"], ["ctrl+End"], ["alt+Right"]):
            s.key(*keys)
            time.sleep(0.3)
            check(g.screen(pics).focus == 1, "%s moved the cue: %s" % (keys, g.screen(pics).describe()))
        s.xdo("keydown", "ctrl")
        try:
            s.xdo("keydown", "Right")
            time.sleep(1.5)
            s.xdo("keyup", "Right")
        finally:
            s.xdo("keyup", "ctrl")
        time.sleep(0.3)
        sc = g.screen(pics)
        check(sc.focus == 1 and not sc.unmatched_up(), "Ctrl+Right held moved or turned: %s" % sc.describe())
        hand.move(2)
        play.end_game(s, g)


if __name__ == "__main__":
    harness.main({"keyboard_game": case_keyboard_game, "mouse_then_keys": case_mouse_then_keys,
                  "held_keys": case_held_keys},
                 __doc__, default_timeout=400)
