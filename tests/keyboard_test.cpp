#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "core/accessible.h"
#include "core/form.h"
#include "core/input.h"
#include "core/services.h"
#include "core/shortcut.h"
#include "fake_desktop.h"

using namespace platform;

namespace {

// A 6 x 4 board like the game's: 32-pixel widgets 40 pixels apart, from (16, 16).
struct Board : fake::DesktopTest, FormObserver {
    Form form{"frmBoard", "Board", 3975, 2775};
    ImageArray& cards = form.AddImageArray("cards");
    std::vector<int> clicked, focusEvents;
    std::vector<std::pair<int, unsigned>> told;  // (index, AccessibleChange bits)
    bool listening = true;                       // whether a reader is there
    std::vector<bool> captures;                  // what the core asked of the pointer
    int invalidations = 0, warmUps = 0, hideDepth = -1;
    FormInput input{form, [this] { ++warmUps; }};
    AccessibleBoard access{form, ReaderStyle::LabelThenDescription, [this] { ++warmUps; }};
    int pressesAsked = 0;  // times the core asked for RunQueued from the loop

    Board() {
        Bitmap b;
        b.width = b.height = 32;
        b.pixels.assign(32 * 32, 0xff00ff00u);
        const Picture pic({b});
        for (int i = 1; i <= 24; ++i)
            form.AddImage(&cards, i, 240 + 600 * ((i - 1) % 6), 240 + 600 * ((i - 1) / 6), 480, 480).SetPicture(pic);
        cards.onClick = [this](std::int16_t i) { clicked.push_back(i); };
        form.SetKeyboardGrid(cards, 6);
        input.FocusChanged(true);  // the window has the keyboard focus, as a played one does
        form.SetObserver(this);
        Load(form);
    }
    ~Board() override { form.SetObserver(nullptr); }
    void Invalidate() override { ++invalidations; }
    void MenuChanged(MenuItem&) override {}
    void Hide() override { hideDepth = EventScope::Depth(); }
    void FocusMoved(Image& img) override { focusEvents.push_back(img.Index()); }
    void AccessibleChanged(Image& img, unsigned changes) override { told.emplace_back(img.Index(), changes); }
    bool AccessibilityListening() const override { return listening; }
    void CapturePointer(bool on) override { captures.push_back(on); }
    void RunLater() override { ++pressesAsked; }

    int focus() const { return form.Focused() ? form.Focused()->Index() : 0; }
    void keys(std::initializer_list<BoardKey> ks) {
        for (BoardKey k : ks) EXPECT_TRUE(form.KeyPress(k));
    }
};

using K = BoardKey;

}  // namespace

TEST_F(Board, ArrowsMoveAlongRowsAndColumnsAndStopAtTheEdges) {
    struct Case {
        const char* what;
        std::vector<K> keys;
        int focus;
    };
    const Case cases[] = {
        {"nothing pressed", {}, 1},
        {"left and up at card 1", {K::Left, K::Up}, 1},
        {"right", {K::Right}, 2},
        {"down", {K::Down}, 7},
        {"to the row's end", {K::Right, K::Right, K::Right, K::Right, K::Right}, 6},
        {"past the row's end", {K::Right, K::Right, K::Right, K::Right, K::Right, K::Right}, 6},
        {"no wrap from a row's start", {K::Down, K::Left}, 7},
        {"no wrap from a row's end", {K::End, K::Up, K::Right}, 18},
        {"down the first column", {K::Down, K::Down, K::Down, K::Down}, 19},
        {"up again", {K::Down, K::Down, K::Right, K::Up}, 8},
        {"end", {K::End}, 24},
        {"end, then down and right", {K::End, K::Down, K::Right}, 24},
        {"home", {K::End, K::Left, K::Home}, 1},
    };
    for (const Case& c : cases) {
        form.KeyPress(K::Home);
        for (K k : c.keys) EXPECT_TRUE(form.KeyPress(k)) << c.what;
        EXPECT_EQ(focus(), c.focus) << c.what;
    }
    EXPECT_TRUE(clicked.empty());  // moving turns nothing
}

