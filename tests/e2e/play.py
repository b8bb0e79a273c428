"""A player who remembers every face seen, and the checks a player can make on the way."""

import os
import re
import time

import board
import harness
from harness import Failure, check, log, ocr_lines, wait_for

SHOW_MS = 600
TURN_TIMEOUT = 10
REFUSED_AFTER = 1.5


class Player:
    def __init__(self, game, pics, spacing=0.0, max_turn_latency=None, order=None, hit=None):
        self.g, self.pics = game, pics
        self.hit = hit or game.click_card  # how a card is turned: a click, or keys
        self.order = order or list(range(1, board.CARDS + 1))  # preference among unseen cards
        self.known = {}          # card -> face
        self.matched = set()
        self.tries = 0
        self.turned = 0          # cards turned by accepted clicks
        self.ignored = 0         # clicks that had to change nothing
        self.click_times = []    # when each accepted click was sent
        self.latencies = []      # click to face on screen, seconds
        self.spacing = spacing   # pause after each accepted turn (lets clicks sound apart)
        self.max_turn_latency = max_turn_latency
        self.mismatches = 0
        self.show_bounds = []    # (at least, at most) seconds a mismatched pair was seen
        self.mismatched_last = False
        self.result_title = "Result"  # the box the last pair opens, in the game's language

    # -- reading --

    def screen(self):
        return self.g.screen(self.pics)

    def expect_board(self, sc, up=(), what=""):
        """The screen shows exactly: matched cards sunken and face up, `up` face up raised,
        every other card's back; faces as remembered."""
        problems = sc.well_formed()
        for i in range(1, board.CARDS + 1):
            f = sc.face(i)
            if i in self.matched:
                if not sc.sunken[i] or f != self.known[i]:
                    problems.append("matched card %d shows %s sunken=%s" % (i, f, sc.sunken[i]))
            elif i in up:
                if sc.sunken[i] or not f:
                    problems.append("card %d should be face up, raised" % i)
                elif i in self.known and f != self.known[i]:
                    problems.append("card %d changed face %d -> %d" % (i, self.known[i], f))
            elif f != 0 or sc.sunken[i]:
                problems.append("card %d should show its back, raised" % i)
        if problems:
            raise Failure("%s: %s\nscreen: %s" % (what or "board", "; ".join(problems[:8]),
                                                  sc.describe()))

    # -- turning --

    def turn(self, card, up_before, may_be_refused=False):
        """Clicks (or otherwise hits) a face-down card; waits until its face shows.

        may_be_refused: the backs of a mismatched pair are on screen a moment before the
        game takes clicks again (it re-enables the cards one by one, pumping events), so a
        quick first click after them may be dropped as the game means it to be; then it is
        made once more, as a player would."""
        t0 = time.monotonic()
        self.hit(card)
        if may_be_refused and not up_before:
            try:
                self.g.wait_screen(self.pics, lambda s: s.face(card), REFUSED_AFTER,
                                   "card %d to show its face" % card, save=False)
            except Failure:
                log("card %d still face down %.1f s after the pair went back: again" % (card, REFUSED_AFTER))
                t0 = time.monotonic()
                self.hit(card)
        self.click_times.append(t0)
        answered = None
        if up_before and len(self.matched) + 2 == board.CARDS:
            # The last card: the Result box opens over the window at once (that is the
            # game's answer to the click); move it off to see the cards.
            box = self.g.s.box(self.result_title)
            answered = time.monotonic()
            self.g.s.move_away(box, self.g)
        def shown(s):
            # Where the box lay the window repaints when its exposure reaches it: until then
            # part of the board is blank, which is the window system's gap, not the game's.
            return s.face(card) and not (answered and s.well_formed())
        sc = self.g.wait_screen(self.pics, shown, TURN_TIMEOUT, "card %d to show its face" % card)
        lat = (answered or time.monotonic()) - t0
        self.latencies.append(lat)
        if self.max_turn_latency is not None and lat > self.max_turn_latency:
            raise Failure("card %d took %.2f s from click to face" % (card, lat))
        f = sc.face(card)
        if card in self.known and self.known[card] != f:
            raise Failure("card %d showed face %d before, now %d" % (card, self.known[card], f))
        self.known[card] = f
        self.turned += 1
        return sc, t0

    def pick(self):
        """First card of a try: half of a known pair if any, else an unseen card."""
        open_cards = [c for c in self.order if c not in self.matched]
        by_face = {}
        for c in open_cards:
            if c in self.known:
                by_face.setdefault(self.known[c], []).append(c)
        for cs in by_face.values():
            if len(cs) == 2:
                return cs[0], cs[1]
        unseen = [c for c in open_cards if c not in self.known]
        return unseen[0], None

    def partner(self, first, avoid_match=False):
        f = self.known[first]
        open_cards = [c for c in self.order if c not in self.matched and c != first]
        mates = [c for c in open_cards if self.known.get(c) == f]
        unseen = [c for c in open_cards if c not in self.known]
        others = [c for c in open_cards if c in self.known and self.known[c] != f]
        if avoid_match:
            return (others or unseen or mates)[0]
        return (mates or unseen)[0]

    def play_try(self, during_wait=None, avoid_match=False):
        """One try. during_wait(player, a, b) runs while a non-matching pair shows;
        returns True when the pair matched."""
        first, second = self.pick()
        sc, _ = self.turn(first, (), may_be_refused=self.mismatched_last)
        self.mismatched_last = False
        self.expect_board(sc, up=(first,), what="after turning card %d" % first)
        self._pace()
        if second is None:
            second = self.partner(first, avoid_match)
        sc, t_click = self.turn(second, (first,))
        self.tries += 1
        match = self.known[first] == self.known[second]
        log("try %d: card %d (face %d), card %d (face %d)%s" % (
            self.tries, first, self.known[first], second, self.known[second],
            ": pair" if match else ""))
        if match:
            sc = self.g.wait_screen(self.pics, lambda s: s.sunken[first] and s.sunken[second],
                                    TURN_TIMEOUT, "cards %d and %d to sink" % (first, second))
            self.matched |= {first, second}
            self.expect_board(sc, what="after matching %d and %d" % (first, second))
            self._pace()
            return True
        self.mismatches += 1
        self.mismatched_last = True
        t_up = time.monotonic()
        self.expect_board(sc, up=(first, second), what="pair %d, %d face up" % (first, second))
        if during_wait:
            during_wait(self, first, second)
        last_up = [t_up]

        def turned_back(s):
            if s.face(first) and s.face(second):
                last_up[0] = time.monotonic()
                return False
            return s.face(first) == 0 and s.face(second) == 0
        sc = self.g.wait_screen(self.pics, turned_back, SHOW_MS / 1000 + 10,
                                "pair %d, %d to turn back" % (first, second))
        t_back = time.monotonic()
        at_most = t_back - t_click
        self.show_bounds.append((last_up[0] - t_up, at_most))
        if at_most < SHOW_MS / 1000:
            raise Failure("pair %d, %d was face up at most %.0f ms (click to back)"
                          % (first, second, at_most * 1000))
        self.expect_board(sc, what="after pair %d, %d turned back" % (first, second))
        self._pace()
        return False

    def _pace(self):
        if self.spacing:
            time.sleep(self.spacing)

    def ignored_clicks(self, cards, expect_up):
        """Clicks that must change nothing: the screen stays as it is."""
        before = self.screen()
        for c in cards:
            self.g.click_card(c)
            self.ignored += 1
        after = self.screen()
        self.expect_board(after, up=expect_up, what="after ignored clicks on %s" % (list(cards),))
        return before, after

    def done(self):
        return len(self.matched) == board.CARDS

    def play(self, during_wait=None, check_no_box=True):
        while not self.done():
            self.play_try(during_wait=during_wait)
            if check_no_box and not self.done():
                boxes = self.g.s.boxes()
                check(not boxes, "a box is showing after try %d: %r" % (self.tries, boxes))
        log("game over: %d tries, %d mismatches, latencies max %.3f s; the deal: %s"
            % (self.tries, self.mismatches, max(self.latencies),
               " ".join("%02d" % self.known[c] for c in range(1, board.CARDS + 1))))


