// What a host's native input (keys, buttons, a close, a scale) makes of the board.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board_fixture.h"
#include "core/shortcut.h"

using namespace platform;
using fixture::Board;
using fixture::K;

namespace {
// The centre of a card, in logical pixels of the client area.
int cx(int card) { return 16 + 40 * ((card - 1) % 6) + 16; }
// Cards are 32 pixels wide and high with gaps of 8, six to a row. Card 7 starts the second row, so
// its centre is (32, 72).
int cy(int card) { return 16 + 40 * ((card - 1) / 6) + 16; }

// One native key event as a host reports it.
struct KeyEvent {
    // False means a release; modifiers are then ignored, because KeyUp takes none.
    bool down;
    Key key;
    bool autoRepeat;
    std::uint64_t time;
    unsigned modifiers = 0;
};
// Replays the events in order through the same entry points a host calls, and drops what KeyDown
// returns.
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
        // What KeyDown must return: true when the board used the key, false when it is left for
        // the menus. Shift does not stop a key from playing, while control, alt or meta does, even
        // together with shift.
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
        // Home goes straight to the form, past the input layer, and puts the focus back on card 1.
        // KeysLost then forgets any key still held, so no case depends on the one before.
        form.KeyPress(K::Home);
        input.KeysLost();
        clicked.clear();
        EXPECT_EQ(input.KeyDown(c.key, c.modifiers, false, 100), c.taken) << c.what;
        // The release is sent for refused keys too, as a real keyboard would, and must not click
        // or move anything.
        input.KeyUp(c.key, false, 150);
        EXPECT_EQ(focus(), c.focus) << c.what;
        EXPECT_EQ(clicked, c.clicked) << c.what;
    }
}

TEST_F(Board, AHeldKeyTurnsOneCardHoweverTheDesktopReportsItsRepeats) {
    struct Case {
        const char* what;
        std::vector<KeyEvent> events;
        // Counts clicks and device warm-ups alike, so a repeat must cause neither.
        int presses;
    };
    // The time stamps tell a repeat from a new press when no flag does. A release and a press both
    // at 500 are one held key, while a release at 90 and a press at 200 are two taps. Stamps of 0
    // carry no time, so equal zeros must not join two taps into one. Each key is followed
    // separately: a press of enter counts while space is held, and space stays held through
    // enter's pairs.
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
        // Some cases end with a key still down, and without this the next case's first press would
        // pass for a repeat.
        input.KeysLost();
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
    // Release and press carry the same time and no repeat flag, the hardest form to recognise. The
    // shared t moves on by 40 with each pair, wherever the pair is sent from.
    const auto repeatPair = [&] {
        t += 40;
        send(input, {up(t), down(t)});
    };
    desk.During(repeatPair);
    cards.onClick = [&](std::int16_t i) {
        clicked.push_back(i);
        for (int n = 0; n < 15; ++n) DoEvents();
    };
    // Moves the focus from card 1 to card 2, which is why the clicks below are all 2.
    form.KeyPress(K::Right);
    send(input, {down(t)});
    // These pairs arrive after the handler has returned, when no running handler is there to hold
    // them back.
    for (int n = 0; n < 20; ++n) repeatPair();
    EXPECT_EQ(clicked, (std::vector<int>{2}));
    // Focus lost while held: the release went elsewhere, so the next press is a real one.
    input.KeysLost();
    // No release came before this press, so only KeysLost lets it count as a new one.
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
        // The capture calls in order: taken on a left press, given up once when that press ends,
        // however it ends. Other buttons never take it.
        std::vector<bool> captures;
        int warmUps;
    };
    const auto L = PointerButton::Left;
    // Card 7 covers x from 16 to 47. Its centre is at 32, so 15 either way gives 17 and 47, still
    // on the card, while 20 to the right gives 52, in the gap. A left press in the gap still
    // captures and warms the device but clicks nothing.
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
        input.PointerDown(c.downX, c.downY, c.button);
        // The loss falls between press and release, so the release that follows on the same card
        // finds no press to complete.
        if (c.lost) input.PointerLost();
        input.PointerUp(c.upX, c.upY, c.button);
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
        // This local backend hides the fixture's desk inside the test. It has to be detached
        // before the test returns, since the library holds only a pointer to it.
        int quits = 0;
        void Quit() override { ++quits; }
    } desk;
    SetBackend(&desk);
    struct Case {
        const char* what;
        bool fromAHandler;
        // The unload is expected at depth 1 from the idle loop, so the request opens an event
        // scope itself, and at 2 inside a click. For quitsInside, -1 means the handler never ran
        // and 0 that the quit was still pending.
        int hideDepth, quitsInside;
    };
    const Case cases[] = {{"from the idle loop", false, 1, -1}, {"from a pump inside a handler", true, 2, 0}};
    for (const Case& c : cases) {
        // Each case unloads the form, so it is loaded afresh.
        Load(form);
        desk.quits = 0;
        int quitsInside = -1;
        cards.onClick = [&](std::int16_t) {
            input.CloseRequested();
            // Read after the request has returned but with the handler still running, where a quit
            // would come too early.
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
    // The last case asks for the scale already in force, since 0.5 was raised to 1, and must
    // repaint all the same.
    const struct { double given, kept; } cases[] = {{1.5, 1.5}, {2, 2}, {0.5, 1}, {1, 1}};
    for (const auto& c : cases) {
        const int before = invalidations;
        input.ScaleChanged(c.given);
        EXPECT_EQ(input.Scale(), c.kept);
        EXPECT_GT(invalidations, before);
    }
}