TEST_F(Board, PressTakesTheClickPathOfTheFocusedWidget) {
    keys({K::Press, K::Right, K::Press});
    cards(3).SetEnabled(vbFalse);
    keys({K::Right, K::Press});  // a disabled widget's press is dropped like its click
    cards(4).SetVisible(vbFalse);
    keys({K::Right, K::Press});
    EXPECT_EQ(clicked, (std::vector<int>{1, 2}));
    EXPECT_EQ(focus(), 4);  // the focus may rest on any widget

    Unload(form);
    keys({K::Home, K::Press});  // an unloaded form takes no key
    EXPECT_EQ(clicked, (std::vector<int>{1, 2}));
    EXPECT_EQ(focus(), 4);
}

TEST_F(Board, KeysWhileAHandlerRunsChangeNothing) {
    // A key that arrives in a pump of a running handler, or while its box is open.
    int rendersDiffer = 0;
    const Bitmap before = form.Render(RGB(192, 192, 192));
    desk.During([&] {
        for (K k : {K::Right, K::Down, K::End, K::Press}) EXPECT_TRUE(form.KeyPress(k));
        form.PressWidget(cards(9));
        rendersDiffer += form.Render(RGB(192, 192, 192)).pixels != before.pixels;
    });
    cards.onClick = [&](std::int16_t i) {
        clicked.push_back(i);
        DoEvents();
        MsgBox("box", vbInformation, "Box");
    };
    form.PointerClick(cards(5));
    EXPECT_EQ(clicked, (std::vector<int>{5}));
    EXPECT_EQ(focus(), 5);
    EXPECT_FALSE(form.FocusCues());
    EXPECT_EQ(rendersDiffer, 0);
    // Clicks inside the pumps are delivered as ever (the game refuses them), but the focus stays.
    bool inner = false;
    desk.During([&] {
        if (inner) return;
        inner = true;
        form.PointerClick(cards(20));
        inner = false;
    });
    form.PointerClick(cards(6));
    EXPECT_EQ(focus(), 6);
    EXPECT_EQ(clicked, (std::vector<int>{5, 6, 20, 20}));
}

TEST_F(Board, TheCueShowsOnlyOnceABoardKeyIsUsedAndOnlyInTheGap) {
    const Color face = RGB(192, 192, 192);
    // Bevel rings just outside every card, as the game draws them.
    form.SetAutoRedraw(vbTrue);
    form.SetScaleMode(vbPixels);
    for (int i = 1; i <= 24; ++i) {
        const int l = cards(i).PixelLeft(), t = cards(i).PixelTop();
        form.Line(38, l - 1, t - 1, l + 32, t - 1, RGB(255, 255, 255));
        form.Line(38, l - 1, t + 32, l + 32, t + 32, RGB(128, 128, 128));
    }
    const Bitmap persistent = form.PersistentImage();
    const Bitmap plain = form.Render(face);

    // A mouse player moves the focus too, and sees nothing of it; a reader is told.
    form.PointerClick(cards(8));
    EXPECT_EQ(form.Render(face).pixels, plain.pixels);
    EXPECT_EQ(focusEvents, std::vector<int>{8});

    keys({K::Right});
    ASSERT_TRUE(form.FocusCues());
    EXPECT_EQ(focus(), 9);
    const Bitmap cued = form.Render(face);
    EXPECT_EQ(form.PersistentImage().pixels, persistent.pixels);  // drawn over, never into
    const int l = cards(9).PixelLeft(), t = cards(9).PixelTop();
    int dots = 0;
    for (int y = 0; y < cued.height; ++y)
        for (int x = 0; x < cued.width; ++x) {
            const bool onRing = ((x == l - 3 || x == l + 34) && y >= t - 3 && y <= t + 34) ||
                                ((y == t - 3 || y == t + 34) && x >= l - 3 && x <= l + 34);
            const bool dot = onRing && (x + y) % 2 == 0;
            ASSERT_EQ(cued.at(x, y), dot ? 0xff000000u : plain.at(x, y)) << x << "," << y;
            dots += dot;
        }
    EXPECT_EQ(dots, 74);  // every other pixel of a 38 x 38 ring

    keys({K::End});
    const Bitmap last = form.Render(face);
    EXPECT_EQ(last.at(cards(24).PixelLeft() - 3, cards(24).PixelTop() - 3), 0xff000000u);
    EXPECT_EQ(last.at(l - 3, t - 3), plain.at(l - 3, t - 3));
    cards(24).SetVisible(vbFalse);  // a hidden widget shows no cue
    EXPECT_EQ(form.Render(face).at(cards(24).PixelLeft() - 3, cards(24).PixelTop() - 3), ToArgb(face));
}

