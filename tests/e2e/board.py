"""What the client area must look like, built from the picture sources the game embeds, and
readings of the real screen against it."""

import os

CLIENT_W, CLIENT_H = 265, 185
CARDS, FACES, CARD = 24, 12, 32
BACK = "question"

LEGEND = {
    "k": (0, 0, 0), "m": (128, 0, 0), "g": (0, 128, 0), "o": (128, 128, 0), "n": (0, 0, 128),
    "p": (128, 0, 128), "t": (0, 128, 128), "x": (128, 128, 128), "s": (192, 192, 192),
    "R": (255, 0, 0), "G": (0, 255, 0), "Y": (255, 255, 0), "B": (0, 0, 255),
    "M": (255, 0, 255), "C": (0, 255, 255), "W": (255, 255, 255),
}

# Qt's Fusion palette, which the game gets in the harness's plain X session.
FUSION_BUTTON, FUSION_LIGHT, FUSION_DARK = (239, 239, 239), (255, 255, 255), (159, 159, 159)


def card_pos(i):
    """Client pixel (left, top) of card i, 1..24."""
    return 16 + 40 * ((i - 1) % 6), 16 + 40 * ((i - 1) // 6)


def cue_ring(i):
    """The dots of the keyboard focus cue around card i: every other pixel, in the
    (x + y) even phase, of the ring three pixels outside the card."""
    L, T = card_pos(i)
    x0, y0, x1, y1 = L - 3, T - 3, L + CARD + 2, T + CARD + 2
    ring = [(x, y) for x in range(x0, x1 + 1) for y in (y0, y1)]
    ring += [(x, y) for y in range(y0 + 1, y1) for x in (x0, x1)]
    return [(x, y) for x, y in ring if (x + y) % 2 == 0]


CUE = (0, 0, 0)


def face_name(n):
    return "face%02d" % n


def load_picture(path):
    """The 32x32 grid: rows of colours, None where transparent."""
    with open(path) as f:
        lines = [ln.rstrip("\n") for ln in f]
    while lines and lines[0].startswith("#"):
        lines.pop(0)
    grid = lines[:CARD]
    if len(grid) != CARD or any(len(r) != CARD for r in grid):
        raise ValueError("%s: no 32x32 grid" % path)
    return [[None if c == "." else LEGEND[c] for c in row] for row in grid]


def render(grid, bg):
    out = bytearray()
    for row in grid:
        for c in row:
            out += bytes(c or bg)
    return bytes(out)


class Palette:
    def __init__(self, button, light, dark):
        self.button, self.light, self.dark = tuple(button), tuple(light), tuple(dark)

    def __repr__(self):
        return "Palette(button=%s, light=%s, dark=%s)" % (self.button, self.light, self.dark)


def palette_from(img):
    """The three colours at spots where the client area's frame and background must be, at
    the top right, where no drop-down menu reaches."""
    return Palette(img.px(CLIENT_W - 6, 5), img.px(CLIENT_W - 3, 1), img.px(CLIENT_W - 2, 1))


class Pictures:
    """The card back and the twelve faces as the game must show them on a background."""

    def __init__(self, src, cues=False):
        # Only tests that press board keys may see a focus cue; anywhere else it is a fault.
        self.cues = cues
        d = os.path.join(src, "assets", "pictures")
        self.grids = {BACK: load_picture(os.path.join(d, BACK + ".txt"))}
        for n in range(1, FACES + 1):
            self.grids[face_name(n)] = load_picture(os.path.join(d, face_name(n) + ".txt"))
        self._by_bg = {}

    def rendered(self, bg):
        """name -> bytes and bytes -> name for this background."""
        if bg not in self._by_bg:
            fwd = {n: render(g, bg) for n, g in self.grids.items()}
            rev = {}
            for n, b in fwd.items():
                rev.setdefault(b, n)
            if len(rev) != len(fwd):
                raise ValueError("two pictures look the same on this background")
            self._by_bg[bg] = (fwd, rev)
        return self._by_bg[bg]

    def model(self, pal, cards, sunken, focus=None):
        """The whole client area as it must be: cards[i] names card i's picture (1-based),
        with the focus cue around card `focus` if given."""
        W, H = CLIENT_W, CLIENT_H
        img = bytearray(bytes(pal.button) * (W * H))

        def put(x, y, c):
            o = (y * W + x) * 3
            img[o:o + 3] = bytes(c)

        def hline(y, x0, x1, c):
            img[(y * W + x0) * 3:(y * W + x1 + 1) * 3] = bytes(c) * (x1 - x0 + 1)

        def vline(x, y0, y1, c):
            for y in range(y0, y1 + 1):
                put(x, y, c)
        hline(1, 1, W - 3, pal.light)
        vline(1, 1, H - 3, pal.light)
        vline(W - 2, 1, H - 2, pal.dark)
        hline(H - 2, 1, W - 2, pal.dark)
        hline(0, 0, W - 1, (0, 0, 0))
        hline(H - 1, 0, W - 1, (0, 0, 0))
        vline(0, 0, H - 1, (0, 0, 0))
        vline(W - 1, 0, H - 1, (0, 0, 0))
        fwd, _ = self.rendered(pal.button)
        for i in range(1, CARDS + 1):
            L, T = card_pos(i)
            a, b = (pal.dark, pal.light) if sunken[i] else (pal.light, pal.dark)
            hline(T - 1, L - 1, L + 31, a)
            vline(L - 1, T - 1, T + 31, a)
            hline(T + 32, L - 1, L + 32, b)
            vline(L + 32, T - 1, T + 32, b)
            pic = fwd.get(cards[i])
            if pic is not None:
                for r in range(CARD):
                    o = ((T + r) * W + L) * 3
                    img[o:o + CARD * 3] = pic[r * CARD * 3:(r + 1) * CARD * 3]
        if focus:
            for x, y in cue_ring(focus):
                put(x, y, CUE)
        return bytes(img)

    def read(self, img, pal=None):
        """What the screen shows: each card's picture and frame, checked pixel by pixel."""
        pal = pal or palette_from(img)
        _, rev = self.rendered(pal.button)
        cards, sunken = [None] * (CARDS + 1), [False] * (CARDS + 1)
        for i in range(1, CARDS + 1):
            L, T = card_pos(i)
            cards[i] = rev.get(bytes(img.crop(L, T, CARD, CARD).rgb))
            sunken[i] = img.px(L - 1, T - 1) == pal.dark
        focus = None
        if self.cues:
            focus = next((i for i in range(1, CARDS + 1)
                          if all(img.px(x, y) == CUE for x, y in cue_ring(i))), None)
        model = self.model(pal, cards, sunken, focus)
        return Screen(img, pal, cards, sunken, model, focus)


class Screen:
    def __init__(self, img, pal, cards, sunken, model, focus=None):
        self.img, self.pal, self.cards, self.sunken = img, pal, cards, sunken
        self.focus = focus  # the card the keyboard cue surrounds, if cues are looked for
        self.exact = bytes(img.rgb) == model
        self._model = model

    def diffs(self, limit=12):
        out, W = [], CLIENT_W
        rgb = self.img.rgb
        for o in range(0, len(rgb), 3):
            if rgb[o:o + 3] != self._model[o:o + 3]:
                p = o // 3
                out.append(((p % W, p // W), tuple(rgb[o:o + 3]), tuple(self._model[o:o + 3])))
                if len(out) >= limit:
                    break
        return out

    def face(self, i):
        """Face number shown by card i, 0 for the back, None for anything else."""
        n = self.cards[i]
        if n == BACK:
            return 0
        if n and n.startswith("face"):
            return int(n[4:])
        return None

    def face_up(self):
        return [i for i in range(1, CARDS + 1) if self.face(i)]

    def unmatched_up(self):
        return [i for i in self.face_up() if not self.sunken[i]]

    def describe(self):
        rows = []
        for r in range(4):
            cells = []
            for c in range(6):
                i = r * 6 + c + 1
                f = self.face(i)
                cell = "??" if f is None else ("--" if f == 0 else "%02d" % f)
                cells.append(cell + ("*" if self.sunken[i] else " "))
            rows.append(" ".join(cells))
        s = " / ".join(rows)
        if self.focus:
            s += " [cue on %d]" % self.focus
        if not self.exact:
            s += " [pixels off the model: %s]" % self.diffs(5)
        return s

    def well_formed(self):
        """Every pixel as the model says; sunken cards show faces, in identical pairs."""
        problems = []
        p = self.pal
        if len({p.button, p.light, p.dark, (0, 0, 0)}) != 4:
            problems.append("background and frame colours not distinct: %r" % p)
        if not self.exact:
            problems.append("pixels off the model: %s" % self.diffs())
        for i in range(1, CARDS + 1):
            if self.face(i) is None:
                problems.append("card %d shows no known picture" % i)
            if self.sunken[i] and not self.face(i):
                problems.append("card %d is sunken but not face up" % i)
        matched = {}
        for i in range(1, CARDS + 1):
            if self.sunken[i] and self.face(i):
                matched.setdefault(self.face(i), []).append(i)
        for f, cs in matched.items():
            if len(cs) != 2:
                problems.append("face %d sunken on %d card(s) %s" % (f, len(cs), cs))
        return problems
