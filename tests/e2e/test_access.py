"""A whole game played only through the accessibility tree, as a screen reader would: a
private session bus, the AT-SPI bus and registry started on it, the game with its
accessibility on. The reader finds the 24 cards, presses their actions, learns faces from
what each tells of its state and reads the Result box. Throughout, checked against the screen: a
face-down card never names a face, in the tree or in any event."""

import os
import re
import time

import board
import harness
from harness import Failure, Session, check, log, wait_for
import play

FACES = ["blowtorch", "wall clock", "smiling face", "bell", "snowflake", "sun", "umbrella",
         "computer", "books", "pen holder", "space shuttle", "toilet"]
DESCRIPTION = re.compile(r"(%s), (face up|matched)" % "|".join(FACES))
# A card's name: its place, led by its state where the state is in the name (built with Qt 6.8,
# whose reader, Orca 48, reads a name afresh but keeps a description or a label it has read).
CARD_NAME = re.compile(r"(?:(?P<state>.+), )?(?P<place>Card (?P<card>\d+), row \d, column \d)")


def stated(place):
    """A card's name with the given place (a pattern), led by its state or not."""
    return re.compile(r"(?:(?P<state>.+), )?(?P<place>%s)" % place)


def card_words(card, name=CARD_NAME):
    """(place, state) of a card as the tree tells them: the state is its description, or the
    start of its name, and then it has no description."""
    m = name.fullmatch(card.name or "")
    check(m, "a card is named %r" % card.name)
    if m.group("state") is None:
        return m.group("place"), card.description
    check(card.description == "", "%s is also described %r" % (card.name, card.description))
    return m.group("place"), m.group("state")


def place_of(name):
    """The place in a card's name; any other name as it is."""
    m = CARD_NAME.fullmatch(name or "")
    return m.group("place") if m else name

QT_GONE = re.compile(r'qt\.accessibility\.atspi: Could not find accessible on path: "/org/a11y/atspi/accessible/\d+"')


