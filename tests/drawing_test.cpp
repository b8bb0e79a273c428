#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/drawing.h"

using platform::Drawing;

// Against plain whole pixels, through the switch to whole pixels when the inks run out: every
// pixel drawn before the switch and after it reads back, rows and all, and nothing else changes.
TEST(Drawing, KeepsEveryPixelWhateverTheNumberOfInks) {
    for (int inks : {1, 3, 255, 256, 1000}) {
        const int w = 37, h = 23;
        Drawing d(w, h);
        std::vector<std::uint32_t> want(static_cast<size_t>(w) * h, 0u);
        std::mt19937 rng(static_cast<unsigned>(inks));
        for (int n = 0; n < 4000; ++n) {
            const int x = static_cast<int>(rng() % (w + 4)) - 2, y = static_cast<int>(rng() % (h + 4)) - 2;
            const std::uint32_t argb = 0xff000000u | static_cast<std::uint32_t>(n % inks) * 0x10101u;
            d.Set(x, y, argb);
            if (x >= 0 && y >= 0 && x < w && y < h) want[static_cast<size_t>(y) * w + x] = argb;
        }
        const platform::Bitmap b = d.ToBitmap();
        EXPECT_EQ(b.width, w);
        EXPECT_EQ(b.height, h);
        EXPECT_EQ(b.pixels, want) << inks << " inks";
        EXPECT_EQ(d.at(5, 7), want[7 * w + 5]) << inks << " inks";
        EXPECT_EQ(d.Rows(4, 3), std::vector<std::uint32_t>(want.begin() + 4 * w, want.begin() + 7 * w)) << inks << " inks";
    }
}
