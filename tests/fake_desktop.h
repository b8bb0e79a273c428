#pragma once
// The desktop of the unit tests, played by hand: a tick clock that moves on with every
// pump, boxes and sounds recorded instead of shown and played, the desktop's colours,
// and whatever a test wants to happen inside a pump or while a box is open.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/form.h"
#include "core/services.h"
#include "core/system.h"

namespace fake {

struct Box {
    std::string prompt;
    int style = 0;
    std::string title;
    bool operator==(const Box&) const = default;
};

inline void PrintTo(const Box& b, std::ostream* os) {
    *os << "{\"" << b.prompt << "\", " << b.style << ", \"" << b.title << "\"}";
}

struct Desktop : platform::Backend {
    std::uint32_t ticks = 0;
    std::uint32_t step = 0;  // ticks each pump moves the clock on
    int pumps = 0, quits = 0;
    std::vector<std::string> sounds;
    std::vector<Box> boxes;
    int boxStyle = 0;  // when set, a box of any other style fails the test
    platform::Color face = platform::RGB(192, 192, 192);
    platform::Color highlight = platform::RGB(255, 255, 255);
    platform::Color shadow = platform::RGB(128, 128, 128);
    platform::Color text = platform::RGB(0, 0, 0);
    std::function<void()> duringPump, duringBox;

    void DoEvents() override {
        ++pumps;
        ticks += step;
        if (duringPump) {
            auto f = duringPump;  // may be replaced while it runs
            f();
        }
    }
    void WaitEvents(std::uint32_t) override { DoEvents(); }
    void MsgBox(const std::string& prompt, int style, const std::string& title) override {
        if (boxStyle != 0) {
            EXPECT_EQ(style, boxStyle) << prompt;
        }
        boxes.push_back({prompt, style, title});
        if (duringBox) {
            auto f = duringBox;
            f();
        }
    }
    void PlaySound(const std::string& path) override { sounds.push_back(path); }
    platform::Color SysColor(int index) override {
        switch (index) {
            case platform::COLOR_BTNHIGHLIGHT: return highlight;
            case platform::COLOR_BTNSHADOW: return shadow;
            case platform::COLOR_BTNTEXT: return text;
            default: return face;
        }
    }
    void Quit() override { ++quits; }

    // The same function in every pump and every box.
    void During(const std::function<void()>& f) { duringPump = duringBox = f; }
};

// Puts the fake desktop in place and its clock behind GetTickCount; afterwards unloads
// whatever a test left loaded and gives the services back their real desktop, clock and draws.
struct DesktopTest : ::testing::Test {
    Desktop desk;
    void SetUp() override {
        platform::SetBackend(&desk);
        platform::SetTickSource([this] { return desk.ticks; });
    }
    void TearDown() override {
        for (platform::Form* f : platform::Forms()) platform::Unload(*f);
        platform::SetBackend(nullptr);
        platform::SetTickSource({});
        platform::SetRndSource({});
        platform::SetTimerSource({});
    }
};

}  // namespace fake