class Reader:
    """The screen reader's side: the tree, its events and the checks on them."""

    def __init__(self, s, g, pics):
        # libatspi finds its bus through the session bus of the environment it starts in.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = s.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = s.display
        import pyatspi
        from gi.repository import GLib
        self.at, self.ctx = pyatspi, GLib.MainContext.default()
        self.s, self.g, self.pics = s, g, pics
        self.events = []
        self.pressed = set()  # cards whose action we pressed: only they may name a face
        # Listening starts only once the game is in the tree. Qt's bridge asks the registry who
        # listens and then subscribes to news of new listeners: one registered between the two
        # is never told to it, and the game then sends none of those events. It subscribes
        # before it joins the tree, so from then on it hears of every listener.
        self.app = wait_for(self._find_app, 20, "the game in the accessibility tree")
        for kind in ("object:property-change:accessible-description",
                     "object:property-change:accessible-name", "object:state-changed:sensitive",
                     "object:state-changed:focused"):
            pyatspi.Registry.registerEventListener(self._event, kind)
        self.cards = wait_for(self._find_cards, 10, "24 cards in the tree")

    def close(self):
        self.at.Registry.deregisterEventListener(self._event)

    def _event(self, e):
        # What a reader says on the event: the source's words as they are when it comes.
        try:
            name = e.source.name
            text = e.any_data if isinstance(e.any_data, str) else e.source.description
        except Exception:  # a source gone by now says nothing about the cards
            return
        self.events.append((e.type, name, text, e.detail1))

    def pump(self):
        while self.ctx.iteration(False):
            pass

    def _find_app(self):
        for a in self.at.Registry.getDesktop(0):
            if a is not None and a.name == self.s.title:
                return a
        return None

    def _find_cards(self):
        buttons = self.at.findAllDescendants(
            self.app, lambda a: a.getRole() == self.at.ROLE_PUSH_BUTTON and CARD_NAME.fullmatch(a.name))
        return buttons if len(buttons) == board.CARDS else None

    # -- reading --

    def label(self, card):
        """The text of the card's label, or None: built with Qt before 6.8 a card has one, for
        the reader of that age (Orca 43) says a label before the name, and the state first."""
        a = self.cards[card - 1]
        label = next((r.getTarget(0) for r in a.getRelationSet()
                      if r.getRelationType() == self.at.RELATION_LABELLED_BY), None)
        if label is None:
            return None
        text = label.queryText()
        return text.getText(0, text.characterCount)

    def read(self, card):
        a = self.cards[card - 1]
        return card_words(a)[1], a.getState().contains(self.at.STATE_SENSITIVE)

    def board(self):
        """Every card's (description, sensitive), checked against the screen taken before and
        after; events checked as they come."""
        # A box going away leaves its pixels until the game repaints.
        for _ in range(50):
            before = self.g.screen(self.pics)
            told = {i: self.read(i) for i in range(1, board.CARDS + 1)}
            labels = {i: self.label(i) for i in range(1, board.CARDS + 1)}
            after = self.g.screen(self.pics)
            if before.cards == after.cards and not after.well_formed():
                break
            time.sleep(0.05)
        else:
            raise Failure("the screen never held still for a reading of the tree: %s"
                          % after.describe())
        for i, (desc, _) in told.items():
            check(labels[i] in (None, desc), "card %d is described %r but labelled %r" % (i, desc, labels[i]))
            f = after.face(i)
            if f:
                m = DESCRIPTION.fullmatch(desc)
                check(m and m.group(1) == FACES[f - 1],
                      "card %d shows face %d (%s) but is described %r" % (i, f, FACES[f - 1], desc))
                check((m.group(2) == "matched") == bool(after.sunken[i]),
                      "card %d is described %r, sunken on screen: %s" % (i, desc, after.sunken[i]))
            else:
                check(desc == "face down", "face-down card %d is described %r" % (i, desc))
        self.check_events()
        return told

    def check_events(self):
        self.pump()
        for kind, name, text, _ in self.events:
            m = CARD_NAME.fullmatch(name or "")
            if m and any(f in text or f in name for f in FACES):
                card = int(m.group("card"))
                check(card in self.pressed, "event %s for card %d, never pressed, says %r, %r"
                      % (kind, card, name, text))
            check(m or not any(f in (name or "") for f in FACES), "a name tells a face: %r" % name)

    def wait_card(self, card, pred, what, timeout=10):
        def probe():
            desc, sens = self.read(card)
            return (desc, sens) if pred(desc, sens) else None
        return wait_for(probe, timeout, "card %d %s" % (card, what))

    def press(self, card):
        self.pressed.add(card)
        action = self.cards[card - 1].queryAction()
        check(action.getName(0).lower() == "press", "card %d's action is %r"
              % (card, action.getName(0)))
        action.doAction(0)

    # -- boxes --

    def box(self, title, timeout=10):
        def find():
            for w in self.app:
                if w is not None and w.name == title:
                    return w
            return None
        return wait_for(find, timeout, "the %r box in the tree" % title)

    def box_text(self, box):
        labels = self.at.findAllDescendants(box, lambda a: a.getRole() == self.at.ROLE_LABEL and a.name)
        return [a.name for a in labels]

    def press_ok(self, box):
        ok = self.at.findDescendant(box, lambda a: a.getRole() == self.at.ROLE_PUSH_BUTTON)
        check(ok is not None and ok.name.replace("&", "") == "OK", "no OK button in %r" % box.name)
        ok.queryAction().doAction(0)


def case_reader_game(args):
    pics = board.Pictures(args.src, cues=True)
    with Session(args, name="access", a11y=True) as s:
        g = play.fresh_game(s, pics)
        r = Reader(s, g, pics)
        try:
            play_through_tree(s, g, r)
        finally:
            r.close()
        play.end_game(s, g)
        # Qt 6.8's bridge says so when a reader asks after an object that has gone (a closed
        # box's button): the reader's race, told by Qt, not the game's word.
        said = [l for l in g.stderr().splitlines()
                if not QT_GONE.fullmatch(l)]
        check(not said, "the game printed on stderr: %r" % said)


