"""The game on a Wayland desktop (sway, headless): a native xdg_shell window of fixed size with
the desktop entry's app id, the same board to the pixel as on X11, F1's About box, a whole game
played with the pointer, New game by Ctrl+N, and Quit from the File menu. One compositor serves
every check, to keep the test short."""

import time

import board
import harness
from harness import check, log, wait_for
import play
import wayland


def first_look(s, g, pics, own_theme=True):
    """A native window of the right kind, size and app id, showing the card backs exactly;
    with Qt's own theme, in the colours of the board on X11."""
    if g.win is None:
        g.wait_window(timeout=15)
    v = s.views()[g.win]
    check(v.get("shell") == "xdg_shell", "the window's shell is %r, not xdg_shell" % v.get("shell"))
    check(v.get("app_id") == "kavelo", "app id %r, want 'kavelo'" % v.get("app_id"))
    check(v.get("type") == "floating_con", "the window is tiled (%r): its size is not fixed" % v.get("type"))
    sc = g.wait_screen(pics, lambda r: not r.well_formed() and not r.face_up(), 10,
                       "the card backs on a clean board")
    check(not own_theme or (sc.pal.button, sc.pal.light, sc.pal.dark)
          == (board.FUSION_BUTTON, board.FUSION_LIGHT, board.FUSION_DARK),
          "frame/background colours %r are not those of the board on X11" % sc.pal)
    return sc


def case_native_session(args):
    pics = board.Pictures(args.src)
    with wayland.Sway(args) as s:
        # Native on GNOME too (some Qt versions send GNOME through XWayland; here there is
        # none), and the compositor's close ends it with status 0, silently. Told it is on
        # GNOME, Qt takes GTK's colours where its GTK theme is installed (the scheme tests
        # look at those).
        g = s.start_game(extra_env={"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_DESKTOP": "gnome"})
        first_look(s, g, pics, own_theme=False)
        s.swaymsg("[con_id=%d]" % g.win, "kill")
        st = g.wait_exit(10)
        check(harness.exit_code(st) == 0, "closing ended it with %s" % harness.describe_status(st))
        check(g.stderr() == "", "the game printed: %r" % g.stderr())

        g = s.start_game()
        first_look(s, g, pics)
        log("native window", s.x.geometry(g.win))

        # F1 opens About, Return closes it.
        s.activate(g.win)
        s.key("F1")
        about = s.box("About...")
        play.check_about(s, about)
        play.close_box(s, about)

        # A whole game with the pointer, to the Result box.
        p = play.Player(g, pics)
        p.play()
        box = s.box("Result", timeout=10)
        n, text = play.read_result(s, box)
        check(n == p.tries, "the Result box says %d tries, the player made %d" % (n, p.tries))
        play.close_box(s, box)

        # Its size is fixed: given more room, the window keeps its size and its board. Sway 1.7
        # centres it in the room, rounding the half pixel its own way; sway 1.10 leaves it at
        # the room's top left, where Qt 6.8 fills the rest of the room with the window's colour.
        size = s.x.geometry(g.win)[2:]
        s.swaymsg("[con_id=%d]" % g.win, "resize", "set", "500", "400")
        wait_for(lambda: s.views()[g.win]["window_rect"]["width"] > size[0], 10, "sway to resize")
        time.sleep(0.5)
        check(s.x.geometry(g.win)[2:] == size, "a resize made the window %r" % (s.x.geometry(g.win),))
        v = s.views()[g.win]
        x = v["rect"]["x"] + v["window_rect"]["x"] + (v["window_rect"]["width"] - size[0]) / 2
        y = v["rect"]["y"] + v["window_rect"]["y"] + (v["window_rect"]["height"] - size[1]) / 2
        y += size[1] - board.CLIENT_H
        left, top = v["rect"]["x"] + v["window_rect"]["x"], v["rect"]["y"] + v["window_rect"]["y"]
        places = [(int(x) + dx, int(y) + dy) for dx in (0, 1) for dy in (0, 1)]
        places.append((left, top + size[1] - board.CLIENT_H))
        shown = [pics.read(s.x.grab(px, py, board.CLIENT_W, board.CLIENT_H)) for px, py in places]
        check(any(not sc.well_formed() and len(sc.face_up()) == board.CARDS for sc in shown),
              "after the resize no board shows near %.1f, %.1f: %s" % (x, y, shown[0].describe()))

        # Ctrl+N: a fresh copy opens its own window and this one ends with status 0.
        s.activate(g.win)
        s.key("ctrl+n")
        g = play.follow_new_game(s, g, pics)
        first_look(s, g, pics)

        # File > Quit with the pointer ends it with status 0.
        quit_game(s, g)
        st = g.wait_exit(10)
        check(harness.exit_code(st) == 0, "Quit ended the game with %s" % harness.describe_status(st))
        wait_for(lambda: not s.views(), 10, "every window to go")
        check(g.stderr() == "", "the game printed: %r" % g.stderr())


def quit_game(s, g):
    titles = play.menu_titles(s, g)
    check("File" in titles, "no File in the menu bar: %r" % list(titles))
    s.click(*titles["File"])
    # The menu opens below its title (a popup sway's tree does not list): read its rows there.
    x, y = titles["File"][0] - 40, g.menubar[1] + g.menubar[3]

    def quit_row():
        img = s.x.grab(x, y, 200, 120)
        for scale, smooth in harness.OCR_VARIANTS[:2]:
            for top, bottom, _, _, ws in harness.ocr_lines(s.ocr(img, scale=scale, smooth=smooth)):
                if ws[0][4] == "Quit":
                    return x + ws[0][0] + ws[0][2] // 2, y + (top + bottom) // 2
        return None
    s.click(*wait_for(quit_row, 15, "Quit in the open File menu", interval=0.2))


if __name__ == "__main__":
    harness.main({"native_session": case_native_session}, __doc__, default_timeout=300)