TEST_F(Board, TheCueTakesTheDesktopsInkAtEveryPaintAndStaysVisibleOverTheFace) {
    keys({K::Right});
    const int x = cards(2).PixelLeft() - 3, y = cards(2).PixelTop() - 3;  // (x + y) is even
    struct Case {
        const char* scheme;
        Color face, text;
        std::uint32_t cue;
    } cases[] = {
        {"classic", RGB(192, 192, 192), RGB(0, 0, 0), 0xff000000u},
        {"High Contrast Black", RGB(0, 0, 0), RGB(255, 255, 255), 0xffffffffu},
        {"a dark face with ink of its own", RGB(53, 53, 53), RGB(255, 255, 0), 0xffffff00u},
        {"a dark face whose ink is black", RGB(53, 53, 53), RGB(0, 0, 0), 0xffffffffu},
        {"High Contrast White", RGB(255, 255, 255), RGB(0, 0, 0), 0xff000000u},
    };
    // One form through every scheme in turn: no key between, each paint asks afresh.
    for (const auto& c : cases) {
        desk.text = c.text;
        const Bitmap out = form.Render(c.face);
        EXPECT_EQ(out.at(x, y), c.cue) << c.scheme;
        EXPECT_EQ(out.at(x + 1, y), ToArgb(c.face)) << c.scheme;  // between the dots
    }
}

TEST_F(Board, FocusEventsFollowEveryMoveCueOrNot) {
    form.PointerClick(cards(2));        // before any cue: a reader still follows
    form.PointerClick(cards(2));        // no move, no event
    keys({K::Left, K::Left, K::Down});  // the first key shows the cue and tells nothing new
    form.PointerClick(cards(12));
    keys({K::Right});  // an edge: no move, no event
    EXPECT_EQ(focusEvents, (std::vector<int>{2, 1, 7, 12}));
    const int before = invalidations;
    keys({K::Left});
    EXPECT_GT(invalidations, before);
}

TEST_F(Board, ChangesAreToldWhereTheWorldCanLookAndAPressThatWouldBeDroppedIsUnavailable) {
    std::string state = "quiet";
    bool refuse = false;
    form.SetDescriber([&](const Image& img) {
        return AccessibleText{"Widget " + std::to_string(img.Index()), img.Index() == 5 ? state : "", !refuse};
    });
    EXPECT_EQ(form.Accessible(cards(5)), (AccessibleText{"Widget 5", "quiet", true}));
    EXPECT_TRUE(told.empty());  // the first words are nothing new

    // Inside a handler nothing is told until the world can look: a pump, a box, the end.
    std::vector<std::vector<std::pair<int, unsigned>>> seen;
    desk.During([&] { seen.push_back(std::exchange(told, {})); });
    cards.onClick = [&](std::int16_t) {
        state = "between two statements";
        state = "loud";
        cards(7).SetEnabled(vbFalse);
        EXPECT_TRUE(told.empty());
        DoEvents();
        cards(7).SetEnabled(vbTrue);
        cards(9).SetVisible(vbFalse);
        state = "quiet again";
        refuse = true;
    };
    form.PressWidget(cards(1));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::vector<std::pair<int, unsigned>>{{5, kDescriptionChanged}, {7, kAvailableChanged}}));
    // Everything refused now; 7 was already unavailable at the pump, so it is not told again.
    std::vector<std::pair<int, unsigned>> atTheEnd;
    for (int i = 1; i <= 24; ++i)
        if (i != 7) atTheEnd.emplace_back(i, i == 5 ? kDescriptionChanged | kAvailableChanged : kAvailableChanged);
    EXPECT_EQ(std::exchange(told, {}), atTheEnd);

    // While a box is open every widget is unavailable, whatever the form says.
    refuse = false;
    form.RefreshAccessible();
    told.clear();
    bool availableInBox = true;
    desk.During([&] { availableInBox = form.Accessible(cards(1)).available; });
    MsgBox("box", vbInformation, "Box");
    EXPECT_FALSE(availableInBox);
    EXPECT_EQ(told.size(), 2u * 23);  // off at the box, on again after; 9 stays hidden
    Unload(form);
    EXPECT_FALSE(form.Accessible(cards(1)).available);
}