def play_through_tree(s, g, r):
    # The board's children are the cards in order: push buttons named by number and place.
    board_node = r.cards[0].parent
    check(board_node.childCount == board.CARDS, "the board has %d children" % board_node.childCount)
    for i in range(1, board.CARDS + 1):
        c = board_node.getChildAtIndex(i - 1)
        check(c.getRole() == r.at.ROLE_PUSH_BUTTON and
              place_of(c.name) == "Card %d, row %d, column %d" % (i, (i - 1) // 6 + 1, (i - 1) % 6 + 1),
              "child %d is a %s named %r" % (i, c.getRoleName(), c.name))
    told = r.board()
    check(all(sens for _, sens in told.values()), "a card is unavailable at the start")

    # Keyboard cues on: the focus is told as it moves. A busy machine may bring the reader's
    # listening to the game's bridge only after the first keys: then the moves are made again.
    want = ["Card 2, row 1, column 2", "Card 1, row 1, column 1"]
    for attempt in range(1, 4):
        s.activate(g.win)
        s.key("Right")
        wait_for(lambda: r.cards[1].getState().contains(r.at.STATE_FOCUSED), 10, "card 2 focused")
        s.key("Home")
        wait_for(lambda: r.cards[0].getState().contains(r.at.STATE_FOCUSED), 10, "card 1 focused")
        # The events may come a little after the state they tell of.
        end = time.monotonic() + 5
        while True:
            r.pump()
            focused = [place_of(n) for kind, n, _, d in r.events if kind.endswith("focused") and d == 1]
            if focused[-2:] == want or time.monotonic() > end:
                break
            time.sleep(0.02)
        if focused or attempt == 3:
            break
        log("no focus events after moving, try %d" % attempt)
    check(focused[-2:] == want, "focus events: %r" % focused)

    known, matched, tries, mismatches, waits_read = {}, set(), 0, 0, 0

    def turn(card):
        check(r.read(card)[1], "face-down card %d is unavailable" % card)
        r.press(card)
        desc, _ = r.wait_card(card, lambda d, _s: d != "face down", "to turn")
        m = DESCRIPTION.fullmatch(desc)
        check(m, "card %d turned and is described %r" % (card, desc))
        known[card] = m.group(1)
        return m.group(1)

    while len(matched) < board.CARDS:
        open_cards = [c for c in range(1, board.CARDS + 1) if c not in matched]
        by_face = {}
        for c in open_cards:
            if c in known:
                by_face.setdefault(known[c], []).append(c)
        pair = next((cs for cs in by_face.values() if len(cs) == 2), None)
        first = pair[0] if pair else next(c for c in open_cards if c not in known)
        face = turn(first)
        check(not r.read(first)[1], "the first card %d is still available" % first)
        r.board()
        mates = [c for c in open_cards if c != first and known.get(c) == face]
        second = mates[0] if mates else next(c for c in open_cards if c not in known)
        last = len(matched) + 2 == board.CARDS
        turn(second)
        tries += 1
        if known[first] == known[second]:
            for c in (first, second):
                r.wait_card(c, lambda d, sens: d.endswith(", matched") and not sens, "to be matched")
            matched |= {first, second}
            if last:
                break
            r.board()
            # A matched card's press is refused.
            r.press(first)
            time.sleep(0.2)
            check(r.read(first) == (known[first] + ", matched", False), "a matched card turned")
            continue
        mismatches += 1
        told = r.board()
        if all(d != "face down" for d, _ in (told[first], told[second])):
            waits_read += 1
            check(not any(sens for _, sens in told.values()),
                  "cards available while a pair shows: %r" % [c for c, (_, x) in told.items() if x])
        for c in (first, second):
            r.wait_card(c, lambda d, sens: d == "face down" and sens, "to be face down again")
        r.board()
    log("game through the tree: %d tries, %d mismatches" % (tries, mismatches))
    check(mismatches >= 1, "no mismatch happened: nothing about turning back was checked")
    check(waits_read >= 1, "the tree was never read while a mismatched pair showed")

    box = r.box("Result")
    texts = r.box_text(box)
    check("You made it with %d tries!" % tries in texts, "the Result box reads %r" % texts)
    r.press_ok(box)
    wait_for(lambda: not s.boxes(), 10, "the Result box to close")
    told = r.board()
    check(all(d.endswith(", matched") and not sens for d, sens in told.values()),
          "after the game: %r" % told)

    s.activate(g.win)
    s.key("F1")
    box = r.box("About...")
    texts = r.box_text(box)
    want = "Kavelo 2.0 is made by TORVEL.\n\n/ The Kavelo project - [kavelo@example.org]."
    check(want in texts, "the About box reads %r" % texts)
    r.pump()
    since = len(r.events)
    r.press_ok(box)
    wait_for(lambda: not s.boxes(), 10, "the About box to close")

    # Back on the board, the reader hears the card the focus rests on.
    def last_focus():
        r.pump()
        got = [place_of(n) for kind, n, _, d in r.events[since:] if kind.endswith("focused") and d == 1]
        return got and got[-1] == "Card 1, row 1, column 1"
    wait_for(last_focus, 10, "focus told on card 1 after the box")
    r.check_events()
    # A change of state comes as a change of description, or of name where the name holds it.
    said = [d for kind, _, d, _ in r.events if kind.endswith("accessible-description")]
    said += [m.group("state") for kind, _, d, _ in r.events
             if kind.endswith("accessible-name") and (m := CARD_NAME.fullmatch(d)) and m.group("state")]
    check(any(d.endswith(", face up") for d in said) and any(d.endswith(", matched") for d in said)
          and "face down" in said, "state changes heard: %r" % said[:20])


if __name__ == "__main__":
    harness.main({"reader_game": case_reader_game}, __doc__, default_timeout=300)