def ignore_during_wait(player, a, b):
    """During a mismatch's wait: click an unseen (or any) face-down card and the pair's first."""
    down = [c for c in range(1, board.CARDS + 1)
            if c not in player.matched and c not in (a, b)]
    unseen = [c for c in down if c not in player.known]
    target = (unseen or down)[0]
    player.ignored_clicks([target, a], expect_up=(a, b))


def read_box(session, win, variant=(3, True)):
    """The lines of text of a message box, its icon left out, top to bottom."""
    x, y, w, h = wait_for(lambda: session.x.geometry(win), 5, "the box geometry")
    img = session.x.grab(x, y, w, h)
    words = session.ocr(img, scale=variant[0], smooth=variant[1])
    # The icon sits at the far left; the text starts right of it.
    words = [wd for wd in words if wd[1] > 30 or len(wd[5]) > 3]
    return ocr_lines(words), img


RESULT_RE = re.compile(r"You made it with (\d+) tries!")


def read_result(session, win):
    """The count in the Result box, read at several scales: a number counts once two
    readings agree on it."""
    seen = []
    for variant in harness.OCR_VARIANTS:
        lines, _ = read_box(session, win, variant)
        texts = [ln[3] for ln in lines if ln[3] not in ("OK", "&OK")]
        seen.append(texts)
        m = RESULT_RE.fullmatch(texts[0]) if len(texts) == 1 else None
        if m:
            n = int(m.group(1))
            if sum(1 for ts in seen if ts == texts) >= 2:
                return n, texts[0]
    raise Failure("the Result box does not read 'You made it with N tries!' alike twice: %r"
                  % seen)