TEST_F(Board, NothingIsDescribedWhileNoReaderListensAndALateReaderHearsWhatChangesNext) {
    listening = false;
    int described = 0;
    std::string state = "quiet";
    form.SetDescriber([&](const Image& img) {
        ++described;
        return AccessibleText{"Widget", img.Index() == 5 ? state : "", true};
    });
    state = "loud";
    DoEvents();
    form.PressWidget(cards(1));
    EXPECT_EQ(described, 0);
    EXPECT_TRUE(told.empty());

    // What changed before the reader came is no news to it; what changes after is.
    listening = true;
    DoEvents();
    EXPECT_TRUE(told.empty());
    EXPECT_GT(described, 0);
    state = "quiet";
    DoEvents();
    EXPECT_EQ(told, (std::vector<std::pair<int, unsigned>>{{5, kDescriptionChanged}}));
    // And a reader that goes and comes back starts afresh, from the refresh its host runs as
    // it arrives: the very next change is news, though nothing else happened in between.
    listening = false;
    DoEvents();
    listening = true;
    form.RefreshAccessible();
    EXPECT_EQ(told.size(), 1u);
    state = "loud again";
    DoEvents();
    EXPECT_EQ(told, (std::vector<std::pair<int, unsigned>>{{5, kDescriptionChanged}, {5, kDescriptionChanged}}));
}

TEST_F(Board, TheFocusedWidgetsNewsIsToldBeforeTheRest) {
    std::map<int, std::string> shows;
    form.SetDescriber([&](const Image& img) { return AccessibleText{"Widget", shows[img.Index()], true}; });
    using Told = std::vector<std::pair<int, unsigned>>;
    struct Case {
        std::vector<K> keys;
        Told want;
    };
    const Case cases[] = {
        {{K::End}, {{24, kDescriptionChanged}, {3, kDescriptionChanged}, {11, kDescriptionChanged}}},
        {{K::Home, K::Down, K::Down, K::Right, K::Right, K::Right, K::Right},
         {{17, kDescriptionChanged}, {3, kDescriptionChanged}, {11, kDescriptionChanged}, {24, kDescriptionChanged}}},
        {{K::Home},
         {{3, kDescriptionChanged}, {11, kDescriptionChanged}, {17, kDescriptionChanged}, {24, kDescriptionChanged}}},
    };
    int round = 0;
    for (const Case& c : cases) {
        for (K k : c.keys) form.KeyPress(k);
        ++round;
        for (const auto& [index, _] : c.want) shows[index] = "round " + std::to_string(round);
        told.clear();
        form.RefreshAccessible();
        EXPECT_EQ(told, c.want) << "round " << round;
    }
}

TEST(KeyboardGrid, AFormWithoutAGridTakesNoBoardKeys) {
    Form form{"frmPlain", "Plain", 1500, 1500};
    Load(form);
    EXPECT_FALSE(form.KeyPress(BoardKey::Right));
    EXPECT_EQ(form.Focused(), nullptr);
    EXPECT_FALSE(form.FocusCues());
    Unload(form);
}

// ---- What a host's native input makes of the board ----

namespace {
// The centre of a card, in logical pixels of the client area.
int cx(int card) { return 16 + 40 * ((card - 1) % 6) + 16; }
int cy(int card) { return 16 + 40 * ((card - 1) / 6) + 16; }

// One native key event as a host reports it.
struct KeyEvent {
    bool down;
    Key key;
    bool autoRepeat;
    std::uint64_t time;
    unsigned modifiers = 0;
};
void send(FormInput& in, const std::vector<KeyEvent>& events) {
    for (const KeyEvent& e : events)
        if (e.down)
            in.KeyDown(e.key, e.modifiers, e.autoRepeat, e.time);
        else
            in.KeyUp(e.key, e.autoRepeat, e.time);
}
KeyEvent down(std::uint64_t t, bool rep = false, Key k = Key::Space) { return {true, k, rep, t}; }
KeyEvent up(std::uint64_t t, bool rep = false, Key k = Key::Space) { return {false, k, rep, t}; }
}  // namespace

