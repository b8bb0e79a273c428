"""The window as it first appears: size, place (its frame centred), decorations, menu bar,
frames, the 24 card backs and nothing else; it cannot be resized or maximised; the desktop's
close ends the program cleanly. The same board at twice and at fractional densities, and no
command-line option of Qt's changes it."""

import math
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


def close_by_desktop(s, g, win):
    """Alt+F4, the desktop's close command, and the game's exit status. Now and then the key
    never reaches the window manager (X input lost between xdotool, openbox and the server
    while the game sits idle): then it is pressed once more, and that is logged. Either way
    the game must end by the desktop's close, with status 0."""
    s.activate(win)
    time.sleep(0.5)  # a breath after the activation, as a player takes
    s.key("alt+F4")
    try:
        return g.wait_exit(4)
    except harness.Failure:
        log("Alt+F4 did not reach the window manager; pressed once more")
    s.activate(win)
    s.key("alt+F4")
    return g.wait_exit(10)


def frame_off_centre(s, g):
    """How far the window with its frame lies from the centre of the screen's available area;
    fails beyond 2 pixels."""
    area = s.x.prop_ints(s.x.root, "_NET_WORKAREA")[:4] or [0, 0, s.x.width, s.x.height]
    fx, fy, fw, fh = s.x.geometry(g.frame())
    dx = fx + fw / 2 - (area[0] + area[2] / 2)
    dy = fy + fh / 2 - (area[1] + area[3] / 2)
    check(abs(dx) <= 2 and abs(dy) <= 2, "the window with its frame %r is %+.1f, %+.1f px off the "
          "centre of the available area %r" % ((fx, fy, fw, fh), dx, dy, area))
    return dx, dy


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

        dx, dy = frame_off_centre(s, g)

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
        st = close_by_desktop(s, g, g.win)
        check(harness.exit_code(st) == 0, "closing ended it with %s" % harness.describe_status(st))
        wait_for(lambda: not s.game_windows(), 5, "the window to go")
        wait_for(lambda: not harness.group_members(g.pid), 5, "no process left behind")
        check(g.stderr() == "" and g.stdout() == "",
              "the game printed: %r %r" % (g.stdout(), g.stderr()))


def plain_board(s):
    """The client area of a game at the plain density, as it first shows."""
    g = s.start_game()
    g.wait_window(timeout=10)
    time.sleep(0.5)
    plain = g.grab()
    check(harness.exit_code(close_by_desktop(s, g, g.win)) == 0, "the plain game did not end cleanly")
    return plain


def case_dense_screen(args):
    """At twice the density every logical pixel is a crisp 2x2 block: the same board, doubled."""
    with Session(args, name="plain") as s:
        plain = plain_board(s)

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
        check(harness.exit_code(close_by_desktop(s, d, win)) == 0, "the dense game did not end cleanly")


def case_command_line(args):
    """The game reads no command line: Qt's own options change neither caption, look nor place."""
    pics = board.Pictures(args.src)
    with Session(args, name="cmdline") as s:
        qss = s.path("red.qss")
        with open(qss, "w") as f:
            f.write("* { background: #ff0000; color: #ff0000; }\n")
        g = s.start_game(args=["-qwindowtitle", "X", "-reverse", "-style", "windows", "-stylesheet", qss,
                               "-geometry", "300x300+0+0", "-title", "X"])
        g.wait_window(timeout=10)
        check(s.x.window_name(g.win) == "Kavelo 2.0", "title %r" % s.x.window_name(g.win))
        sc = g.wait_screen(pics, lambda r: not r.well_formed() and not r.face_up(), 10,
                           "the card backs on a clean board")
        check(sc.pal.button == board.FUSION_BUTTON and sc.pal.light == board.FUSION_LIGHT
              and sc.pal.dark == board.FUSION_DARK, "the board's colours are %r" % sc.pal)
        mx, my, mw, mh = g.menubar
        bar = s.x.grab(mx, my, mw, mh)
        check(bytes([255, 0, 0]) not in {bytes(bar.rgb[i:i + 3]) for i in range(0, len(bar.rgb), 3)},
              "the style sheet reached the menu bar")
        titles = play.menu_titles(s, g)
        check(list(titles) == ["File", "Help"] and titles["File"][0] < titles["Help"][0] < mx + mw / 2,
              "menu bar reads %r: not File then Help from the left" % titles)
        frame_off_centre(s, g)
        check(harness.exit_code(close_by_desktop(s, g, g.win)) == 0, "the game did not end cleanly")
        check(g.stderr() == "", "the game printed: %r" % g.stderr())