ABOUT_LINES = ["Kavelo 2.0 is made by TORVEL.", "/ The Kavelo project - [kavelo@example.org]."]


def check_about(session, win):
    """The About box's exact text: two lines with an empty line between."""
    for variant in harness.OCR_VARIANTS:
        lines, _ = read_box(session, win, variant)
        texts = [ln[3] for ln in lines if ln[3] not in ("OK", "&OK")]
        if texts == ABOUT_LINES:
            break
    check(texts == ABOUT_LINES, "About box text %r, want %r" % (texts, ABOUT_LINES))
    (t1, b1, *_), (t2, *_) = [ln for ln in lines if ln[3] in ABOUT_LINES]
    height = b1 - t1
    # An empty line between them leaves a gap of about one more line.
    check(t2 - b1 >= height * 0.8,
          "no empty line between the About lines (gap %d px, line %d px)" % (t2 - b1, height))


def close_box(session, win, how="Return"):
    session.activate(win)
    session.key(how)
    try:
        wait_for(lambda: not session.x.viewable(win), 3, "the box to close")
    except Failure:
        # A drag of the box's selectable text (random clicks can start one) swallows keys
        # until Escape ends it.
        log("the box did not close on %s: Escape, then %s again" % (how, how))
        session.key("Escape")
        time.sleep(0.2)
        if session.x.viewable(win):
            session.activate(win)
            session.key(how)
        wait_for(lambda: not session.x.viewable(win), 10, "the box to close")


# ---- menus ----