TEST_F(Board, TheBoardTakesItsKeysAndLeavesTheMenusTheirs) {
    struct Case {
        const char* what;
        Key key;
        unsigned modifiers;
        bool taken;
        int focus;
        std::vector<int> clicked;
    };
    const Case cases[] = {
        {"right", Key::Right, 0, true, 2, {}},
        {"shift+right still plays", Key::Right, kShiftKey, true, 2, {}},
        {"ctrl+right", Key::Right, kControlKey, false, 1, {}},
        {"alt+right", Key::Right, kAltKey, false, 1, {}},
        {"meta+right", Key::Right, kMetaKey, false, 1, {}},
        {"ctrl+shift+down", Key::Down, kControlKey | kShiftKey, false, 1, {}},
        {"end", Key::End, 0, true, 24, {}},
        {"ctrl+end", Key::End, kControlKey, false, 1, {}},
        {"space", Key::Space, 0, true, 1, {1}},
        {"enter", Key::Enter, 0, true, 1, {1}},
        {"ctrl+space", Key::Space, kControlKey, false, 1, {}},
        {"alt+enter", Key::Enter, kAltKey, false, 1, {}},
        {"a key the board has no use for", Key::Other, 0, false, 1, {}},
    };
    for (const Case& c : cases) {
        form.KeyPress(K::Home);
        input.FocusChanged(false);
        clicked.clear();
        EXPECT_EQ(input.KeyDown(c.key, c.modifiers, false, 100), c.taken) << c.what;
        input.KeyUp(c.key, false, 150);
        EXPECT_EQ(focus(), c.focus) << c.what;
        EXPECT_EQ(clicked, c.clicked) << c.what;
    }
}

TEST_F(Board, AHeldKeyTurnsOneCardHoweverTheDesktopReportsItsRepeats) {
    struct Case {
        const char* what;
        std::vector<KeyEvent> events;
        int presses;
    };
    const Case cases[] = {
        {"a tap", {down(10), up(90)}, 1},
        {"two taps", {down(10), up(90), down(200), up(280)}, 2},
        {"repeats flagged, no releases between (Windows, XKB detectable repeat)",
         {down(10), down(500, true), down(540, true), up(600)},
         1},
        {"repeats unflagged, no releases between", {down(10), down(500), down(540), up(600)}, 1},
        {"X's release and press pairs, flagged",
         {down(10), up(500, true), down(500, true), up(540, true), down(540, true), up(600)},
         1},
        {"X's pairs taken for real ones by the toolkit",
         {down(10), up(500), down(500), up(540), down(540), up(600)},
         1},
        {"the pairs mixed", {down(10), up(500), down(500), up(540, true), down(540, true), up(580), down(580)}, 1},
        {"a new press after the held key came up", {down(10), up(500), down(500), up(600), down(700), up(760)}, 2},
        {"space held, then enter", {down(10), down(20, false, Key::Enter), down(500, true)}, 2},
        {"enter's repeats do not release space",
         {down(10), down(20, false, Key::Enter), up(500, false, Key::Enter), down(500, false, Key::Enter), down(540)},
         2},
        {"a desktop without time stamps", {down(0), up(0), down(0), up(0)}, 2},
    };
    for (const Case& c : cases) {
        input.FocusChanged(false);
        clicked.clear();
        warmUps = 0;
        send(input, c.events);
        EXPECT_EQ(clicked.size(), size_t(c.presses)) << c.what;
        EXPECT_EQ(warmUps, c.presses) << c.what;  // the device warms for each real press only
    }
}

TEST_F(Board, AKeyHeldThroughAWaitTurnsNothingOnceTheWaitIsOver) {
    // The card's handler pumps for a while, as the game's pause between a pair does, and the
    // desktop's repeats of the key that turned it arrive all the while and after.
    std::uint64_t t = 10;
    const auto repeatPair = [&] {
        t += 40;
        send(input, {up(t), down(t)});
    };
    desk.During(repeatPair);
    cards.onClick = [&](std::int16_t i) {
        clicked.push_back(i);
        for (int n = 0; n < 15; ++n) DoEvents();
    };
    form.KeyPress(K::Right);
    send(input, {down(t)});
    for (int n = 0; n < 20; ++n) repeatPair();
    EXPECT_EQ(clicked, (std::vector<int>{2}));
    // Focus lost while held: the release went elsewhere, so the next press is a real one.
    input.FocusChanged(false);
    send(input, {down(t + 500), up(t + 560)});
    EXPECT_EQ(clicked, (std::vector<int>{2, 2}));
    SetBackend(nullptr);
}