def fractional_problems(plain, dense):
    """Where a board shown on `dense` device pixels at a fractional factor breaks the rule: each
    device pixel lying within one logical pixel shows exactly that pixel of the plain board; any
    other is a blend of the two to four it touches; and every run of one colour in a row or a
    column of the board covers the same share of the device pixels, so one-pixel lines keep one
    weight along their length and on all four sides."""
    W, H = board.CLIENT_W, board.CLIENT_H
    fx, fy = dense.width / W, dense.height / H

    def span(i, f, n):  # first and last of the n logical pixels under device pixel i
        return math.floor(i / f + 1e-9), min(math.ceil((i + 1) / f - 1e-9), n) - 1

    cols = [span(i, fx, W) for i in range(dense.width)]
    rows = [span(j, fy, H) for j in range(dense.height)]
    problems = []
    for j, (y0, y1) in enumerate(rows):
        for i, (x0, x1) in enumerate(cols):
            p = dense.px(i, j)
            under = {plain.px(x, y) for x in (x0, x1) for y in (y0, y1)}
            if len(under) == 1 and p not in under or \
                    any(not min(c[n] for c in under) <= p[n] <= max(c[n] for c in under) for n in range(3)):
                problems.append("device pixel (%d, %d) is %s over %s" % (i, j, p, sorted(under)))

    def weigh(device, line, spans, f, what):
        run = [0]  # run[k]: which run of one colour logical pixel k belongs to
        for k in range(1, len(line)):
            run.append(run[-1] + (line[k] != line[k - 1]))
        cover = [0.0] * (run[-1] + 1)
        for p, (k0, k1) in zip(device, spans):
            a, b = run[k0], run[k1]
            if a == b:
                cover[a] += 1
                continue
            A, B = line[k0], line[k1]
            ch = max(range(3), key=lambda c: abs(A[c] - B[c]))
            t = (p[ch] - B[ch]) / (A[ch] - B[ch])
            cover[a] += t
            cover[b] += 1 - t
        for r, c in enumerate(cover):
            length = run.count(r)
            if abs(c - f * length) > 0.1:
                first = run.index(r)
                problems.append("%s: %d px of %s from %d cover %.2f device px, want %.2f"
                                % (what, length, line[first], first, c, f * length))

    for j, (y0, y1) in enumerate(rows):
        if y0 == y1:
            weigh([dense.px(i, j) for i in range(dense.width)],
                  [plain.px(x, y0) for x in range(W)], cols, fx, "row %d" % y0)
    for i, (x0, x1) in enumerate(cols):
        if x0 == x1:
            weigh([dense.px(i, j) for j in range(dense.height)],
                  [plain.px(x0, y) for y in range(H)], rows, fy, "column %d" % x0)
    return problems


def qt_round(v):
    return math.floor(v + 0.5)


def case_fractional_screens(args):
    """At 125%, 150% and 175% the board keeps every line's weight and its art stays sharp."""
    with Session(args, name="plain") as s:
        plain = plain_board(s)

    W, H = board.CLIENT_W, board.CLIENT_H
    for f in (1.25, 1.5, 1.75):
        # Qt takes the factor from its environment; Windows from the desktop's dots per inch.
        with Session(args, name="fractional", wine_dpi=round(96 * f)) as s:
            d = s.start_game(extra_env={} if args.wine else {"QT_SCALE_FACTOR": str(f)})
            win = wait_for(lambda: (s.game_windows(d.pid) or [None])[0], 10, "the window at %g" % f)
            x, y, w, h = wait_for(lambda: s.x.geometry(win), 5, "its geometry")
            if args.wine:
                # The client area: the board's size in device pixels, rounded, under the menu bar.
                right, height = qt_round(W * f), qt_round(H * f)
                check(w == right and h - height >= 10 * f,
                      "window %dx%d at %g holds no client area %dx%d under a menu bar"
                      % (w, h, f, right, height))
                top, bottom = h - height, h
            else:
                menubar = round(h / f - H)
                check(abs(w - W * f) < 1 and abs(h - (menubar + H) * f) < 1 and menubar >= 10,
                      "window %dx%d at %g holds no client area 265x185 under a menu bar" % (w, h, f))
                # The client area's device pixels: Qt rounds each edge, and the window ends it.
                top = qt_round(menubar * f)
                right, bottom = min(w, qt_round(W * f)), min(h, top + qt_round(H * f))
            time.sleep(0.5)
            dense = s.x.grab(x, y + top, right, bottom - top)
            problems = fractional_problems(plain, dense)
            if problems:
                shot = s.snapshot("fractional-%g" % f)
                check(False, "at %g: %d problems (screen in %s), first: %s"
                      % (f, len(problems), shot, "; ".join(problems[:6])))
            log("at %g: client %dx%d from row %d: every pixel and line as it should be"
                % (f, right, bottom - top, top))

            # A click on the last card, where rounding would drift furthest, turns that card
            # and changes nothing else.
            fx, fy = right / W, (bottom - top) / H
            L, T = board.card_pos(board.CARDS)
            s.click(x + round((L + 16) * fx), y + top + round((T + 16) * fy))
            card = (math.floor(L * fx), math.floor(T * fy), math.ceil((L + 32) * fx), math.ceil((T + 32) * fy))

            def changed():
                now = s.x.grab(x, y + top, right, bottom - top)
                return [(i, j) for j in range(now.height) if now.rgb[j * right * 3:(j + 1) * right * 3]
                        != dense.rgb[j * right * 3:(j + 1) * right * 3]
                        for i in range(now.width) if now.px(i, j) != dense.px(i, j)]
            moved = wait_for(changed, 10, "the last card to turn at %g" % f)
            stray = [p for p in moved if not (card[0] <= p[0] < card[2] and card[1] <= p[1] < card[3])]
            check(not stray, "at %g the click changed pixels outside the last card, first %r" % (f, stray[:5]))
            time.sleep(0.5)  # a breath after the click, as a player takes
            check(harness.exit_code(close_by_desktop(s, d, win)) == 0, "the game at %g did not end cleanly" % f)


if __name__ == "__main__":
    harness.main({"first_look": case_first_look, "dense_screen": case_dense_screen,
                  "fractional_screens": case_fractional_screens, "command_line": case_command_line},
                 __doc__,
                 default_timeout=120)
