// The board as assistive technology sees it: what is told, when, and in what words.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"

using namespace platform;
using fixture::Board;
using fixture::K;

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
        EXPECT_EQ(access.Label(c.child), c.text.description) << c.child;
        // Or all in one name, the state still first.
        EXPECT_EQ(StatedName(access.Text(c.child)), c.stated) << c.child;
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
    EXPECT_EQ(access.State(0, true), (AccessibleState{true, true, true, true}));
    EXPECT_EQ(access.FocusChild(true), 0);
    EXPECT_EQ(access.State(0, false), (AccessibleState{true, false, true, true}));
    EXPECT_EQ(access.FocusChild(false), -1);
    for (const Case& c : cases) {
        Load(form);
        cards(3).SetEnabled(vbTrue);
        cards(3).SetVisible(vbTrue);
        form.KeyPress(K::Home);
        c.set();
        EXPECT_EQ(access.State(c.child, c.windowFocused), c.state) << c.what;
        const bool focused = c.state.focused;
        EXPECT_EQ(access.FocusChild(c.windowFocused) == c.child, focused) << c.what;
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
    access.RunPresses();
    EXPECT_EQ(clicked, (std::vector<int>{5, 7}));
    access.RunPresses();  // each runs once
    EXPECT_EQ(clicked, (std::vector<int>{5, 7}));

    // A press asked for while a handler runs is refused when it comes, as a click would be.
    desk.During([&] {
        access.Press(9);
        access.RunPresses();
    });
    cards.onClick = [&](std::int16_t i) {
        clicked.push_back(i);
        if (i == 1) DoEvents();
    };
    access.Press(0);
    access.RunPresses();
    EXPECT_EQ(clicked, (std::vector<int>{5, 7, 1}));
    EXPECT_EQ(pressesAsked, 3);
    cards(2).SetEnabled(vbFalse);
    access.Press(1);
    access.RunPresses();
    EXPECT_EQ(clicked, (std::vector<int>{5, 7, 1}));  // a disabled widget takes no press
    SetBackend(nullptr);
}