def menu_titles(session, game):
    """Screen centres of the menu bar's titles, read off the screen."""
    mx, my, mw, mh = game.menubar
    img = session.x.grab(mx, my, mw, mh)
    for scale, smooth in harness.OCR_VARIANTS:
        words = session.ocr(img, scale=scale, psm=7, smooth=smooth)
        titles = {w[5]: (mx + w[1] + w[3] // 2, my + mh // 2) for w in words}
        if list(titles) == ["File", "Help"]:
            break
    return titles


def popup(session, game, timeout=5):
    """The game's open drop-down menu: (window, x, y, w, h)."""
    def find():
        for w in session.x.tree(session.x.root)[1]:
            a = session.x.attributes(w)
            if a and a.map_state == 2 and a.override_redirect and \
                    session.x.window_pid(w) == game.pid:
                g = session.x.geometry(w)
                if g and g[1] >= game.menubar[1] + game.menubar[3] - 4:
                    return (w,) + g
        return None
    return wait_for(find, timeout, "a drop-down menu")


def no_popup_fast(session, game):
    """No drop-down of the game's is shown right now."""
    for w in session.x.tree(session.x.root)[1]:
        a = session.x.attributes(w)
        if a and a.map_state == 2 and a.override_redirect and \
                session.x.window_pid(w) == game.pid:
            return False
    return True


def no_popup(session, game):
    try:
        popup(session, game, timeout=0.3)
    except Failure:
        return True
    return False


def read_menu(session, game, title, want=None):
    """Opens a menu by mouse, reads its rows, closes it. Rows: {first word: (row text,
    screen centre, (text left, text right, hint left, hint right) in the menu, menu width)};
    also whether a separator line runs between the first two rows. OCR at several scales
    until the rows read as `want` (a set of row texts), if given."""
    titles = menu_titles(session, game)
    check(title in titles, "no %r in the menu bar: %r" % (title, list(titles)))
    session.click(*titles[title])
    w, x, y, wd, ht = popup(session, game)
    time.sleep(0.2)
    img = session.x.grab(x, y, wd, ht)
    # A Win32 menu bar stays in menu mode after the first Escape and eats the next click.
    session.key(*(["Escape"] * (2 if session.wine else 1)))
    for scale, smooth in harness.OCR_VARIANTS:
        out = {}
        for top, bottom, left, text, ws in ocr_lines(session.ocr(img, scale=scale,
                                                                 smooth=smooth)):
            cy = y + (top + bottom) // 2
            # Some menu fonts draw a "1" that OCR takes for an "l": F1 is the only such hint.
            text = re.sub(r"\bF[lI|]$", "F1", text)
            out[ws[0][4]] = (text, (x + ws[0][0] + ws[0][2] // 2, cy),
                             (ws[0][0], ws[-2][0] + ws[-2][2] if len(ws) > 1 else None,
                              ws[-1][0], ws[-1][0] + ws[-1][2]), wd, (top, bottom))
        if want is None or {v[0] for v in out.values()} == set(want):
            break
    wait_for(lambda: no_popup(session, game), 5, "the menu to close")
    return titles[title], out, separator_rows(img, out)




def separator_rows(img, rows):
    """Pixel rows between the first two text rows that are a line across the menu."""
    spans = sorted(v[4] for v in rows.values())
    if len(spans) < 2:
        return []
    counts = {}
    for i in range(0, len(img.rgb), 3):
        c = bytes(img.rgb[i:i + 3])
        counts[c] = counts.get(c, 0) + 1
    bg = max(counts, key=counts.get)
    found = []
    for yy in range(spans[0][1] + 1, spans[1][0]):
        xs = range(4, img.width - 4)
        if sum(1 for xx in xs if bytes(img.px(xx, yy)) != bg) >= 0.6 * len(xs):
            found.append(yy)
    return found


def menu_item(menu, first_word):
    check(first_word in menu, "no %r row in the menu: %r" % (first_word, list(menu)))
    return menu[first_word][1]


# ---- whole games ----

def fresh_game(s, pics):
    g = s.start_game()
    g.wait_window()
    g.wait_screen(pics, lambda r: not r.well_formed() and not r.face_up(), 10, "the card backs")
    return g


def wine_path(path):
    """A Unix path as Wine names it: the whole tree is drive Z:."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def follow_new_game(s, old, pics):
    """After New game: a fresh copy of the same executable, with no arguments, shows its own
    window; the old process ends with status 0; one game window remains."""
    def new_window():
        for w in s.game_windows():
            # None: a window gone between the listing and the read (the old one closing).
            pid = s.x.window_pid(w)
            if pid is not None and pid != old.pid:
                return w, pid
        return None
    win, pid = wait_for(new_window, 20, "the new game's window")
    st = old.wait_exit(15)
    check(harness.exit_code(st) == 0,
          "the old game ended with %s" % harness.describe_status(st))
    new = harness.Game(s, pid, old.exe, old.out, old.err)
    new.win = win
    new.locate()
    try:
        args = harness.cmdline(pid)
        exe = os.readlink("/proc/%d/exe" % pid)
    except OSError:
        raise Failure("the new game %d is gone: %s" % (pid, old.stderr()))
    if s.wine:
        # Wine's loader runs it and shows the Windows path of the program it loaded (the
        # command line itself is checked by the unit tests' probe).
        check(exe == os.path.realpath(s.wine), "the new game runs %r, not Wine" % exe)
        check([a for a in args if a] == [wine_path(old.exe)], "the new game runs %r" % args)
    else:
        check(exe == old.exe, "the new game runs %r, not %r" % (exe, old.exe))
        check(args == [old.exe], "the new game was started as %r" % args)
    st = harness.proc_stat(pid)
    if s.wine:
        # Wine starts every windowed program in a session of its own.
        check(st and st[2] == pid, "the new game is in process group %r" % (st,))
        s.groups.add(pid)
    else:
        check(st and st[2] == old.pgid, "the new game is in process group %r" % (st,))
    new.pgid = st[2]
    wait_for(lambda: s.game_windows() == [win], 10,
             "exactly the new game's window (have %r)" % s.game_windows())
    no_zombies(s, {os.getpid(), pid})
    new.wait_screen(pics, lambda r: not r.well_formed() and not r.face_up(), 10,
                    "the new game's card backs")
    return new


def check_playable(s, g, pics):
    """A card still turns."""
    p = Player(g, pics)
    p.turn(1, ())


def end_game(s, g):
    s.activate(g.win)
    s.key("alt+F4")
    st = g.wait_exit(15)
    check(harness.exit_code(st) == 0, "Alt+F4 ended the game with %s" % harness.describe_status(st))


def check_nothing_left(s, g):
    wait_for(lambda: not s.game_windows() and not s.boxes(), 10, "every window to go")
    wait_for(lambda: not harness.group_members(g.pgid), 10,
             "no process left of game %d (have %r)" % (g.pid, harness.group_members(g.pgid)))
    no_zombies(s, {os.getpid()})


def no_zombies(s, parents, grace=5):
    """No child of `parents` stays a zombie: one its parent reaps at once is no leak."""
    seen = []

    def clear():
        z = s.zombies(parents)
        if z:
            seen.append(z)
        return not z
    try:
        wait_for(clear, grace, "zombies to be reaped")
    except Failure as e:
        raise Failure("%s (still there: %r)" % (e, seen[-1])) from None
    if seen:
        log("zombies seen briefly:", seen[:3])
