"""A whole game by ear: Orca, the screen reader Debian ships, on a private session and
AT-SPI bus, speaking through speech-dispatcher into a file. The player uses the keyboard
alone (arrows and Space, Return for the Result box) and learns every face only from what
Orca said. Each turn, match and turn-back must be spoken once, within the time limit, and
every card the focus lands on is heard state first. No utterance ever names the face of a
card that is face down at that moment."""

import re
import time

import board
import harness
from harness import Session, check, log, wait_for
import play
import speech
import test_access

FACES = ["blowtorch", "wall clock", "smiling face", "bell", "snowflake", "sun", "umbrella",
         "computer", "books", "pen holder", "space shuttle", "toilet"]
FACE_WORD = re.compile(r"\b(%s)\b" % "|".join(FACES))
# What Orca says as the focus lands on a card: its state, its place, its role (a "push button"
# to Orca 43, a "button" to Orca 48). Orca 48 also says it so when the card's state changes.
ROLE = r" (?:push )?button"
FOCUS = re.compile(r"(?P<state>.+?)[.,]? Card (?P<card>\d+), row (?P<row>\d), column (?P<col>\d)"
                   + ROLE + r"(?P<rest>.*)")
KEY_ECHO = "space"
RESULT_ALERT = "alert Result."
# What Orca says as the Result box comes: the box, its button (the box's words with it, or
# after it), or the words.
BOX_SAID = re.compile(r"alert Result\.|(?:.* )?OK%s\.?(?: .*)?|You made it with \d+ tries!" % ROLE)
# The About box's first line and what its last line says however Orca speaks its punctuation.
ABOUT = ("Kavelo 2.0 is made by TORVEL.", "Kavelo project")
QT_UNKNOWN_EVENT = re.compile(r'qt\.accessibility\.atspi: Subscription string not handled: "[\w:]+"')


def place(card):
    return (card - 1) // 6 + 1, (card - 1) % 6 + 1


def steps(a, b):
    """Arrow keys from card a to card b."""
    (ra, ca), (rb, cb) = place(a), place(b)
    return abs(ra - rb) + abs(ca - cb)


