"""A whole game played through Windows' own accessibility, as a screen reader on Windows
would: a client process takes the game window's accessible object, finds the 24 cards by
name and place, presses them and learns their faces from their descriptions. Checked
against the screen throughout: a face-down card never names a face, and no card is offered
while a pair is being resolved or a box is open. The Windows build, under Wine."""

import os
import re
import select
import subprocess
import time

import board
import harness
from harness import Failure, Session, check, log, wait_for
import play

FACES = ["blowtorch", "wall clock", "smiling face", "bell", "snowflake", "sun", "umbrella",
         "computer", "books", "pen holder", "space shuttle", "toilet"]
ROLE_PUSHBUTTON, STATE_UNAVAILABLE = 43, 0x1
ROLE_STATICTEXT, ROLE_CLIENT = 41, 10
ABOUT = "Kavelo 2.0 is made by TORVEL.\r\n\r\n/ The Kavelo project - [kavelo@example.org]."


class Reader:
    """The client: tests/windows/access_probe.exe, asked line by line."""

    def __init__(self, s, probe):
        self.s, self.buf = s, b""
        self.p = subprocess.Popen([s.wine, probe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=s.env, cwd=s.dir,
                                  start_new_session=True)
        s.groups.add(self.p.pid)  # ended and reaped with the session, whatever happens
        self.p.returncode = 0     # never waited by subprocess: the session's reaper owns it

    def _line(self, timeout=20):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            check(left > 0, "the accessibility client gave no answer in %d s" % timeout)
            ready, _, _ = select.select([self.p.stdout], [], [], left)
            if ready:
                chunk = os.read(self.p.stdout.fileno(), 4096)
                check(chunk, "the accessibility client ended: %r" % self.buf)
                self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode("utf-8").rstrip("\r")

    def ask(self, command):
        self.p.stdin.write((command + "\n").encode())
        self.p.stdin.flush()

    def cards(self):
        """{index: (name, description, role, state)} as the client is told now."""
        self.ask("list")
        out = {}
        while True:
            ln = self._line()
            if ln == ".":
                return out
            fields = ln.split("\t")
            check(len(fields) == 5, "the client says %r" % ln)
            out[int(fields[0])] = (fields[1], fields[2], int(fields[3]), int(fields[4]))

    def events(self):
        """[(kind, child, description as read when the event came)] since the last asking."""
        self.ask("events")
        out = []
        while True:
            ln = self._line()
            if ln == ".":
                break
            kind, child, words = ln.split("\t")
            out.append((kind, int(child), words))
        return out

    def wait_events(self, pred, what, timeout=10):
        got = []

        def probe():
            got.extend(self.events())
            return pred(got)
        wait_for(probe, timeout, what, interval=0.05)
        return got

    def box(self):
        """(title, [(role, name)]) of the game's open message box, as a reader walks it."""
        self.ask("box")
        title, kids = self._line(), []
        while True:
            ln = self._line()
            if ln == ".":
                return title, kids
            role, name = ln.split("\t", 1)
            kids.append((int(role), name.replace("\\r", "\r").replace("\\n", "\n")))

    def press(self, card):
        self.ask("press %d" % card)
        answer = self._line()
        check(answer == "ok", "pressing card %d through accessibility: %r" % (card, answer))

    def close(self):
        self.ask("quit")
        self.s.reaper.wait(self.p.pid, 20, "the accessibility client to end")


def agree(cards, sc, what, offered=None):
    """Each card's words match what the screen shows; offered: which cards may be pressed
    (all not shown face up, when None)."""
    check(sorted(cards) == list(range(1, board.CARDS + 1)), "%s: children %r" % (what, sorted(cards)))
    for i, (name, description, role, state) in cards.items():
        check(name == "Card %d, row %d, column %d" % (i, (i - 1) // 6 + 1, (i - 1) % 6 + 1),
              "%s: card %d is called %r" % (what, i, name))
        check(role == ROLE_PUSHBUTTON, "%s: card %d has role %d" % (what, i, role))
        f = sc.face(i)
        want = "face down" if not f else FACES[f - 1] + (", matched" if sc.sunken[i] else ", face up")
        check(description == want, "%s: card %d (the screen shows %s) is described %r, want %r"
              % (what, i, f, description, want))
        may = (not f) if offered is None else offered
        check(bool(state & STATE_UNAVAILABLE) != may,
              "%s: card %d is %s, state %#x" % (what, i, "not offered" if may else "offered", state))


def case_whole_game(args):
    pics = board.Pictures(args.src)
    with Session(args, name="msaa") as s:
        g = play.fresh_game(s, pics)
        reader = Reader(s, args.probe)
        agree(reader.cards(), g.screen(pics), "at the start")
        held = [0]

        def during_wait(player, a, b):
            # The pair is up and being resolved: nothing may be offered. Judged only when
            # the screen shows the pair up both before and after the reading.
            before = g.screen(pics)
            cards = reader.cards()
            after = g.screen(pics)
            if before.face(a) and before.face(b) and after.face(a) and after.face(b):
                agree(cards, after, "pair %d, %d being resolved" % (a, b), offered=False)
                held[0] += 1

        p = play.Player(g, pics, hit=reader.press)
        while not p.done():
            p.play_try(during_wait=during_wait)
            if not p.done():
                agree(reader.cards(), g.screen(pics), "after try %d" % p.tries)
        check(held[0] >= 1, "no reading fell inside a pair's wait: nothing about it was checked")

        box = s.box("Result", timeout=10)
        agree(reader.cards(), g.screen(pics), "with the Result box open", offered=False)
        n, text = play.read_result(s, box)
        check(n == p.tries, "the Result box says %d tries, the reader made %d" % (n, p.tries))
        heard_box(reader, "Result", "You made it with %d tries!" % p.tries)
        log("a whole game through accessibility: %r, %d readings during waits" % (text, held[0]))
        play.close_box(s, box)
        reader.close()
        play.end_game(s, g)
        play.check_nothing_left(s, g)


def heard_box(reader, title, text):
    """A reader is alerted to the box once, and finds its text in it."""
    ev = reader.wait_events(lambda evs: any(k == "alert" for k, _, _ in evs), "an alert for the %r box" % title)
    got, kids = reader.box()
    check(got == title, "the reader's box is called %r, not %r" % (got, title))
    # (Windows calls the text's control static text; Wine calls every control a client.)
    check(any(name == text and role in (ROLE_STATICTEXT, ROLE_CLIENT) for role, name in kids),
          "the %r box holds %r, not %r" % (title, kids, text))
    # By now a second alert, which would come straight after the first, has come too.
    alerts = [w for k, _, w in ev + reader.events() if k == "alert"]
    check(alerts == [title], "alerts told with the %r box open: %r" % (title, alerts))


def case_told(args):
    """What a Windows screen reader is told as a keyboard player plays: the focus on card 1
    from the start, each move, and each card's new words, read as each WinEvent comes. Tries
    are made until a match and a turn-back were both told."""
    pics = board.Pictures(args.src, cues=True)
    with Session(args, name="msaa-told") as s:
        g = play.fresh_game(s, pics)
        reader = Reader(s, args.probe)
        reader.ask("focus")
        check(reader._line() == "1", "before any key the reader's focus is not on card 1")
        reader.ask("action 1")
        action = reader._line()
        check(action == "Press\tSpace", "a card's action and its key are told as %r" % action)
        check(g.screen(pics).focus is None, "a focus cue shows before any key")
        s.activate(g.win)
        reader.events()
        focus, known, matched = 1, {}, set()
        seen = {"match": 0, "back": 0}

        def move(to):
            nonlocal focus
            while focus != to:
                (fr, fc), (tr, tc) = divmod(focus - 1, 6), divmod(to - 1, 6)
                if fr != tr:
                    key, nxt = ("Down", focus + 6) if tr > fr else ("Up", focus - 6)
                else:
                    key, nxt = ("Right", focus + 1) if tc > fc else ("Left", focus - 1)
                s.key(key)
                ev = reader.wait_events(lambda evs: ("focus", nxt) in [(k, c) for k, c, _ in evs],
                                        "focus told on card %d" % nxt)
                check([(k, c) for k, c, _ in ev if k == "focus"][-1] == ("focus", nxt),
                      "after %s to card %d: %r" % (key, nxt, ev))
                focus = nxt

        def turn(card):
            move(card)
            s.key("space")
            # (Wine hands a client the events of one moment in an order of its own: which
            # card is told first is the core's unit tests' to judge.)
            ev = reader.wait_events(lambda evs: any(k == "description" and c == card
                                                    for k, c, _ in evs),
                                    "card %d's new words told" % card)
            words = next(d for k, c, d in ev if k == "description" and c == card)
            m = re.fullmatch(r"(.+), (face up|matched)", words)
            check(m, "card %d turned and was told %r" % (card, words))
            known[card] = m.group(1)
            told_faces = {c for k, c, d in ev if k == "description" and d != "face down"}
            check(told_faces <= set(known), "faces told of cards never turned: %r" % ev)
            return ev

        while (seen["match"] < 1 or seen["back"] < 1) and len(matched) < board.CARDS - 2:
            pair = [c for c in known if c not in matched and
                    sum(1 for d in known if known[d] == known[c] and d not in matched) == 2]
            a = pair[0] if pair else next(c for c in range(1, board.CARDS + 1) if c not in known)
            turn(a)
            mates = [c for c in known if known[c] == known[a] and c != a and c not in matched]
            b = mates[0] if mates else next(c for c in range(1, board.CARDS + 1) if c not in known)
            ev = turn(b)
            if known[a] == known[b]:
                check(("description", a, known[a] + ", matched") in ev,
                      "the match of cards %d and %d: %r" % (a, b, ev))
                matched |= {a, b}
                seen["match"] += 1
                continue
            ev = reader.wait_events(lambda evs: sum(1 for k, _, d in evs
                                                    if k == "description" and d == "face down") == 2,
                                    "the turn-back of %d and %d told" % (a, b))
            check({c for k, c, d in ev if k == "description"} == {a, b},
                  "the turn-back of %d and %d: %r" % (a, b, ev))
            seen["back"] += 1
        log("told through WinEvents: %r" % seen)
        s.key("F1")
        box = s.box("About...")
        heard_box(reader, "About...", ABOUT)
        play.close_box(s, box)
        reader.close()
        play.end_game(s, g)


if __name__ == "__main__":
    harness.main({"whole_game": case_whole_game, "told": case_told}, __doc__, default_timeout=300,
                 options=lambda ap: ap.add_argument("--probe", required=True,
                                                    help="the accessibility client (.exe)"))