TEST_F(Board, AClickIsAPressAndAReleaseOnTheSameWidget) {
    struct Case {
        const char* what;
        PointerButton button;
        int downX, downY, upX, upY;
        bool lost;
        std::vector<int> clicked;
        std::vector<bool> captures;
        int warmUps;
    };
    const auto L = PointerButton::Left;
    const Case cases[] = {
        {"on one card", L, cx(7), cy(7), cx(7), cy(7), false, {7}, {true, false}, 1},
        {"moved within the card", L, cx(7) - 15, cy(7) - 15, cx(7) + 15, cy(7) + 15, false, {7}, {true, false}, 1},
        {"released on another card", L, cx(7), cy(7), cx(8), cy(8), false, {}, {true, false}, 1},
        {"released off the card", L, cx(7), cy(7), cx(7) + 20, cy(7), false, {}, {true, false}, 1},
        {"released outside the window", L, cx(7), cy(7), -5, 400, false, {}, {true, false}, 1},
        {"pressed in the gap, released on a card", L, cx(7) + 20, cy(7), cx(7), cy(7), false, {}, {true, false}, 1},
        {"the capture taken away", L, cx(7), cy(7), cx(7), cy(7), true, {}, {true, false}, 1},
        {"the right button", PointerButton::Right, cx(7), cy(7), cx(7), cy(7), false, {}, {}, 0},
        {"the middle button", PointerButton::Middle, cx(7), cy(7), cx(7), cy(7), false, {}, {}, 0},
    };
    for (const Case& c : cases) {
        clicked.clear();
        captures.clear();
        warmUps = 0;
        // What the core does not take, the host hands on (the other buttons to the context menu).
        const bool left = c.button == PointerButton::Left;
        EXPECT_EQ(input.PointerDown(c.downX, c.downY, c.button), left) << c.what;
        if (c.lost) input.PointerLost();
        EXPECT_EQ(input.PointerUp(c.upX, c.upY, c.button), left) << c.what;
        EXPECT_EQ(clicked, c.clicked) << c.what;
        EXPECT_EQ(captures, c.captures) << c.what;
        EXPECT_EQ(warmUps, c.warmUps) << c.what;
    }
    // A click moves the focus with it; a right button does not.
    EXPECT_EQ(focus(), 7);
    input.PointerDown(cx(3), cy(3), PointerButton::Left);
    input.PointerDown(cx(4), cy(4), PointerButton::Right);  // another button meanwhile changes nothing
    input.PointerUp(cx(4), cy(4), PointerButton::Right);
    input.PointerUp(cx(3), cy(3), PointerButton::Left);
    EXPECT_EQ(clicked, (std::vector<int>{3}));
    EXPECT_EQ(focus(), 3);
}

TEST_F(Board, ACloseRequestUnloadsTheFormInsideAnEventScope) {
    // The last form going ends the program, but never under a handler that still runs.
    struct Quitter : Backend {
        int quits = 0;
        void Quit() override { ++quits; }
    } desk;
    SetBackend(&desk);
    struct Case {
        const char* what;
        bool fromAHandler;
        int hideDepth, quitsInside;
    };
    const Case cases[] = {{"from the idle loop", false, 1, -1}, {"from a pump inside a handler", true, 2, 0}};
    for (const Case& c : cases) {
        Load(form);
        desk.quits = 0;
        int quitsInside = -1;
        cards.onClick = [&](std::int16_t) {
            input.CloseRequested();
            quitsInside = desk.quits;
        };
        if (c.fromAHandler)
            form.ClickWidget(cards(1));
        else
            input.CloseRequested();
        EXPECT_FALSE(form.Loaded()) << c.what;
        EXPECT_EQ(hideDepth, c.hideDepth) << c.what;
        EXPECT_EQ(quitsInside, c.quitsInside) << c.what;
        EXPECT_EQ(desk.quits, 1) << c.what;
    }
    SetBackend(nullptr);
}

TEST_F(Board, ScaleChangesRepaintAndNeverGoBelowOne) {
    const struct { double given, kept; } cases[] = {{1.5, 1.5}, {2, 2}, {0.5, 1}, {1, 1}};
    for (const auto& c : cases) {
        const int before = invalidations;
        input.ScaleChanged(c.given);
        EXPECT_EQ(input.Scale(), c.kept);
        EXPECT_GT(invalidations, before);
    }
}