class Player:
    """Plays by keys and by ear, and checks every utterance it is owed."""

    def __init__(self, s, g, pics, ear, limit):
        self.s, self.g, self.pics, self.ear, self.limit = s, g, pics, ear, limit
        self.focus = 1
        self.known = {}        # card -> face, learned from speech only
        self.matched = set()
        self.up = None         # the first card of the try in progress, face up
        self.last_key = 0.0
        self.tries = 0
        self.accounted = set()  # utterances (time, words) that were owed and checked
        self.delays = {"focus": [], "turn": [], "match": [], "back": []}

    def state(self, card):
        """What the card shows now, in the game's words."""
        if card in self.matched:
            return "%s, matched" % self.known[card]
        if card == self.up:
            return "%s, face up" % self.known[card]
        return "face down"

    def press(self, key):
        t = time.time()
        self.s.key(key)
        return t

    def owed(self, since, pred, what, timeout=5):
        t, words = self.ear.wait_said(pred, timeout, what, since)
        self.accounted.add((t, words))
        return t, words

    # -- moving --

    def step(self, key, to):
        t = self.press(key)
        r, c = place(to)
        where = "Card %d, row %d, column %d" % (to, r, c)
        said_at, words = self.owed(t, lambda w: re.search(re.escape(where) + ROLE, w), "Orca to say %r" % where)
        m = FOCUS.fullmatch(words)
        check(m and int(m.group("card")) == to, "on card %d Orca said %r" % (to, words))
        # State first: what the card shows comes before where it is.
        check(m.group("state") == self.state(to),
              "on card %d Orca said %r, but it shows %r" % (to, words, self.state(to)))
        self.delays["focus"].append(said_at - t)
        self.focus = to

    def go(self, card):
        while self.focus != card:
            fr, fc = place(self.focus)
            tr, tc = place(card)
            if fr != tr:
                key, to = ("Down", self.focus + 6) if tr > fr else ("Up", self.focus - 6)
            else:
                key, to = ("Right", self.focus + 1) if tc > fc else ("Left", self.focus - 1)
            self.step(key, to)

    # -- turning --

    def turn(self, card):
        """Turns the focused card with Space; returns what Orca said of it, the key's time
        and the time it was said."""
        self.go(card)
        t = self.press("space")
        face_said = re.compile(r"(%s), (face up|matched)" % "|".join(FACES))
        last = self.up is not None and len(self.matched) + 2 == board.CARDS
        said_at, words = self.owed(t, lambda w: face_said.fullmatch(self.news(w, card) or "")
                                   or (last and BOX_SAID.fullmatch(w)), "the face of card %d spoken" % card)
        if last and BOX_SAID.fullmatch(words):
            # Orca 48 goes to the Result box, which comes with the last pair, before it would
            # say the card: the last card can only be the first one's mate, and the box says so.
            self.known[card] = self.known[self.up]
            return "matched", t, said_at
        m = face_said.fullmatch(self.news(words, card))
        self.known[card] = m.group(1)
        return m.group(2), t, said_at

    @staticmethod
    def news(words, card):
        """The state in what Orca said of a change to the focused card: the state alone (Orca 43),
        or the card said again whole (Orca 48); None for anything else."""
        m = FOCUS.fullmatch(words)
        if m:
            return m.group("state") if int(m.group("card")) == card else None
        return words

    def play_try(self):
        """One try, as a remembering player makes it: a known pair if there is one, else an
        unknown card and then its mate if known, else another unknown card."""
        first, second = self.next_pair()
        how, t1, at1 = self.turn(first)
        check(how == "face up", "the first card %d of a try was said %r" % (first, how))
        self.delays["turn"].append(at1 - t1)
        self.up = first
        self.only(t1, ["%s, face up" % self.known[first]], first)
        if second is None:
            face = self.known[first]
            mates = [c for c, f in self.known.items() if f == face and c != first]
            unknown = [c for c in range(1, board.CARDS + 1) if c not in self.known]
            second = mates[0] if mates else min(unknown, key=lambda c: steps(self.focus, c))

        how, t2, at2 = self.turn(second)
        self.tries += 1
        self.up = None
        self.last_key = t2
        if self.known[first] == self.known[second]:
            check(how == "matched", "cards %d and %d both %s, yet %d was said %r"
                  % (first, second, self.known[first], second, how))
            self.delays["match"].append(at2 - t2)
            self.matched |= {first, second}
            if len(self.matched) < board.CARDS:  # after the last pair the Result box speaks
                self.only(t2, ["%s, matched" % self.known[second]], second)
            return
        check(how == "face up", "card %d was said %r after %d showed %s"
              % (second, how, first, self.known[first]))
        self.delays["turn"].append(at2 - t2)
        turned = self.turned_back(first, second, not_before=t2 + 0.6)
        back_at, _ = self.owed(at2, lambda w: self.news(w, second) == "face down", "the turn-back spoken")
        # The pair shows for 600 ms: the turn-back is news only once it has happened.
        check(back_at - t2 >= 0.6, "the turn-back was spoken %.3f s after the key, before the"
              " pair could have turned back" % (back_at - t2))
        self.delays["back"].append(back_at - turned)
        self.only(t2, ["%s, face up" % self.known[second], "face down"], second)

    def turned_back(self, a, b, not_before, timeout=5):
        """When the screen turned cards a and b back, at the latest: the start of the last
        look that still showed a face (`not_before` if the first look found them down)."""
        since = not_before
        deadline = time.monotonic() + timeout
        while True:
            t = time.time()
            sc = self.g.screen(self.pics)
            if sc.face(a) == 0 and sc.face(b) == 0:
                return since
            check(time.monotonic() < deadline, "cards %d and %d never turned back: %s"
                  % (a, b, sc.describe()))
            since = max(t, not_before)

    def only(self, since, want, card, settle=0.25):
        """Between the key at `since` and now (after a short settling), Orca said exactly
        `want` of the game, once each, besides its echo of the key."""
        time.sleep(settle)
        got = [self.news(w, card) for _, w in self.ear.said(since) if w != KEY_ECHO]
        check(got == want, "after Space on card %d Orca said %r, want %r" % (card, got, want))

    def next_pair(self):
        open_cards = [c for c in range(1, board.CARDS + 1) if c not in self.matched]
        by_face = {}
        for c in open_cards:
            if c in self.known:
                by_face.setdefault(self.known[c], []).append(c)
        pair = next((cs for cs in by_face.values() if len(cs) == 2), None)
        if pair:
            return pair[0], pair[1]
        first = min((c for c in open_cards if c not in self.known),
                    key=lambda c: steps(self.focus, c))
        return first, None


