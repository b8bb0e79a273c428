#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "form.h"
#include "services.h"

using namespace platform;

namespace {

// A 6 x 4 board like the game's: 32-pixel widgets 40 pixels apart, from (16, 16).
struct Board : ::testing::Test, FormObserver {
    Form form{"frmBoard", "Board", 3975, 2775};
    ImageArray& cards = form.AddImageArray("cards");
    std::vector<int> clicked, focusEvents;
    std::vector<std::pair<int, unsigned>> told;  // (index, AccessibleChange bits)
    int invalidations = 0;

    Board() {
        Bitmap b;
        b.width = b.height = 32;
        b.pixels.assign(32 * 32, 0xff00ff00u);
        const Picture pic({b});
        for (int i = 1; i <= 24; ++i)
            form.AddImage(&cards, i, 240 + 600 * ((i - 1) % 6), 240 + 600 * ((i - 1) / 6), 480, 480).SetPicture(pic);
        cards.onClick = [this](std::int16_t i) { clicked.push_back(i); };
        form.SetKeyboardGrid(cards, 6);
        form.SetObserver(this);
        Load(form);
    }
    ~Board() override {
        form.SetObserver(nullptr);
        if (form.Loaded()) Unload(form);
        SetBackend(nullptr);
    }
    void Invalidate() override { ++invalidations; }
    void MenuChanged(MenuItem&) override {}
    void Hide() override {}
    void FocusMoved(Image& img) override { focusEvents.push_back(img.Index()); }
    void AccessibleChanged(Image& img, unsigned changes) override { told.emplace_back(img.Index(), changes); }

    int focus() const { return form.Focused() ? form.Focused()->Index() : 0; }
    void keys(std::initializer_list<BoardKey> ks) {
        for (BoardKey k : ks) EXPECT_TRUE(form.KeyPress(k));
    }
};

using K = BoardKey;

// A desktop that runs `during` in each pump and while a box is open.
struct Desk : Backend {
    std::function<void()> during;
    void DoEvents() override { if (during) during(); }
    void MsgBox(const std::string&, int, const std::string&) override { if (during) during(); }
};

}  // namespace

TEST_F(Board, ArrowsMoveAlongRowsAndColumnsAndStopAtTheEdges) {
    struct Case { const char* what; std::vector<K> keys; int focus; };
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
    Desk desk;
    SetBackend(&desk);
    int rendersDiffer = 0;
    const Bitmap before = form.Render(RGB(192, 192, 192));
    desk.during = [&] {
        for (K k : {K::Right, K::Down, K::End, K::Press}) EXPECT_TRUE(form.KeyPress(k));
        form.PressWidget(cards(9));
        rendersDiffer += form.Render(RGB(192, 192, 192)).pixels != before.pixels;
    };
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
    desk.during = [&] {
        if (inner) return;
        inner = true;
        form.PointerClick(cards(20));
        inner = false;
    };
    form.PointerClick(cards(6));
    EXPECT_EQ(focus(), 6);
    EXPECT_EQ(clicked, (std::vector<int>{5, 6, 20, 20}));
    SetBackend(nullptr);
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
    EXPECT_EQ(form.Render(face).at(cards(24).PixelLeft() - 3, cards(24).PixelTop() - 3),
              ToArgb(face));
}

TEST_F(Board, FocusEventsFollowEveryMoveCueOrNot) {
    form.PointerClick(cards(2));  // before any cue: a reader still follows
    form.PointerClick(cards(2));  // no move, no event
    keys({K::Left, K::Left, K::Down});  // the first key shows the cue and tells nothing new
    form.PointerClick(cards(12));
    keys({K::Right});  // an edge: no move, no event
    EXPECT_EQ(focusEvents, (std::vector<int>{2, 1, 7, 12}));
    const int before = invalidations;
    keys({K::Left});
    EXPECT_GT(invalidations, before);
}

TEST_F(Board, ChangesAreToldWhereTheWorldCanLookAndAPressThatWouldBeDroppedIsUnavailable) {
    Desk desk;
    SetBackend(&desk);
    std::string state = "quiet";
    bool refuse = false;
    form.SetDescriber([&](const Image& img) {
        return AccessibleText{"Widget " + std::to_string(img.Index()), img.Index() == 5 ? state : "", !refuse};
    });
    EXPECT_EQ(form.Accessible(cards(5)), (AccessibleText{"Widget 5", "quiet", true}));
    EXPECT_TRUE(told.empty());  // the first words are nothing new

    // Inside a handler nothing is told until the world can look: a pump, a box, the end.
    std::vector<std::vector<std::pair<int, unsigned>>> seen;
    desk.during = [&] { seen.push_back(std::exchange(told, {})); };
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
    desk.during = [&] { availableInBox = form.Accessible(cards(1)).available; };
    MsgBox("box", vbInformation, "Box");
    EXPECT_FALSE(availableInBox);
    EXPECT_EQ(told.size(), 2u * 23);  // off at the box, on again after; 9 stays hidden
    Unload(form);
    EXPECT_FALSE(form.Accessible(cards(1)).available);
    SetBackend(nullptr);
}

TEST_F(Board, TheFocusedWidgetsNewsIsToldBeforeTheRest) {
    std::map<int, std::string> shows;
    form.SetDescriber([&](const Image& img) { return AccessibleText{"Widget", shows[img.Index()], true}; });
    using Told = std::vector<std::pair<int, unsigned>>;
    struct Case { std::vector<K> keys; Told want; };
    const Case cases[] = {
        {{K::End}, {{24, kDescriptionChanged}, {3, kDescriptionChanged}, {11, kDescriptionChanged}}},
        {{K::Home, K::Down, K::Down, K::Right, K::Right, K::Right, K::Right}, {{17, kDescriptionChanged}, {3, kDescriptionChanged}, {11, kDescriptionChanged}, {24, kDescriptionChanged}}},
        {{K::Home}, {{3, kDescriptionChanged}, {11, kDescriptionChanged}, {17, kDescriptionChanged}, {24, kDescriptionChanged}}},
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
