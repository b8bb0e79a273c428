"""The game in the desktop's colour schemes: light, Adwaita dark through Qt's GTK theme, and
Windows' High Contrast Black and White under Wine. The keyboard's focus cue is measured from
screenshots taken before and after the first arrow key: it must stand at least 3:1 against
what it covered (WCAG 2's non-text contrast), and nothing else may change. The menu bar and
the About box follow the scheme. A scheme switched while the game runs (the GTK theme through
XSETTINGS, the colour scheme through the desktop portal) is followed where Qt follows it, the cue
at its next paint; Windows' apps theme switched under Wine turns the title bar. Under Wine, the title bar is asked to go dark when Windows' apps are set
dark."""

import collections
import os
import signal
import subprocess
import sys
import time

import board
import harness
from harness import Session, check, log
import play
import servers

MIN_CONTRAST = 3.0
FOCUS_AFTER_RIGHT = 2  # the focus starts on card 1


def luminance(rgb):
    def lin(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


def dominant(img):
    return collections.Counter(tuple(img.rgb[o:o + 3]) for o in range(0, len(img.rgb), 3)).most_common(1)[0][0]


def is_dark(rgb):
    # Darker than the mid-point where black and white stand equally against it.
    return luminance(rgb) < 0.179


def colours(**named):
    return {k: "%d %d %d" % v for k, v in named.items()}


# The system colours each Windows scheme sets in Control Panel\Colors.
HIGH_CONTRAST_BLACK = colours(
    ActiveTitle=(0, 0, 0), Background=(0, 0, 0), ButtonFace=(0, 0, 0), ButtonText=(255, 255, 255),
    GrayText=(166, 166, 166), Hilight=(142, 227, 240), HilightText=(38, 59, 80),
    HotTrackingColor=(117, 233, 252), InactiveTitle=(0, 0, 0), InactiveTitleText=(128, 128, 128),
    TitleText=(255, 255, 255), Window=(0, 0, 0), WindowText=(255, 255, 255), Scrollbar=(0, 0, 0),
    Menu=(0, 0, 0), WindowFrame=(255, 255, 255), MenuText=(255, 255, 255),
    ActiveBorder=(255, 255, 0), InactiveBorder=(0, 128, 0), AppWorkspace=(0, 0, 0),
    ButtonShadow=(0, 0, 0), ButtonHilight=(192, 192, 192), ButtonDkShadow=(255, 255, 255),
    ButtonLight=(255, 255, 255), InfoText=(255, 255, 255), InfoWindow=(0, 0, 0),
    ButtonAlternateFace=(192, 192, 192), GradientActiveTitle=(128, 0, 128),
    GradientInactiveTitle=(0, 128, 0), MenuHilight=(128, 0, 128), MenuBar=(0, 0, 0))
HIGH_CONTRAST_WHITE = colours(
    ActiveTitle=(255, 255, 255), Background=(255, 255, 255), ButtonFace=(255, 255, 255),
    ButtonText=(0, 0, 0), GrayText=(96, 0, 0), Hilight=(55, 0, 110), HilightText=(255, 255, 255),
    HotTrackingColor=(0, 0, 159), InactiveTitle=(255, 255, 255), InactiveTitleText=(96, 96, 96),
    TitleText=(0, 0, 0), Window=(255, 255, 255), WindowText=(0, 0, 0), Scrollbar=(255, 255, 255),
    Menu=(255, 255, 255), WindowFrame=(0, 0, 0), MenuText=(0, 0, 0), ActiveBorder=(128, 128, 128),
    InactiveBorder=(192, 192, 192), AppWorkspace=(255, 255, 255), ButtonShadow=(128, 128, 128),
    ButtonHilight=(0, 0, 0), ButtonDkShadow=(0, 0, 0), ButtonLight=(192, 192, 192),
    InfoText=(0, 0, 0), InfoWindow=(255, 255, 255), ButtonAlternateFace=(192, 192, 192),
    GradientActiveTitle=(255, 255, 255), GradientInactiveTitle=(255, 255, 255),
    MenuHilight=(55, 0, 110), MenuBar=(255, 255, 255))

PERSONALIZE = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"

# name: (Linux environment, Wine registry, whether the scheme is dark, the face it must give)
SCHEMES = {
    "light": ({}, {}, False, board.FUSION_BUTTON),
    "adwaita_dark": ({"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": "Adwaita:dark"}, {}, True, None),
    "high_contrast_black": ({}, {"Control Panel\\Colors": HIGH_CONTRAST_BLACK}, True, (0, 0, 0)),
    "high_contrast_white": ({}, {"Control Panel\\Colors": HIGH_CONTRAST_WHITE}, False, (255, 255, 255)),
}


def screenshot(s, label):
    """The whole screen as a PNG in the artifacts directory, taken as a person would."""
    d = os.environ.get("KAVELO_E2E_ARTIFACTS") or os.path.join("/tmp", "kavelo-e2e-artifacts")
    os.makedirs(d, exist_ok=True)
    path = os.path.join(d, "scheme-%s.png" % label)
    subprocess.run(["import", "-window", "root", path], env=s.env, check=True, capture_output=True,
                   timeout=60)
    return path


def settled(g, what):
    """The client area once two grabs half a second apart agree."""
    last = [None]

    def same():
        img = g.grab()
        ok = last[0] is not None and img.rgb == last[0].rgb
        last[0] = img
        return img if ok else None
    return harness.wait_for(same, 15, what, interval=0.5)


def cue_stands(s, g, before, name):
    """The first arrow key draws the cue and nothing else, at least 3:1 against what it covers."""
    s.activate(g.win)
    s.key("Right")
    harness.wait_for(lambda: g.grab().rgb != before.rgb, 10, "the cue to show")
    after = settled(g, "the cue to settle")
    screenshot(s, name + "-after")
    changed = {(x, y) for y in range(board.CLIENT_H) for x in range(board.CLIENT_W)
               if before.px(x, y) != after.px(x, y)}
    ring = set(board.cue_ring(FOCUS_AFTER_RIGHT))
    check(changed == ring, "the first key changed %d pixels off the cue's ring and left %d of "
          "it as it was" % (len(changed - ring), len(ring - changed)))
    ratios = sorted((contrast(after.px(x, y), before.px(x, y)), after.px(x, y), before.px(x, y))
                    for x, y in ring)
    worst = ratios[0]
    log("%s: cue %s over %s, least contrast %.2f:1 (of %d dots)"
        % (name, sorted({c for _, c, _ in ratios}), sorted({u for _, _, u in ratios}), worst[0],
           len(ratios)))
    check(worst[0] >= MIN_CONTRAST, "the cue %s over %s stands only %.2f:1"
          % (worst[1], worst[2], worst[0]))


def follows(s, g, name, dark):
    """The menu bar and the About box are the desktop's, and follow its scheme."""
    check(is_dark(dominant(s.x.grab(*g.menubar))) == dark,
          "the menu bar (%s) does not follow the scheme" % (dominant(s.x.grab(*g.menubar)),))
    s.key("F1")
    box = s.box("About...")
    geometry = harness.wait_for(lambda: s.x.geometry(box), 5, "the About box's geometry")
    time.sleep(0.5)
    screenshot(s, name + "-about")
    box_colour = dominant(s.x.grab(*geometry))
    log("%s: About box %s" % (name, box_colour))
    check(is_dark(box_colour) == dark, "the About box (%s) does not follow the scheme" % (box_colour,))
    play.close_box(s, box)


def cue_contrast(args, name):
    env, registry, dark, face = SCHEMES[name]
    with Session(args, name="scheme-" + name, wine_registry=registry) as s:
        g = s.start_game(extra_env=env)
        g.wait_window()
        before = settled(g, "the board to be drawn")
        shown_face = before.px(board.CLIENT_W - 6, 5)
        log("%s: face %s, menu bar %s" % (name, shown_face, dominant(s.x.grab(*g.menubar))))
        if face:
            check(shown_face == face, "the face is %s, the scheme's is %s" % (shown_face, face))
        check(is_dark(shown_face) == dark, "the face %s is not %s: the scheme did not apply"
              % (shown_face, "dark" if dark else "light"))
        screenshot(s, name + "-before")

        cue_stands(s, g, before, name)
        follows(s, g, name, dark)
        play.end_game(s, g)


def desktop_switch(args, gtk_theme=True):
    """Light at start; then the desktop goes dark while the game runs. A desktop that switches
    its GTK theme (through XSETTINGS) and its colour scheme (through the portal) together is
    followed at once by Qt from 6.5, whose GTK theme reloads the palette; Qt 6.4 reads the
    desktop only at start. Qt 6.8 also reads the portal's colour scheme, but takes its palette
    from the GTK theme: a switch of the portal's alone leaves it light, as it leaves GTK's own
    programs. Either way the cue stands at its next paint, and the menus and boxes show the
    scheme Qt follows."""
    version = tuple(int(n) for n in args.qt_version.split(".")[:2])
    goes_dark = gtk_theme and version >= (6, 5)
    label = "desktop-switch" if gtk_theme else "portal-switch"
    with Session(args, name="scheme-switch") as s:
        _, s.env["DBUS_SESSION_BUS_ADDRESS"] = servers.session_bus(s._spawn, s.env, s.path("session-bus"))
        ready = s.path("portal.ready")
        portal = s._spawn([sys.executable, "-B", os.path.join(os.path.dirname(__file__), "portal.py"),
                           "2", ready], "portal.log", env=s.env)
        harness.wait_for(lambda: os.path.exists(ready), 20, "the portal")
        xsettings = s.path("xsettings.conf")

        def theme(name):
            with open(xsettings, "w") as f:
                f.write('Net/ThemeName "%s"\n' % name)
        theme("Adwaita")
        settings = s._spawn(["xsettingsd", "-c", xsettings], "xsettingsd.log", env=s.env)
        harness.wait_for(lambda: b"Loaded" in open(s.path("xsettingsd.log"), "rb").read(), 20,
                         "xsettingsd")

        g = s.start_game(extra_env={"QT_QPA_PLATFORMTHEME": "gtk3"})
        g.wait_window()
        before = settled(g, "the board to be drawn")
        check(not is_dark(before.px(board.CLIENT_W - 6, 5)) and
              not is_dark(dominant(s.x.grab(*g.menubar))), "the game did not start light")
        screenshot(s, label + "-light")
        asked = open(s.path("portal.log")).read()
        log("the portal was asked: %r" % asked)
        if version >= (6, 8):
            check("ReadAll" in asked, "Qt %s never asked the portal" % args.qt_version)

        if gtk_theme:
            theme("Adwaita-dark")
            settings.send_signal(signal.SIGHUP)
        portal.send_signal(signal.SIGUSR1)
        if goes_dark:
            harness.wait_for(lambda: is_dark(dominant(s.x.grab(*g.menubar))), 10,
                             "the menu bar to follow the switch")
        else:
            time.sleep(2)
        before = settled(g, "the board after the switch")
        log("%s (Qt %s): face %s, menu bar %s" % (label, args.qt_version,
                                                 before.px(board.CLIENT_W - 6, 5),
                                                 dominant(s.x.grab(*g.menubar))))
        screenshot(s, label + "-dark-before")
        cue_stands(s, g, before, label + "-dark")
        follows(s, g, label + "-dark", goes_dark)
        play.end_game(s, g)


def dark_title_bar(args):
    """Wine keeps no title bar of its own to darken, but its stand-in for the call says what
    it was asked, once: the attribute (DWMWA_USE_IMMERSIVE_DARK_MODE, 20) when apps are set
    dark, nothing when they are light or the setting is missing."""
    rows = {"apps dark": (0, True), "apps light": (1, True), "no setting": (None, False)}

    def run(label, value, present):
        registry = {PERSONALIZE: {"AppsUseLightTheme": value}} if present else {}
        with Session(args, name="titlebar", wine_registry=registry) as s:
            g = s.start_game(extra_env={"WINEDEBUG": "-all,fixme+dwmapi"})
            g.wait_window()
            settled(g, "the board to be drawn")
            play.end_game(s, g)
            calls = dark_mode_calls(g)
            log("%s: %r" % (label, calls))
            check(bool(calls) == (value == 0), "%s: the title bar was %sasked to go dark: %r"
                  % (label, "" if calls else "not ", calls))
    harness.each(rows, run)


def dark_mode_calls(g):
    """What Wine's stand-in for DwmSetWindowAttribute was asked about the dark title bar (it
    says so once a process)."""
    calls = [ln for ln in g.stderr().splitlines() if "DwmSetWindowAttribute" in ln]
    return [ln for ln in calls if ln.split("(", 1)[1].split(",")[1].strip() == "14"]


# Wine's relay trace of the one call: every call, with its arguments, where its own stand-in
# reports only the first.
RELAY_DWM = {"Software\\Wine\\Debug": {"RelayInclude": "dwmapi.DwmSetWindowAttribute"}}


def relayed_dark_mode_calls(g):
    return [ln for ln in g.stderr().splitlines()
            if "Call dwmapi.DwmSetWindowAttribute(" in ln and ",00000014," in ln]


def title_bar_switch(args):
    """Windows' apps theme switched while the game runs, as its Settings page does it (the
    value, then WM_SETTINGCHANGE "ImmersiveColorSet" to every window): the title bar is told
    once a switch, and not at all for a change that leaves it as it is."""
    def switch(s, theme):
        subprocess.run([s.wine, args.theme_probe, theme], env=s.env, check=True, timeout=60,
                       capture_output=True)

    registry = dict(RELAY_DWM, **{PERSONALIZE: {"AppsUseLightTheme": 1}})
    with Session(args, name="titlebar-switch", wine_registry=registry) as s:
        g = s.start_game(extra_env={"WINEDEBUG": "-all,+relay"})
        g.wait_window()
        settled(g, "the board to be drawn")
        check(not relayed_dark_mode_calls(g), "a light title bar was told to go dark: %r"
              % relayed_dark_mode_calls(g))
        steps = (("dark", 1), ("dark", 1), ("light", 2))
        for theme, told in steps:
            switch(s, theme)
            # The probe returns once every window has taken the message.
            calls = relayed_dark_mode_calls(g)
            log("after %s: %d calls" % (theme, len(calls)))
            check(len(calls) == told, "after switching to %s the title bar was told %d times, not %d"
                  % (theme, len(calls), told))
        play.end_game(s, g)


if __name__ == "__main__":
    cases = {n: (lambda args, n=n: cue_contrast(args, n)) for n in SCHEMES}
    cases["dark_title_bar"] = dark_title_bar
    cases["desktop_switch"] = desktop_switch
    cases["portal_switch"] = lambda args: desktop_switch(args, gtk_theme=False)
    cases["title_bar_switch"] = title_bar_switch

    def options(ap):
        ap.add_argument("--qt-version", default="0.0")
        ap.add_argument("--theme-probe", help="tests/windows/theme_probe.exe")
    harness.main(cases, __doc__, default_timeout=300, options=options)
