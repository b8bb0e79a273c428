// What a reader is told, decided in the core for every host: the words and events of each
// style, and what the window's focus changes of it.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/accessible.h"
#include "core/form.h"
#include "core/input.h"
#include "core/reader.h"
#include "core/services.h"
#include "fake_desktop.h"

using namespace platform;

namespace {

using E = ReaderEvent;
using S = ReaderStyle;

TEST(ReaderStyles, EachStyleGetsItsWordsAndItsEventsForEveryChange) {
    const AccessibleText card{"Row 1, column 2", "face down", true};
    const AccessibleText blank{"Row 1, column 2", "", true};
    struct Case {
        S style;
        bool labelled;
        ReaderWords words, blankWords;
        // For a change of the name, the description, the availability, and all three.
        std::vector<E> name, description, available, all;
    };
    const Case cases[] = {
        {S::LabelThenDescription,
         true,
         {"Row 1, column 2", "face down", "face down"},
         {"Row 1, column 2", "", ""},
         {E::NameChanged},
         {E::DescriptionChanged},
         {E::StateChanged},
         {E::NameChanged, E::DescriptionChanged, E::StateChanged}},
        // The state leads, and a new state is a new name.
        {S::StateInName,
         false,
         {"face down, Row 1, column 2", "", ""},
         {"Row 1, column 2", "", ""},
         {E::NameChanged},
         {E::NameChanged},
         {E::StateChanged},
         {E::NameChanged, E::StateChanged}},
        {S::NameThenDescription,
         false,
         {"Row 1, column 2", "face down", ""},
         {"Row 1, column 2", "", ""},
         {E::NameChanged},
         {E::DescriptionChanged},
         {E::StateChanged},
         {E::NameChanged, E::DescriptionChanged, E::StateChanged}},
    };
    for (const Case& c : cases) {
        const int style = static_cast<int>(c.style);
        EXPECT_EQ(HasLabel(c.style), c.labelled) << style;
        EXPECT_EQ(WordsFor(c.style, card), c.words) << style;
        EXPECT_EQ(WordsFor(c.style, blank), c.blankWords) << style;
        EXPECT_EQ(EventsFor(c.style, kNameChanged), c.name) << style;
        EXPECT_EQ(EventsFor(c.style, kDescriptionChanged), c.description) << style;
        EXPECT_EQ(EventsFor(c.style, kAvailableChanged), c.available) << style;
        EXPECT_EQ(EventsFor(c.style, kNameChanged | kDescriptionChanged | kAvailableChanged), c.all) << style;
        EXPECT_TRUE(EventsFor(c.style, 0).empty()) << style;
    }
}

// A 3 x 2 board in a window whose focus the test gives and takes.
struct Window : fake::DesktopTest, FormObserver {
    Form form{"frmBoard", "Board", 2000, 1400};
    ImageArray& cards = form.AddImageArray("cards");
    FormInput input{form, [] {}};
    AccessibleBoard board{form, S::NameThenDescription, [] {}};
    std::vector<int> told;  // the cards a reader was told the focus is on
    int runsAsked = 0;
    bool listening = true;

    Window() {
        for (int i = 1; i <= 6; ++i)
            form.AddImage(&cards, i, 240 + 600 * ((i - 1) % 3), 240 + 600 * ((i - 1) / 3), 480, 480);
        form.SetKeyboardGrid(cards, 3);
        form.SetObserver(this);
        Load(form);
    }
    ~Window() override { form.SetObserver(nullptr); }
    void Invalidate() override {}
    void MenuChanged(MenuItem&) override {}
    void Hide() override {}
    void FocusMoved(Image& card) override { told.push_back(card.Index()); }
    bool AccessibilityListening() const override { return listening; }
    void RunLater() override { ++runsAsked; }
};

TEST_F(Window, AReaderHearsOfTheFocusOnlyWhileTheWindowHasIt) {
    // Without the window's focus the focus moves, and nobody is told of it.
    form.KeyPress(BoardKey::Right);
    form.PointerClick(cards(5));
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(board.FocusChild(), -1);

    // Once the window has it, the focused card is told from the loop, after the desktop has
    // told of the window itself, and once.
    input.FocusChanged(true);
    EXPECT_EQ(runsAsked, 1);
    EXPECT_TRUE(told.empty());
    board.RunQueued();
    board.RunQueued();
    EXPECT_EQ(told, std::vector<int>{5});
    EXPECT_EQ(board.FocusChild(), 4);
    form.KeyPress(BoardKey::Left);
    EXPECT_EQ(told, (std::vector<int>{5, 4}));

    // Lost again before the loop ran: nothing is told of a focus the window no longer has.
    input.FocusChanged(false);
    input.FocusChanged(true);
    input.FocusChanged(false);
    board.RunQueued();
    EXPECT_EQ(told, (std::vector<int>{5, 4}));

    // With no reader listening, nothing is told at all.
    listening = false;
    input.FocusChanged(true);
    board.RunQueued();
    form.KeyPress(BoardKey::Right);
    EXPECT_EQ(told, (std::vector<int>{5, 4}));
}

TEST_F(Window, LosingTheFocusLetsGoOfAHeldKey) {
    std::vector<int> clicked;
    cards.onClick = [&](std::int16_t i) { clicked.push_back(i); };
    input.FocusChanged(true);
    EXPECT_TRUE(input.KeyDown(Key::Space, 0, false, 10));
    EXPECT_TRUE(input.KeyDown(Key::Space, 0, false, 20));  // held: no second press
    EXPECT_EQ(clicked, std::vector<int>{1});
    input.FocusChanged(false);  // its release goes elsewhere
    input.FocusChanged(true);
    EXPECT_TRUE(input.KeyDown(Key::Space, 0, false, 30));
    EXPECT_EQ(clicked, (std::vector<int>{1, 1}));
}

struct Waits : fake::Desktop {
    std::vector<std::uint32_t> asked;
    void WaitEvents(std::uint32_t ms) override { asked.push_back(ms); }
};

TEST(Waits, NoHostIsAskedToWaitLongerThanTheLongestWait) {
    Waits waits;
    SetBackend(&waits);
    const std::uint32_t forever = std::numeric_limits<std::uint32_t>::max();
    for (std::uint32_t ms : {0u, 50u, kLongestWait, kLongestWait + 1, forever}) WaitEvents(ms);
    SetBackend(nullptr);
    EXPECT_EQ(waits.asked, (std::vector<std::uint32_t>{0, 50, kLongestWait, kLongestWait, kLongestWait}));
}

}  // namespace
