// Playing the board by keys: the focus, the press, the cue.
#include <gtest/gtest.h>

#include <vector>

#include "board_fixture.h"

using namespace platform;
using fixture::Board;
using fixture::K;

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

// A host paints in bands; whichever way the area is cut, the bands make the very picture of the
// whole. The cue's ink is chosen over its whole ring, so a band that holds only part of it agrees.
TEST_F(Board, BandsMakeTheWholePictureCueIncluded) {
    form.SetAutoRedraw(vbTrue);
    form.SetScaleMode(vbPixels);
    const int l = cards(2).PixelLeft(), t = cards(2).PixelTop();
    form.Line(38, l - 3, t + 34, l + 34, t + 34, RGB(0, 0, 0));  // black under the ring's bottom edge only
    keys({K::Right});
    ASSERT_EQ(focus(), 2);
    const Color face = RGB(192, 192, 192);
    const Bitmap whole = form.Render(face);
    ASSERT_EQ(whole.at(l - 3, t - 3), 0xffffffffu);  // black ink would vanish on the bottom edge
    for (int rows : {1, 5, Form::kBandRows, 185, 400}) {
        std::vector<std::uint32_t> pixels;
        for (int top = 0; top < form.PixelHeight(); top += rows) {
            const Bitmap band = form.Render(face, top, rows);
            EXPECT_EQ(band.width, whole.width);
            EXPECT_EQ(band.height, std::min(rows, form.PixelHeight() - top)) << rows << " rows from " << top;
            pixels.insert(pixels.end(), band.pixels.begin(), band.pixels.end());
        }
        EXPECT_EQ(pixels, whole.pixels) << "bands of " << rows;
    }
    // Rows asked beyond the area are not there.
    EXPECT_EQ(form.Render(face, -5, 10).pixels,
              std::vector<std::uint32_t>(whole.pixels.begin(), whole.pixels.begin() + 5 * whole.width));
    EXPECT_EQ(form.Render(face, 180, 32).height, 5);
    EXPECT_EQ(form.Render(face, 185, 32).height, 0);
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

TEST(KeyboardGrid, AFormWithoutAGridTakesNoBoardKeys) {
    Form form{"frmPlain", "Plain", 1500, 1500};
    Load(form);
    EXPECT_FALSE(form.KeyPress(BoardKey::Right));
    EXPECT_EQ(form.Focused(), nullptr);
    EXPECT_FALSE(form.FocusCues());
    Unload(form);
}
