"""The window as it first appears: size, place, decorations, menu bar, frames, the 24 card
backs and nothing else; it cannot be resized or maximised; the desktop's close ends the
program cleanly."""

import time

import board
import harness
from harness import Session, check, log, wait_for
import play


def window_size_stays(s, g, what):
    time.sleep(0.5)
    geo = s.x.geometry(g.win)
    check(geo and geo[2:] == (board.CLIENT_W, g.menubar[3] + board.CLIENT_H),
          "%s changed the window to %s" % (what, geo))


def case_first_look(args):
    pics = board.Pictures(args.src)
    with Session(args, name="window") as s:
        t0 = time.monotonic()
        g = s.start_game()
        g.wait_window(timeout=10)
        log("window shown after %.2f s" % (time.monotonic() - t0))
        check(len(s.game_windows()) == 1, "game windows: %r" % s.game_windows())
        check(s.x.window_name(g.win) == "Kavelo 2.0", "title %r" % s.x.window_name(g.win))

        actions = set(s.x.prop_atoms(g.win, "_NET_WM_ALLOWED_ACTIONS"))
        for a in ("_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE"):
            check(a in actions, "the window manager offers no %s: %s" % (a, sorted(actions)))
        for a in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                  "_NET_WM_ACTION_MAXIMIZE_VERT"):
            check(a not in actions, "the window manager offers %s" % a)

        # Centred: the window with its decorations sits in the middle of the screen.
        fx, fy, fw, fh = s.x.geometry(g.frame())
        dx = fx + fw / 2 - s.x.width / 2
        dy = fy + fh / 2 - s.x.height / 2
        check(abs(dx) <= 30 and abs(dy) <= 30,
              "window centre is %+.0f, %+.0f px off the screen centre" % (dx, dy))

        sc = g.wait_screen(pics, lambda r: not r.well_formed() and not r.face_up(), 10,
                           "the card backs on a clean board")
        if s.wine:
            # The system's own colours, as set in this session's registry.
            want = tuple(harness.WINE_COLOURS[k] for k in ("ButtonFace", "ButtonHilight",
                                                           "ButtonShadow"))
        else:
            want = (board.FUSION_BUTTON, board.FUSION_LIGHT, board.FUSION_DARK)
        check((sc.pal.button, sc.pal.light, sc.pal.dark) == want,
              "frame/background colours %r are not the desktop's button, light and dark %r"
              % (sc.pal, want))
        player = play.Player(g, pics)
        player.expect_board(sc, what="first look")
        # Below the grid, inside the frame: plain background, no hidden holder showing.
        strip = sc.img.crop(2, 16 + 40 * 3 + 33, board.CLIENT_W - 4,
                            board.CLIENT_H - 2 - (16 + 40 * 3 + 33) - 1)
        check(set(bytes(strip.rgb[i:i + 3]) for i in range(0, len(strip.rgb), 3))
              == {bytes(sc.pal.button)}, "something shows below the cards")

        # The menu bar: File then Help.
        words = list(play.menu_titles(s, g))
        check(words == ["File", "Help"], "menu bar reads %r" % words)

        # No way to change the size: maximise button (if drawn), title double-click, resize.
        (close_xy, buttons) = g.close_button()
        log("title bar buttons", buttons, "centre offset %+.0f %+.0f" % (dx, dy))
        if len(buttons) >= 4:  # icon, minimise, maximise, close
            b = buttons[-2]
            s.click(b[0] + b[2] // 2, b[1] + b[3] // 2)
            window_size_stays(s, g, "the maximise button")
        tx, ty = close_xy[0] - 60, close_xy[1]
        s.xdo("mousemove", tx, ty, "click", "--repeat", 2, "--delay", 80, 1)
        window_size_stays(s, g, "double-clicking the title bar")
        s.xdo("windowsize", g.win, 500, 400)
        window_size_stays(s, g, "a resize request")
        player.expect_board(g.screen(pics), what="after the resize attempts")

        # The desktop's close command (Alt+F4 in openbox) ends it with status 0.
        s.activate(g.win)
        s.key("alt+F4")
        st = g.wait_exit(10)
        check(harness.exit_code(st) == 0, "closing ended it with %s" % harness.describe_status(st))
        wait_for(lambda: not s.game_windows(), 5, "the window to go")
        wait_for(lambda: not harness.group_members(g.pid), 5, "no process left behind")
        check(g.stderr() == "" and g.stdout() == "",
              "the game printed: %r %r" % (g.stdout(), g.stderr()))


def case_dense_screen(args):
    """At twice the density every logical pixel is a crisp 2x2 block: the same board, doubled."""
    with Session(args, name="plain") as s:
        g = s.start_game()
        g.wait_window(timeout=10)
        time.sleep(0.5)
        plain = g.grab()
        s.activate(g.win)
        s.key("alt+F4")
        check(harness.exit_code(g.wait_exit(10)) == 0, "the plain game did not end cleanly")

    # Qt takes the factor from its environment; Windows from the desktop's dots per inch.
    dense_env = {} if args.wine else {"QT_SCALE_FACTOR": "2"}
    with Session(args, name="dense", wine_dpi=192) as s:
        d = s.start_game(extra_env=dense_env)
        win = wait_for(lambda: (s.game_windows(d.pid) or [None])[0], 10, "the dense window")
        x, y, w, h = wait_for(lambda: s.x.geometry(win), 5, "its geometry")
        check(w == 2 * board.CLIENT_W, "dense window %d px wide, want %d" % (w, 2 * board.CLIENT_W))
        time.sleep(0.5)
        dense = s.x.grab(x, y + h - 2 * board.CLIENT_H, 2 * board.CLIENT_W, 2 * board.CLIENT_H)
        bad = [(px, py) for py in range(board.CLIENT_H) for px in range(board.CLIENT_W)
               if not (dense.px(2 * px, 2 * py) == dense.px(2 * px + 1, 2 * py)
                       == dense.px(2 * px, 2 * py + 1) == dense.px(2 * px + 1, 2 * py + 1)
                       == plain.px(px, py))]
        check(not bad, "%d logical pixels are not a clean double of the plain board, first %r"
              % (len(bad), bad[:5]))
        s.activate(win)
        s.key("alt+F4")
        check(harness.exit_code(d.wait_exit(10)) == 0, "the dense game did not end cleanly")


if __name__ == "__main__":
    harness.main({"first_look": case_first_look, "dense_screen": case_dense_screen}, __doc__,
                 default_timeout=120)
