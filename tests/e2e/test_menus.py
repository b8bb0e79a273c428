"""File and Help through the keyboard and the mouse, and the window manager's close: at rest
and in the middle of a non-matching pair's wait. New game leaves exactly one fresh game
(the old process ends with status 0); Quit and close leave nothing behind; About shows its
exact text and, mid-wait, holds the pair face up until it is closed."""

import os
import time

import board
import harness
from harness import Session, check, log, wait_for
import play

# The pair for mid-wait cases comes from the right-hand columns, clear of the drop-downs.
ORDER = [11, 12, 17, 18, 23, 24, 5, 6] + [c for c in range(1, 25)
                                            if c not in (11, 12, 17, 18, 23, 24, 5, 6)]


class Done(Exception):
    """The action ended this game's window; the try cannot finish."""


class TooLate(Exception):
    """The pair turned back before the last input could go out: try another pair."""


# ---- the actions: each ends with one last input, sent after confirm() ----

def keys(*seq):
    def act(s, g, menus, confirm):
        s.activate(g.win)
        for k in seq[:-1]:
            s.key(k)
        if len(seq) > 1:
            play.popup(s, g)
        confirm()
        s.key(seq[-1])
    return act


def mouse(title, first_word):
    def act(s, g, menus, confirm):
        title_xy, items, _ = menus[title]
        s.click(*title_xy)
        play.popup(s, g)
        confirm()
        s.click(*play.menu_item(items, first_word))
    return act


def close_button(s, g, menus, confirm):
    xy, _ = g.close_button()
    confirm()
    s.click(*xy)


ACTIONS = {
    # name: (what it does, how)
    "ctrl_n": ("new", keys("ctrl+n")),
    "alt_f_n": ("new", keys("alt+f", "n")),
    "menu_new": ("new", mouse("File", "New")),
    "f1": ("about", keys("F1")),
    "alt_h_a": ("about", keys("alt+h", "a")),
    "menu_about": ("about", mouse("Help", "About...")),
    "alt_f_q": ("quit", keys("alt+f", "q")),
    "menu_quit": ("quit", mouse("File", "Quit")),
    "close_button": ("quit", close_button),
    "alt_f4": ("quit", keys("alt+F4")),
}


MENU_ROWS = {"File": {"New game! Ctrl+N", "Quit Alt+F4"}, "Help": {"About... F1"}}


def check_menus(menus, min_gap=10):
    """The rows, the separator, and the key hints, right-aligned, at least min_gap pixels
    after their caption."""
    _, file_items, file_sep = menus["File"]
    _, help_items, _ = menus["Help"]
    check(file_sep, "no separator line between New game! and Quit")
    rows = {k: v[0] for k, v in file_items.items()}
    rows.update({k: v[0] for k, v in help_items.items()})
    want = {"New": "New game! Ctrl+N", "Quit": "Quit Alt+F4", "About...": "About... F1"}
    for first, text in want.items():
        check(rows.get(first) == text, "menu row %r reads %r, want %r" % (first, rows.get(first),
                                                                          text))
    check(len(file_items) == 2 and len(help_items) == 1,
          "unexpected menu rows: %r %r" % (list(rows.values()), list(help_items)))
    for items in (file_items, help_items):
        hint_rights = []
        for text, _, (left, right, hint_left, hint_right), width, _ in items.values():
            check(right is not None and hint_left - right >= min_gap,
                  "no gap between %r and its key hint" % text)
            check(hint_right > width * 0.6, "the key hint of %r is not at the right" % text)
            hint_rights.append(hint_right)
        check(max(hint_rights) - min(hint_rights) <= 3,
              "key hints not right-aligned: %r" % hint_rights)


