/*
 * Checks the colour decisions of core/scheme.h: the contrast between two colours, the ink a mark
 * gets over given pixels, and when a title bar goes dark. ContrastRatio is first pinned to known
 * values and then used to judge what MarkArgb returns, so when the first test fails, the other
 * contrast results mean little. The tests share only the colour helper and constants and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/scheme.h"

using namespace platform;

namespace {

// Each channel must be 0 to 255; a larger value would spill into the channel above it.
constexpr std::uint32_t argb(int r, int g, int b) {
    return 0xff000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b);
}
constexpr std::uint32_t kBlack = argb(0, 0, 0), kWhite = argb(255, 255, 255);

TEST(Contrast, FollowsTheWcagFormulaWhicheverColourIsLighter) {
    struct Case {
        std::uint32_t a, b;
        double ratio;
    } cases[] = {
        {kBlack, kWhite, 21.0},
        {kWhite, kBlack, 21.0},
        {argb(119, 119, 119), argb(119, 119, 119), 1.0},
        {kBlack, argb(239, 239, 239), 18.26},    // black on Qt's Fusion face
        {kWhite, argb(118, 118, 118), 4.54},     // the grey that just passes for text
        {argb(255, 0, 0), kWhite, 4.0},          // pure red weighs little
        {argb(0, 255, 0), kBlack, 15.3},         // pure green weighs most
    };
    // The ratio is taken on relative luminance, with 0.05 added to both sides. Pure red has
    // 0.2126, so against white it gives 1.05 / 0.2626, about 4.0.
    for (const auto& c : cases) EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.01) << std::hex << c.a << " " << c.b;
}

TEST(Contrast, AMarkTakesTheDesktopsInkWhileItShowsElseTheBetterOfBlackAndWhite) {
    const std::uint32_t navy = argb(0, 0, 128), dark = argb(53, 53, 53);
    // Over the 119 grey, black narrowly beats white, about 4.69 to 4.48. With no pixels under the
    // mark, the ink comes back as it is.
    struct Case {
        const char* scheme;
        std::uint32_t ink;
        std::vector<std::uint32_t> under;
        std::uint32_t want;
    } cases[] = {
        {"light, Fusion", kBlack, {argb(239, 239, 239)}, kBlack},
        {"Adwaita dark", argb(238, 238, 236), {dark}, argb(238, 238, 236)},
        {"High Contrast Black", kWhite, {kBlack}, kWhite},
        {"High Contrast White", kBlack, {kWhite}, kBlack},
        {"ink with no alpha of its own", 0x00ffff00u, {kBlack}, argb(255, 255, 0)},
        {"black ink on a dark face", kBlack, {dark}, kWhite},
        {"navy ink on a dark face", navy, {dark}, kWhite},
        {"ink as grey as the face", argb(128, 128, 128), {argb(119, 119, 119)}, kBlack},
        {"ink that fails over one pixel", argb(150, 150, 150), {dark, dark, argb(100, 100, 100)}, kWhite},
        {"over nothing", navy, {}, navy},
    };
    for (const auto& c : cases) {
        const std::uint32_t got = MarkArgb(c.ink, c.under);
        EXPECT_EQ(got, c.want) << c.scheme << ": got " << std::hex << got;
        // Checked apart from want, so a table entry that itself falls short of the minimum still
        // fails.
        for (std::uint32_t p : c.under)
            EXPECT_GE(ContrastRatio(got, p), kMinimumContrast) << c.scheme << ": against " << std::hex << p;
    }
}

TEST(Contrast, BlackOrWhiteReachesTheMinimumOverAnyOneColour) {
    // The ratios of black and of white against one colour multiply to 21, so the better is at
    // least the square root of 21, about 4.58. Steps of 17 hit both 0 and 255, giving 16 levels a
    // channel.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17) {
                const std::uint32_t face = argb(r, g, b);
                // The desktop's ink is the face itself: the worst a scheme can give.
                EXPECT_GE(ContrastRatio(MarkArgb(face, {face}), face), 4.5) << r << "," << g << "," << b;
            }
}

TEST(TitleBar, GoesDarkOnlyWhereAppsAreSetDarkAndNoHighContrastRules) {
    struct Case {
        std::optional<std::uint32_t> appsUseLightTheme;
        bool highContrast, dark;
    } cases[] = {
        {0u, false, true},
        {1u, false, false},
        {std::nullopt, false, false},  // Windows before 10, or never set
        {0u, true, false},
        {2u, false, false},            // anything but 0 is light, as Windows reads it
    };
    // An unset value prints as -1, which no row holds.
    for (const auto& c : cases)
        EXPECT_EQ(DarkTitleBar(c.appsUseLightTheme, c.highContrast), c.dark)
            << (c.appsUseLightTheme ? static_cast<int>(*c.appsUseLightTheme) : -1) << " " << c.highContrast;
}

}  // namespace