def case_game_by_ear(args):
    pics = board.Pictures(args.src, cues=True)
    with Session(args, name="speech", a11y=True) as s:
        # Qt turns its accessibility on by itself when it finds a screen reader running.
        s.env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        ear = speech.Reader(s)
        start = time.time()
        try:
            g = play.fresh_game(s, pics)
            p = Player(s, g, pics, ear, args.limit)
            # When the window shows, the reader is on card 1 and says so, state first.
            _, words = p.owed(start, lambda w: re.search("Card 1, row 1, column 1" + ROLE, w),
                              "card 1 spoken when the window shows", 20)
            m = FOCUS.fullmatch(words)
            check(m and m.group("state") == "face down", "at the start Orca said %r" % words)
            # The dotted cue still waits for the first board key.
            check(g.screen(pics).focus is None, "a focus cue shows before any key")
            s.activate(g.win)

            while len(p.matched) < board.CARDS:
                p.play_try()
            log("game by ear: %d tries" % p.tries)

            # The Result box, as spoken, and closed by key.
            heard_box(p, "You made it with %d tries!" % p.tries, p.last_key)

            # Every face learned by ear is the face the screen shows.
            # (The box going away leaves its pixels until the game repaints.)
            sc = g.wait_screen(pics, lambda sc: all(sc.face(c) for c in range(1, board.CARDS + 1)),
                               10, "every card face up after the game")
            for c in range(1, board.CARDS + 1):
                shown = FACES[sc.face(c) - 1] if sc.face(c) else None
                check(shown == p.known[c], "card %d shows %s; Orca said %s" % (c, shown, p.known[c]))
            # Every utterance that named a face was owed by a turn or a move, and checked
            # against what that card showed at that moment.
            for t, w in ear.said(start):
                if FACE_WORD.search(w):
                    check((t, w) in p.accounted, "Orca said %r, which no turn or move owed" % w)
            # The About box is heard as the Result box is.
            heard_box(p, ABOUT[0], p.press("F1"), ABOUT[1])
            report(p)
            transcript(ear, start)
            for kind in ("turn", "match", "back"):
                slow = [d for d in p.delays[kind] if d > p.limit]
                check(not slow, "%s spoken later than %.2f s: %s"
                      % (kind, p.limit, ", ".join("%.3f" % d for d in slow)))
            play.end_game(s, g)
            # Qt's bridge says so when the reader is slow to answer for a key it passed on, when it
            # asks after an object that has gone (a closed box's), and (Qt 6.8) when the reader
            # listens for an event the bridge does not know: the reader's doing, told by Qt.
            # Anything else is the game's.
            said = [ln for ln in g.stderr().splitlines()
                    if not (ln.startswith("QSpiApplication::keyEventError") or test_access.QT_GONE.fullmatch(ln)
                            or QT_UNKNOWN_EVENT.fullmatch(ln))]
            check(not said, "the game printed on stderr: %r" % said[:10])
        except Exception:
            # What Orca said, and the screen, are all there is to tell a missed word from a missed key.
            transcript(ear, start, head=None)
            log("screen at the failure: %s" % s.snapshot("speech"))
            log("the accessibility bus: %s" % ear.keep_bus_log())
            raise


def heard_box(p, words, since, last=None):
    """Orca reads the box that the key at `since` opened: its words once, to the `last` of
    them, and its button; Return closes it."""
    p.owed(since, lambda w: words in w, "Orca to read the box's %r" % words, 10)
    # With the words and the button both said, Orca is through with the box: the words
    # can be counted, and a key no longer cuts them off.
    p.owed(since, lambda w: re.search(r"\bOK" + ROLE, w), "Orca on the box's OK button")
    if last:
        p.owed(since, lambda w: last in w, "Orca to read the box's %r" % last)
    p.s.key("Return")
    wait_for(lambda: not p.s.boxes(), 10, "the box to close")
    told = [w for _, w in p.ear.said(since) if words in w]
    check(len(told) == 1, "the box's words were said %d times: %r" % (len(told), told))


def report(p):
    for kind, ds in p.delays.items():
        if ds:
            ds = sorted(ds)
            log("%s: %d, median %.3f s, max %.3f s" % (kind, len(ds), ds[len(ds) // 2], ds[-1]))


def transcript(ear, start, head=30, tail=12):
    """What Orca said since `start`: its first `head` and last `tail` utterances, or all of it."""
    lines = ["%7.3f  %s" % (t - start, w) for t, w in ear.said(start)]
    if head is None or len(lines) <= head + tail:
        log("transcript (%d utterances):\n%s" % (len(lines), "\n".join(lines)))
    else:
        log("transcript (%d utterances):\n%s\n ...\n%s"
            % (len(lines), "\n".join(lines[:head]), "\n".join(lines[-tail:])))


def options(ap):
    ap.add_argument("--limit", type=float, default=0.5,
                    help="seconds from the key (or the end of the 600 ms show) to the words")


if __name__ == "__main__":
    harness.main({"game_by_ear": case_game_by_ear}, __doc__, default_timeout=300,
                 options=options)