def run_action(s, g, pics, name, mid_wait):
    kind, act = ACTIONS[name]
    menus = {t: play.read_menu(s, g, t, MENU_ROWS[t]) for t in ("File", "Help")}
    if not mid_wait:
        # Win32 menus start the hint column just past the widest caption.
        check_menus(menus, min_gap=4 if s.wine else 10)
        act(s, g, menus, lambda: None)
        return kind, None
    p = play.Player(g, pics, order=ORDER)
    state = {}

    def during(player, a, b):
        t_up = time.monotonic()

        def confirm():
            # The pair is still up the moment before the last input goes out.
            sc = g.screen(pics)
            if not (sc.face(a) and sc.face(b)):
                raise TooLate("%.2f s" % (time.monotonic() - t_up))
        try:
            act(s, g, menus, confirm)
        except TooLate as e:
            log("%s came too late for the pair %d, %d (%s): another pair" % (name, a, b, e))
            s.key("Escape", "Escape")
            wait_for(lambda: play.no_popup_fast(s, g), 5, "the menu to close")
            return
        state["pair"] = (a, b, t_up)
        log("%s sent %.0f ms into the wait" % (name, (time.monotonic() - t_up) * 1000))
        if kind == "about":
            about_mid_wait(s, g, pics, player, a, b, t_up)
            return
        raise Done()
    # Tries until the action lands in a wait (a try may match, or the action come too late).
    for _ in range(8):
        try:
            p.play_try(during_wait=during, avoid_match=True)
        except Done:
            break
        if "pair" in state:
            break
    check("pair" in state, "the action never landed in a non-matching pair's wait")
    return kind, p


def about_mid_wait(s, g, pics, player, a, b, t_up):
    box = s.box("About...")
    s.move_away(box, g)
    # Well past the 600 ms, the pair is still up and clicks on cards change nothing.
    while time.monotonic() - t_up < 1.5:
        time.sleep(0.05)
    player.expect_board(g.screen(pics), up=(a, b), what="About open mid-wait")
    down = [c for c in range(1, 25) if c not in player.matched and c not in (a, b)]
    g.click_card(down[0])
    time.sleep(0.3)
    player.expect_board(g.screen(pics), up=(a, b), what="a card clicked under the About box")
    check(s.x.viewable(box), "the About box went away on a click on a card")
    play.check_about(s, box)
    play.close_box(s, box)


def case(mid_wait):
    def run(args):
        pics = board.Pictures(args.src)
        failures = []
        with Session(args, name="menus") as s:
            for name in (args.action or ACTIONS):
                log("-- %s%s" % (name, " mid-wait" if mid_wait else ""))
                g = play.fresh_game(s, pics)
                try:
                    kind, p = run_action(s, g, pics, name, mid_wait)
                    if kind == "new":
                        new = play.follow_new_game(s, g, pics)
                        play.check_playable(s, new, pics)
                        play.end_game(s, new)
                        play.check_nothing_left(s, g)
                    elif kind == "quit":
                        st = g.wait_exit(15)
                        check(harness.exit_code(st) == 0,
                              "%s ended the game with %s" % (name, harness.describe_status(st)))
                        play.check_nothing_left(s, g)
                    else:
                        if not mid_wait:
                            box = s.box("About...")
                            play.check_about(s, box)
                            play.close_box(s, box)
                        check(not s.boxes(), "a box is left: %r" % s.boxes())
                        if mid_wait:
                            # The held pair turned back; the game goes on.
                            g.wait_screen(pics, lambda r: not r.unmatched_up(), 5,
                                          "the held pair to turn back")
                            p.play_try()
                        else:
                            play.check_playable(s, g, pics)
                        play.end_game(s, g)
                        play.check_nothing_left(s, g)
                    check(g.stderr() == "", "the game printed: %r" % g.stderr())
                except Exception as e:
                    log("FAILED %s: %s" % (name, e))
                    failures.append("%s: %s" % (name, e))
                    for pid in harness.group_members(g.pid):
                        os.kill(pid, 9)
                    s.reaper.collect_all()
        check(not failures, "\n".join(failures))
    return run


if __name__ == "__main__":
    harness.main({"at_rest": case(False), "mid_wait": case(True)}, __doc__, default_timeout=500,
                 options=lambda ap: ap.add_argument("--action", action="append",
                                                    choices=list(ACTIONS)))
