"""The game in the player's language, chosen from the environment the desktop gives it.

A whole game under a German and under a Russian locale, each to the Result box, read through
the accessibility tree (menus, cards, the boxes and their button) and by OCR of the boxes;
shorter runs show which language LANGUAGE, LC_ALL and LANG pick, and that the C locale
keeps every English text as it was. Under Wine (--wine) the Windows build is judged by OCR
alone: its menus and its Result box in German."""

import difflib
import os
import re
import time

import board
import harness
from harness import Failure, Session, check, log, wait_for
import play
import test_access


def po_entries(src, language):
    """msgid -> msgstr (a list of forms for plural entries) of po/<language>.po."""
    entries, cur, key = {}, {}, None

    def unquote(s):
        s = s.strip()[1:-1]
        return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), s)

    def flush():
        if "msgid" in cur and cur["msgid"]:
            forms = [cur[k] for k in sorted(k for k in cur if k.startswith("msgstr["))]
            entries[cur["msgid"]] = forms or cur.get("msgstr", "")
        cur.clear()

    with open(os.path.join(src, "po", language + ".po"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#") or not line.strip():
                continue
            m = re.match(r'(msgid_plural|msgid|msgstr(?:\[\d\])?) (".*")$', line)
            if m:
                if m.group(1) == "msgid":
                    flush()
                key = m.group(1)
                cur[key] = unquote(m.group(2))
            elif line.startswith('"'):
                cur[key] += unquote(line)
    flush()
    return entries


FACES = ["blowtorch", "wall clock", "smiling face", "bell", "snowflake", "sun", "umbrella",
         "computer", "books", "pen holder", "space shuttle", "toilet"]


def russian_tries(n):
    if n % 10 == 1 and n % 100 != 11:
        return "Получилось за %d попытку!" % n
    if 2 <= n % 10 <= 4 and not 12 <= n % 100 <= 14:
        return "Получилось за %d попытки!" % n
    return "Получилось за %d попыток!" % n


# What each language must read: written out here, apart from the catalogues, for the words
# that prove the language; the face names and the About text come from the catalogue.
LANGUAGES = {
    "en": dict(menus=["File", "Help"], file=["New game!", "Quit\tAlt+F4"], title="Result",
               result=lambda n: "You made it with %d tries!" % n, about="About...",
               card="Card %d, row %d, column %d", down="face down", matched="%s, matched",
               ocr="eng"),
    "de": dict(menus=["Datei", "Hilfe"], file=["Neues Spiel!", "Beenden\tAlt+F4"],
               title="Ergebnis", result=lambda n: "Du hast es mit %d Versuchen geschafft!" % n,
               about="Über...", card="Karte %d, Zeile %d, Spalte %d", down="verdeckt",
               matched="%s, Paar gefunden", ocr="deu", new_game_key="Strg+N"),
    "ru": dict(menus=["Файл", "Справка"], file=["Новая игра!", "Выход\tAlt+F4"],
               title="Результат", result=russian_tries, about="О программе...",
               card="Карта %d, ряд %d, столбец %d", down="рубашкой вверх",
               matched="%s, пара найдена", ocr="rus+eng"),
    "pl": dict(menus=["Plik", "Pomoc"], file=["Nowa gra!", "Zakończ\tAlt+F4"], title="Wynik",
               about="O programie...", card="Karta %d, wiersz %d, kolumna %d", down="zakryta"),
}


class Tree:
    """The game as a screen reader finds it on the AT-SPI bus."""

    def __init__(self, s):
        self.s = s
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = s.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = s.display
        import pyatspi
        self.at = pyatspi
        self.app = wait_for(self._find_app, 20, "the game in the accessibility tree")
        self.cards = wait_for(self._find_cards, 10, "24 cards in the tree")

    # By role, not by role name: AT-SPI 2.56 (Debian 13) calls a push button "button".
    def _find_cards(self):
        buttons = self.at.findAllDescendants(self.app, lambda a: a.getRole() == self.at.ROLE_PUSH_BUTTON)
        return buttons if len(buttons) == board.CARDS else None

    def menus(self):
        """The menu bar's titles, and the File menu's items with their key hints."""
        bar = self.at.findDescendant(self.app, lambda a: a.getRole() == self.at.ROLE_MENU_BAR)
        check(bar is not None, "no menu bar in the tree")
        titles = [bar.getChildAtIndex(i) for i in range(bar.childCount)]
        # Each title holds its drop-down, which holds the items.
        file_menu = titles[0].getChildAtIndex(0) if titles and titles[0].childCount else None
        check(file_menu is not None, "the File title holds no menu")
        items = []
        for i in range(file_menu.childCount):
            c = file_menu.getChildAtIndex(i)
            if c.getRole() == self.at.ROLE_MENU_ITEM and c.name:
                try:
                    keys = c.queryAction().getKeyBinding(0)
                except NotImplementedError:
                    keys = ""
                items.append((c.name, keys))
        return [t.name for t in titles], items

    # Found as the screen reader's test finds them: the application by its title, a box by its.
    _find_app = test_access.Reader._find_app
    box = test_access.Reader.box

    def box_parts(self, box):
        labels = self.at.findAllDescendants(box, lambda a: a.getRole() == self.at.ROLE_LABEL and a.name)
        button = self.at.findDescendant(box, lambda a: a.getRole() == self.at.ROLE_PUSH_BUTTON)
        return [a.name for a in labels], button.name if button else None


def strip_keys(text):
    return text.replace("&", "")


def start(s, pics, env):
    g = s.start_game(extra_env=env)
    g.wait_window()
    g.wait_screen(pics, lambda r: not r.well_formed() and not r.face_up(), 10, "the card backs")
    return g


def read_box_ocr(s, win, lang, want):
    """The box's lines by OCR in the language's script, the best of several readings, and
    how close the best came to the wanted lines."""
    x, y, w, h = wait_for(lambda: s.x.geometry(win), 5, "the box geometry")
    img = s.x.grab(x, y, w, h)
    best, best_ratio = None, -1
    for scale, smooth in harness.OCR_VARIANTS[:4]:
        words = s.ocr(img, scale=scale, smooth=smooth, lang=lang)
        words = [wd for wd in words if wd[1] > 30 or len(wd[5]) > 3]
        texts = [ln[3] for ln in play.ocr_lines(words) if strip_keys(ln[3]) not in ("OK", "ОК")]
        ratio = difflib.SequenceMatcher(None, "\n".join(texts), "\n".join(want)).ratio()
        if ratio > best_ratio:
            best, best_ratio = texts, ratio
        if texts == want:
            break
    return best, best_ratio


def screenshot(s, g, name):
    """The window with its open menu or box, kept for looking at by eye."""
    out = os.environ.get("KAVELO_E2E_ARTIFACTS")
    if not out:
        return
    os.makedirs(out, exist_ok=True)
    img = s.x.grab(0, 0, *s.x.geometry(s.x.root)[2:])
    with open(os.path.join(out, "languages-%s.ppm" % name), "wb") as f:
        f.write(img.to_ppm())


def check_menus(s, g, t, words, name):
    """The menus as the tree tells them, read with the File menu open; both menus are
    kept as pictures for the eye."""
    mx, my, mw, mh = g.menubar
    s.click(mx + 12, my + mh // 2)
    _, px, py, pw, ph = play.popup(s, g)
    if "new_game_key" in words:
        # Qt's own catalogue names the keys of the shortcut hints in the player's language.
        # The drop-down may be mapped a moment before it is drawn: read until it says it.
        seen = []

        def hint():
            img = s.x.grab(px, py, pw, ph)
            for sc, sm in harness.OCR_VARIANTS[:3]:
                seen.append(" ".join(w[5] for w in s.ocr(img, scale=sc, smooth=sm, lang=words["ocr"])))
                if words["new_game_key"] in seen[-1]:
                    return True
            return None
        try:
            wait_for(hint, 10, "the key hint %r" % words["new_game_key"], interval=0.2)
        except Failure:
            raise Failure("the File menu reads %r" % seen[-6:])
    titles, items = wait_for(lambda: (lambda r: r if r[1] else None)(t.menus()), 5,
                             "the File menu's items in the tree")
    log("menus: %r, File: %r" % (titles, items))
    check(titles == words["menus"], "menu bar reads %r, want %r" % (titles, words["menus"]))
    names = [n for n, _ in items]
    check(names == words["file"], "File menu reads %r, want %r" % (names, words["file"]))
    screenshot(s, g, name + "-file")
    s.key("Right")
    time.sleep(0.4)
    screenshot(s, g, name + "-help")
    s.key("Escape", "Escape")
    wait_for(lambda: play.no_popup_fast(s, g), 5, "the menu to close")


def case_language_game(language, env):
    def run(args):
        words = LANGUAGES[language]
        catalogue = po_entries(args.src, language)
        faces = [catalogue[f] for f in FACES]
        pics = board.Pictures(args.src)
        with Session(args, name="lang-" + language, a11y=True) as s:
            g = start(s, pics, env)
            t = Tree(s)
            check_menus(s, g, t, words, language)
            for i in (1, 7, 24):
                c = t.cards[i - 1]
                want = words["card"] % (i, (i - 1) // 6 + 1, (i - 1) % 6 + 1)
                told = test_access.card_words(c, test_access.stated(re.escape(want)))
                check(told == (want, words["down"]), "card %d tells %r; want %r" % (i, told, (want, words["down"])))
            p = play.Player(g, pics)
            p.result_title = words["title"]
            p.play(check_no_box=False)
            win = s.box(words["title"], timeout=15)
            box = t.box(words["title"])
            texts, button = t.box_parts(box)
            want = words["result"](p.tries)
            check(texts == [want], "the Result box reads %r, want %r" % (texts, [want]))
            check(button and strip_keys(button) in ("OK", "ОК"), "the box's button is %r" % button)
            lines, ratio = read_box_ocr(s, win, words["ocr"], [want])
            log("OCR of the Result box: %r (%.2f alike)" % (lines, ratio))
            check(ratio >= 0.85 and str(p.tries) in " ".join(lines),
                  "the Result box reads %r on screen, want %r" % (lines, want))
            screenshot(s, g, language + "-result")
            play.close_box(s, win)
            for c in range(1, board.CARDS + 1):
                place = words["card"] % (c, (c - 1) // 6 + 1, (c - 1) % 6 + 1)
                d = test_access.card_words(t.cards[c - 1], test_access.stated(re.escape(place)))[1]
                check(d == words["matched"] % faces[p.known[c] - 1],
                      "card %d (face %d) is described %r" % (c, p.known[c], d))
            s.activate(g.win)
            s.key("F1")
            win = s.box(words["about"])
            about = t.box(words["about"])
            texts, _ = t.box_parts(about)
            want_about = [catalogue["%1 is made by TORVEL."].replace("%1", s.title) + "\n\n/ " +
                          catalogue["The Kavelo project"] + " - [kavelo@example.org]."]
            check(texts == want_about, "the About box reads %r, want %r" % (texts, want_about))
            lines, ratio = read_box_ocr(s, win, words["ocr"], want_about[0].split("\n\n"))
            log("OCR of the About box: %r (%.2f alike)" % (lines, ratio))
            check(ratio >= 0.85, "the About box reads %r on screen" % lines)
            screenshot(s, g, language + "-about")
            play.close_box(s, win)
            play.end_game(s, g)
            check(g.stderr() == "", "the game printed on stderr: %r" % g.stderr())
    return run


def case_choice(language, env):
    """Which language the environment picks: menus, a card and the About title."""
    def run(args):
        words = LANGUAGES[language]
        pics = board.Pictures(args.src)
        with Session(args, name="choice-" + language, a11y=True) as s:
            g = start(s, pics, env)
            t = Tree(s)
            check_menus(s, g, t, words, "choice-" + language)
            c = t.cards[6]
            want = words["card"] % (7, 2, 1)
            told = test_access.card_words(c, test_access.stated(re.escape(want)))
            check(told == (want, words["down"]), "with %r card 7 tells %r" % (env, told))
            s.activate(g.win)
            s.key("F1")
            win = s.box(words["about"])
            if language == "en":
                texts, button = t.box_parts(t.box(words["about"]))
                check(texts == ["Kavelo 2.0 is made by TORVEL.\n\n/ The Kavelo project - "
                                "[kavelo@example.org]."], "the About box reads %r" % texts)
                check(strip_keys(button) == "OK", "the box's button is %r" % button)
            play.close_box(s, win)
            play.end_game(s, g)
    return run


def case_wine_german(args):
    """The Windows build under Wine with a German user locale: menus and Result by OCR."""
    pics = board.Pictures(args.src)
    env = {"LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"}
    words = LANGUAGES["de"]
    with Session(args, name="lang-wine-de") as s:
        g = start(s, pics, env)
        mx, my, mw, mh = g.menubar
        img = s.x.grab(mx, my, mw, mh)
        seen = []
        for scale, smooth in harness.OCR_VARIANTS:
            titles = [w[5] for w in s.ocr(img, scale=scale, psm=7, smooth=smooth, lang="deu")]
            seen.append(titles)
            if titles == words["menus"]:
                break
        check(titles == words["menus"], "the menu bar reads %r" % seen)
        p = play.Player(g, pics)
        p.result_title = words["title"]
        p.play(check_no_box=False)
        win = s.box(words["title"], timeout=20)
        want = words["result"](p.tries)
        lines, ratio = read_box_ocr(s, win, "deu", [want])
        log("OCR of the Result box: %r (%.2f alike)" % (lines, ratio))
        check(lines == [want], "the Result box reads %r, want %r" % (lines, want))
        screenshot(s, g, "wine-de-result")
        play.close_box(s, win)
        play.end_game(s, g)


CASES = {
    "german_game": case_language_game("de", {"LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8"}),
    "russian_game": case_language_game("ru", {"LC_ALL": "", "LANG": "ru_RU.UTF-8"}),
    "polish_first": case_choice("pl", {"LANGUAGE": "pl:de", "LC_ALL": "", "LANG": "pl_PL.UTF-8"}),
    "unknown_then_german": case_choice("de", {"LANGUAGE": "xx:de", "LC_ALL": "", "LANG": "pl_PL.UTF-8"}),
    "c_is_english": case_choice("en", {"LANGUAGE": "de:ru", "LC_ALL": "", "LANG": "C"}),
    "wine_german": case_wine_german,
}

if __name__ == "__main__":
    harness.main(CASES, __doc__, default_timeout=600)