// ---- The board as assistive technology sees it ----

TEST_F(Board, ChildrenAreTheGridInIndexOrderWithTheFormsWords) {
    form.SetDescriber([](const Image& img) {
        return AccessibleText{"Widget " + std::to_string(img.Index()), img.Index() % 2 ? "odd" : "even",
                              img.Index() != 4};
    });
    EXPECT_EQ(access.ChildCount(), 24);
    struct Case {
        int child;
        int card;
        AccessibleText text;
        std::string stated;
    };
    const Case cases[] = {
        {0, 1, {"Widget 1", "odd", true}, "odd, Widget 1"},
        {3, 4, {"Widget 4", "even", false}, "even, Widget 4"},
        {23, 24, {"Widget 24", "even", true}, "even, Widget 24"},
        {-1, 0, {}, ""},
        {24, 0, {}, ""},
    };
    for (const Case& c : cases) {
        Image* card = access.Card(c.child);
        EXPECT_EQ(card ? card->Index() : 0, c.card) << c.child;
        EXPECT_EQ(access.Text(c.child), c.text) << c.child;
        // Heard first: what the widget shows, not where it is.
        EXPECT_EQ(access.Words(c.child).label, c.text.description) << c.child;
        // Or all in one name, the state still first.
        EXPECT_EQ(WordsFor(ReaderStyle::StateInName, access.Text(c.child)).name, c.stated) << c.child;
        if (card) {
            EXPECT_EQ(access.ChildOf(*card), c.child);
        }
    }
    // A widget off the board is no child of it.
    Image& stray = form.AddImage(nullptr, 0, 0, 0, 480, 480);
    EXPECT_EQ(access.ChildOf(stray), -1);
}

TEST_F(Board, StatesFollowThePressesTheFocusAndTheWindow) {
    struct Case {
        const char* what;
        std::function<void()> set;
        int child;
        bool windowFocused;
        AccessibleState state;
    };
    const Case cases[] = {
        {"the cue on it", [&] { form.KeyPress(K::Right); }, 1, true, {true, true, true, true}},
        {"the cue on it, the window unfocused", [&] { form.KeyPress(K::Right); }, 1, false, {true, false, true, true}},
        {"the cue elsewhere", [&] { form.KeyPress(K::Right); }, 0, true, {true, false, true, true}},
        {"disabled", [&] { cards(3).SetEnabled(vbFalse); }, 2, true, {false, false, true, true}},
        {"hidden", [&] { cards(3).SetVisible(vbFalse); }, 2, true, {false, false, true, false}},
        {"the form unloaded", [&] { Unload(form); }, 0, true, {false, true, true, true}},
        {"no such child", [] {}, 30, true, {false, false, true, false}},
    };
    // Before any board key no cue shows, yet a reader is on the first child already, so it
    // knows where a key would act; never while the window lacks the keyboard focus.
    EXPECT_FALSE(form.FocusCues());
    EXPECT_EQ(access.State(0), (AccessibleState{true, true, true, true}));
    EXPECT_EQ(access.FocusChild(), 0);
    input.FocusChanged(false);
    EXPECT_EQ(access.State(0), (AccessibleState{true, false, true, true}));
    EXPECT_EQ(access.FocusChild(), -1);
    for (const Case& c : cases) {
        Load(form);
        cards(3).SetEnabled(vbTrue);
        cards(3).SetVisible(vbTrue);
        form.KeyPress(K::Home);
        input.FocusChanged(c.windowFocused);
        c.set();
        EXPECT_EQ(access.State(c.child), c.state) << c.what;
        const bool focused = c.state.focused;
        EXPECT_EQ(access.FocusChild() == c.child, focused) << c.what;
    }
}

