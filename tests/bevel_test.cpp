#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "core/services.h"
#include "core/system.h"
#include "fake_desktop.h"
#include "toolz.h"

using namespace platform;
using namespace toolz;

namespace {

constexpr Color kHighlight = RGB(250, 250, 250), kShadow = RGB(100, 100, 100);
enum Px { H, S, K };  // highlight, shadow, black

using Expected = std::map<std::pair<int, int>, Px>;

void row(Expected& e, int y, int x0, int x1, Px c) {
    for (int x = x0; x <= x1; ++x) e[{x, y}] = c;
}
void col(Expected& e, int x, int y0, int y1, Px c) {
    for (int y = y0; y <= y1; ++y) e[{x, y}] = c;
}

// Compares every pixel of the persistent image: what is not expected must be untouched.
void expectPixels(const Form& form, const Expected& e) {
    const Bitmap& img = form.PersistentImage();
    int wrong = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            auto it = e.find({x, y});
            const std::uint32_t want = it == e.end()     ? 0u
                                       : it->second == H ? ToArgb(kHighlight)
                                       : it->second == S ? ToArgb(kShadow)
                                                         : ToArgb(0);
            if (img.at(x, y) != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << std::hex << img.at(x, y) << ", want " << want;
        }
    EXPECT_EQ(wrong, 0);
}

// The thin ring just outside a card at (l, t), 32 pixels square: light top and left, dark bottom and right.
Expected cardRing(int l, int t) {
    Expected e;
    row(e, t - 1, l - 1, l + 31, H);
    col(e, l - 1, t - 1, t + 31, H);
    row(e, t + 32, l - 1, l + 32, S);
    col(e, l + 32, t - 1, t + 32, S);
    return e;
}

Expected swapped(Expected e) {
    for (auto& [p, c] : e)
        if (c != K) c = c == H ? S : H;
    return e;
}

struct BevelTest : fake::DesktopTest {
    void SetUp() override {
        DesktopTest::SetUp();
        desk.highlight = kHighlight;
        desk.shadow = kShadow;
    }
};

}  // namespace

TEST_F(BevelTest, FormBevelOnATenByEightArea) {
    Expected thick;
    row(thick, 0, 0, 9, K);
    row(thick, 7, 0, 9, K);
    col(thick, 0, 0, 7, K);
    col(thick, 9, 0, 7, K);
    row(thick, 1, 1, 7, H);
    col(thick, 1, 1, 5, H);
    col(thick, 8, 1, 6, S);
    row(thick, 6, 1, 8, S);
    Expected thin;
    row(thin, 0, 0, 8, H);
    col(thin, 0, 0, 6, H);
    col(thin, 9, 0, 7, S);
    row(thin, 7, 0, 9, S);

    for (const auto& [isThick, want] : {std::pair{true, thick}, std::pair{false, thin}}) {
        Form form{"f", "f", 150, 120};
        DrawFormBevel(form, vbTrue, isThick ? vbTrue : vbFalse);
        expectPixels(form, want);
        // The sunken bevel paints the same pixels, so it replaces the raised one entirely.
        DrawFormBevel(form, vbFalse, isThick ? 1 : 0);
        expectPixels(form, swapped(want));
    }
}

TEST_F(BevelTest, GameWindowThickRaisedFrame) {
    Form form{"f", "f", 3975, 2775};
    DrawFormBevel(form, 1, 1);  // any non-zero is true
    Expected e;
    row(e, 0, 0, 264, K);
    row(e, 184, 0, 264, K);
    col(e, 0, 0, 184, K);
    col(e, 264, 0, 184, K);
    row(e, 1, 1, 262, H);
    col(e, 1, 1, 182, H);
    col(e, 263, 1, 183, S);
    row(e, 183, 1, 263, S);
    expectPixels(form, e);
}

TEST_F(BevelTest, CardFramesThinThickAndSunken) {
    // Card 1 at (16, 16): row 15 and column 15 light from 15 to 47, row and column 48 dark from 15 to 48.
    const Expected thin = cardRing(16, 16);
    Expected thick = thin;
    for (int i : {14, 49}) {
        row(thick, i, 14, 49, K);
        col(thick, i, 14, 49, K);
    }
    for (const auto& [isThick, want] : {std::pair{false, thin}, std::pair{true, thick}}) {
        Form form{"f", "f", 3975, 2775};
        Image& card = form.AddImage(nullptr, 1, 240, 240, 480, 480);
        DrawControlBevel(form, card, vbTrue, isThick ? vbTrue : vbFalse);
        expectPixels(form, want);
        DrawControlBevel(form, card, vbFalse, isThick ? vbTrue : vbFalse);
        expectPixels(form, swapped(want));
    }
}

TEST_F(BevelTest, SettingsAreRestoredAndAutoRedrawStaysOn) {
    Form form{"f", "f", 3975, 2775};
    Image& card = form.AddImage(nullptr, 1, 240, 240, 480, 480);
    for (int which = 0; which < 2; ++which) {
        for (std::int32_t mode : {vbTwips, vbPixels}) {
            form.SetScaleMode(mode);
            form.SetDrawWidth(3);
            form.SetAutoRedraw(vbFalse);
            if (which == 0)
                DrawFormBevel(form, vbTrue, vbFalse);
            else
                DrawControlBevel(form, card, vbTrue, vbTrue);
            EXPECT_EQ(form.ScaleMode(), mode);
            EXPECT_EQ(form.DrawWidth(), 3);
            EXPECT_EQ(form.AutoRedraw(), vbTrue);
        }
    }
    // Drawn one pixel wide even though the form's pen was 3.
    EXPECT_EQ(form.PersistentImage().at(2, 2), 0u);
    EXPECT_EQ(form.PersistentImage().at(13, 20), 0u);
}

TEST_F(BevelTest, ControlBevelDrawsOnTheHoldingWindowInItsOwnScale) {
    Form holder{"holder", "h", 3975, 2775};
    Form other{"other", "o", 3975, 2775};
    Image& card = holder.AddImage(nullptr, 1, 240, 240, 480, 480);
    holder.SetAutoRedraw(vbTrue);  // the holder's own settings stay as they are: twips
    other.SetDrawWidth(2);
    DrawControlBevel(other, card, vbTrue, vbFalse);
    // In twips "one outside" is a fifteenth of a pixel: the ring lands on the card's own edge.
    Expected onEdge;
    row(onEdge, 16, 16, 47, H);
    col(onEdge, 16, 16, 47, H);
    row(onEdge, 48, 16, 48, S);
    col(onEdge, 48, 16, 48, S);
    expectPixels(holder, onEdge);
    expectPixels(other, {});
    EXPECT_EQ(other.DrawWidth(), 2);
    EXPECT_EQ(other.AutoRedraw(), vbTrue);
    EXPECT_EQ(holder.ScaleMode(), vbTwips);
}
