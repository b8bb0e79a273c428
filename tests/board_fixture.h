#pragma once
// The board the keyboard, input and accessibility tests play on: a form like the game's whose
// observer records what the core asks of its host.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/accessible.h"
#include "core/form.h"
#include "core/input.h"
#include "core/services.h"
#include "fake_desktop.h"

namespace fixture {

using namespace platform;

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
    AccessibleBoard access{form, [this] { ++warmUps; }};
    int pressesAsked = 0;  // times the core asked for RunPresses from the loop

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
    ~Board() override { form.SetObserver(nullptr); }
    void Invalidate() override { ++invalidations; }
    void MenuChanged(MenuItem&) override {}
    void Hide() override { hideDepth = EventScope::Depth(); }
    void FocusMoved(Image& img) override { focusEvents.push_back(img.Index()); }
    void AccessibleChanged(Image& img, unsigned changes) override { told.emplace_back(img.Index(), changes); }
    bool AccessibilityListening() const override { return listening; }
    void CapturePointer(bool on) override { captures.push_back(on); }
    void RunPressesLater() override { ++pressesAsked; }

    int focus() const { return form.Focused() ? form.Focused()->Index() : 0; }
    void keys(std::initializer_list<BoardKey> ks) {
        for (BoardKey k : ks) EXPECT_TRUE(form.KeyPress(k));
    }
};

using K = BoardKey;

}  // namespace fixture