TEST_F(Board, BoundsAndHitsAreTheWidgetsAtTheWindowsScale) {
    struct Case {
        double scale;
        int child;
        PixelRect bounds;
    };
    const Case cases[] = {
        {1, 0, {16, 16, 32, 32}},
        {1, 7, {56, 56, 32, 32}},
        {2, 7, {112, 112, 64, 64}},
        // Each edge rounded on its own: neighbours never overlap nor leave a gap.
        {1.25, 0, {20, 20, 40, 40}},
        {1.5, 1, {84, 24, 48, 48}},
        {1.75, 1, {98, 28, 56, 56}},
        {1.75, 2, {168, 28, 56, 56}},
        {1, 24, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(access.Bounds(c.child, c.scale), c.bounds) << c.scale << " " << c.child;

    struct Hit {
        double scale;
        int x, y;
        int child;
    };
    const Hit hits[] = {
        {1, 16, 16, 0},  {1, 47, 47, 0},   {1, 48, 16, -1},   {1, 15, 16, -1},  {1, 60, 60, 7},    {2, 95, 95, 0},
        {2, 96, 95, -1}, {1.5, 71, 24, 0}, {1.5, 72, 24, -1}, {1.5, 84, 24, 1}, {1, 400, 400, -1},
    };
    for (const Hit& h : hits)
        EXPECT_EQ(access.ChildAt(h.x, h.y, h.scale), h.child) << h.scale << " " << h.x << "," << h.y;
    cards(8).SetVisible(vbFalse);  // nothing to hit where nothing shows
    EXPECT_EQ(access.ChildAt(60, 60), -1);
}

TEST_F(Board, PressesWaitForTheEventLoopAndTakeTheClickPath) {
    // Asked for once per batch; run later, each as a press of its widget would be.
    EXPECT_TRUE(access.Press(4));
    EXPECT_TRUE(access.Press(6));
    EXPECT_FALSE(access.Press(24));
    EXPECT_FALSE(access.Press(-1));
    EXPECT_TRUE(clicked.empty());
    EXPECT_EQ(pressesAsked, 1);
    EXPECT_EQ(warmUps, 2);
    access.RunQueued();
    EXPECT_EQ(clicked, (std::vector<int>{5, 7}));
    access.RunQueued();  // each runs once
    EXPECT_EQ(clicked, (std::vector<int>{5, 7}));

    // A press asked for while a handler runs is refused when it comes, as a click would be.
    desk.During([&] {
        access.Press(9);
        access.RunQueued();
    });
    cards.onClick = [&](std::int16_t i) {
        clicked.push_back(i);
        if (i == 1) DoEvents();
    };
    access.Press(0);
    access.RunQueued();
    EXPECT_EQ(clicked, (std::vector<int>{5, 7, 1}));
    EXPECT_EQ(pressesAsked, 3);
    cards(2).SetEnabled(vbFalse);
    access.Press(1);
    access.RunQueued();
    EXPECT_EQ(clicked, (std::vector<int>{5, 7, 1}));  // a disabled widget takes no press
    SetBackend(nullptr);
}

// ---- Menu shortcuts ----

TEST(Shortcut, ParsesWhatTheMenusWriteAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<Shortcut> parsed;
        const char* canonical;
    };
    const Case cases[] = {
        {"Ctrl+N", Shortcut{kControlKey, 'N', 0}, "Ctrl+N"},
        {"F1", Shortcut{0, 0, 1}, "F1"},
        {"F24", Shortcut{0, 0, 24}, "F24"},
        {"ctrl+n", Shortcut{kControlKey, 'N', 0}, "Ctrl+N"},
        {"Shift+Ctrl+Alt+7", Shortcut{kControlKey | kShiftKey | kAltKey, '7', 0}, "Ctrl+Alt+Shift+7"},
        {"Meta+F10", Shortcut{kMetaKey, 0, 10}, "Meta+F10"},
        {"Alt+f4", Shortcut{kAltKey, 0, 4}, "Alt+F4"},
        {"", std::nullopt, ""},
        {"Ctrl+", std::nullopt, ""},
        {"+N", std::nullopt, ""},
        {"Ctrl+Ctl+N", std::nullopt, ""},
        {"Hyper+N", std::nullopt, ""},
        {"Ctrl+NN", std::nullopt, ""},
        {"F0", std::nullopt, ""},
        {"F25", std::nullopt, ""},
        {"F01", std::nullopt, ""},
        {"F1x", std::nullopt, ""},
        {"Ctrl+Space", std::nullopt, ""},
        {"Ctrl+-", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto parsed = Shortcut::Parse(c.text);
        EXPECT_EQ(parsed, c.parsed) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->Text(), c.canonical) << c.text;
            EXPECT_EQ(Shortcut::Parse(parsed->Text()), parsed) << c.text;  // the text reads back
        }
    }
}
