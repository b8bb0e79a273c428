#include <gtest/gtest.h>

#include <cmath>

#include "core/scale.h"

using namespace platform;

namespace {

constexpr std::uint32_t kWhite = 0xffffffffu, kBlack = 0xff000000u;

Bitmap filled(int w, int h, std::uint32_t c) {
    Bitmap b;
    b.width = w;
    b.height = h;
    b.pixels.assign(static_cast<size_t>(w) * h, c);
    return b;
}

void set(Bitmap& b, int x, int y, std::uint32_t c) { b.pixels[static_cast<size_t>(y) * b.width + x] = c; }

// A one-pixel outline of the rectangle from (x0, y0) to (x1, y1) inclusive, like a bevel line.
void outline(Bitmap& b, int x0, int y0, int x1, int y1) {
    for (int x = x0; x <= x1; ++x) set(b, x, y0, kBlack), set(b, x, y1, kBlack);
    for (int y = y0; y <= y1; ++y) set(b, x0, y, kBlack), set(b, x1, y, kBlack);
}

double ink(std::uint32_t p) { return (255.0 - (p & 0xffu)) / 255.0; }

// Fractional factors across and down, and where the area's corner falls in its first device pixel.
// The last two are a little off 1.25 and 1.5, as when a window is rounded to whole device pixels.
struct Placement {
    double sx, sy, ox, oy;
    DeviceArea on(const Bitmap& b) const { return {ox, oy, b.width * sx, b.height * sy}; }
};
const Placement kFractional[] = {
    {1.25, 1.25, 0, 0},       {1.5, 1.5, 0, 0},        {1.5, 1.5, 0, 0.5},    {1.75, 1.75, 0, 0.25},
    {1.75, 1.75, 0.25, 0.75}, {1.25, 1.25, 0.75, 0.5}, {1.24, 1.25, 0, 0.75}, {1.5, 1.49, 0.5, 0},
};

}  // namespace

TEST(ScaleTest, WholeFactorsReplicateEveryPixel) {
    Bitmap b = filled(7, 5, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) set(b, x, y, 0xff000000u | static_cast<std::uint32_t>(x * 0x2301 + y * 0x450007));
    for (int s : {1, 2, 3}) {
        const Bitmap d = ToDevicePixels(b, s);
        ASSERT_EQ(d.width, 7 * s);
        ASSERT_EQ(d.height, 5 * s);
        for (int j = 0; j < d.height; ++j)
            for (int i = 0; i < d.width; ++i)
                ASSERT_EQ(d.at(i, j), b.at(i / s, j / s)) << "x" << s << " at " << i << "," << j;
    }
}

TEST(ScaleTest, SizeCoversEveryTouchedPixelAndTheRestIsOutside) {
    struct Case {
        DeviceArea area;
        int w, h;
    };
    const Case cases[] = {
        {{0, 0, 397.5, 277.5}, 398, 278},          // 265 x 185 at 1.5
        {{0, 28.5, 397.5, 277.5}, 398, 278},       // half a pixel down: ends on a whole pixel
        {{0.5, 23.75, 331.25, 231.25}, 332, 232},  // 1.25
        {{0, 33.25, 463.75, 323.75}, 464, 324},    // 1.75
        {{0, 23.75, 331, 231.25}, 331, 232},       // 1.25 in a window rounded down to 331 pixels
    };
    for (const Case& c : cases) {
        const Bitmap d = ToDevicePixels(filled(265, 185, kBlack), c.area, kWhite);
        EXPECT_EQ(d.width, c.w) << c.area.width;
        EXPECT_EQ(d.height, c.h) << c.area.height;
        // The pixels on the edge are only partly inside: black for that part, white for the rest.
        const double fx = c.area.left - std::floor(c.area.left), fy = c.area.top - std::floor(c.area.top);
        const double right = fx + c.area.width - (d.width - 1), bottom = fy + c.area.height - (d.height - 1);
        EXPECT_NEAR(ink(d.at(0, 0)), (1 - fx) * (1 - fy), 1 / 255.0) << c.area.width;
        EXPECT_NEAR(ink(d.at(d.width - 1, d.height / 2)), right, 1 / 255.0) << c.area.width;
        EXPECT_NEAR(ink(d.at(d.width / 2, d.height - 1)), bottom, 1 / 255.0) << c.area.width;
    }
}

// At any fractional factor a one-pixel line weighs that factor in device pixels across, all along
// its length and on all four sides: of the window's edge and of a card's outline inside it.
TEST(ScaleTest, OnePixelLinesWeighTheSameEverywhere) {
    Bitmap b = filled(40, 30, kWhite);
    outline(b, 0, 0, 39, 29);  // the window's edge
    outline(b, 7, 5, 22, 18);  // a card, its sides at odd and even places
    outline(b, 26, 9, 33, 24);
    struct Line {
        bool vertical;
        int at, from, to;
    };  // from..to exclusive of the corners
    const Line lines[] = {
        {true, 0, 1, 28},   {true, 39, 1, 28},  {false, 0, 1, 38},  {false, 29, 1, 38},
        {true, 7, 6, 17},   {true, 22, 6, 17},  {false, 5, 8, 21},  {false, 18, 8, 21},
        {true, 26, 10, 23}, {true, 33, 10, 23}, {false, 9, 27, 32}, {false, 24, 27, 32},
    };
    for (const Placement& pl : kFractional) {
        const Bitmap d = ToDevicePixels(b, pl.on(b), kWhite);
        for (const Line& l : lines) {
            const double off = l.vertical ? pl.ox : pl.oy, offAlong = l.vertical ? pl.oy : pl.ox;
            const double across = l.vertical ? pl.sx : pl.sy, along = l.vertical ? pl.sy : pl.sx;
            // Across the line: from the middle of the pixel before it to that of the one after it.
            const int a0 = static_cast<int>(std::floor(off + (l.at - 0.5) * across));
            const int a1 = static_cast<int>(std::ceil(off + (l.at + 1.5) * across));
            // Along it: device pixels lying wholly within the stretch between the corners.
            const int b0 = static_cast<int>(std::ceil(offAlong + l.from * along));
            const int b1 = static_cast<int>(std::floor(offAlong + l.to * along));
            ASSERT_LT(b0, b1);
            for (int at = b0; at < b1; ++at) {
                double weight = 0;
                for (int x = std::max(a0, 0); x < std::min(a1, l.vertical ? d.width : d.height); ++x)
                    weight += ink(l.vertical ? d.at(x, at) : d.at(at, x));
                ASSERT_NEAR(weight, across, 0.01) << "x" << pl.sx << "," << pl.sy << " offset " << pl.ox << "," << pl.oy
                                                  << (l.vertical ? " column " : " row ") << l.at << " at " << at;
            }
        }
    }
}

// Art stays sharp: across an edge between two colours at most one device pixel is a blend, and
// every other pixel keeps its colour exactly.
TEST(ScaleTest, EdgesBlendIntoAtMostOneDevicePixel) {
    constexpr std::uint32_t kNavy = 0xff000080u, kYellow = 0xffffff00u;
    Bitmap b = filled(24, 24, kYellow);
    struct Box {
        int x0, y0, x1, y1;
    };  // solid, their sides at every place modulo 4
    for (const Box& r : {Box{1, 2, 4, 4}, Box{7, 1, 9, 6}, Box{12, 8, 17, 11}, Box{19, 13, 22, 22}, Box{2, 15, 14, 21}})
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) set(b, x, y, kNavy);
    for (const Placement& pl : kFractional) {
        const Bitmap d = ToDevicePixels(b, pl.on(b), kYellow);
        // The logical pixel a device row or column lies wholly within, or -1 when it straddles two.
        auto within = [&](int i, double off, double scale) {
            const double k = std::floor((i - off) / scale);
            return off + (k + 1) * scale >= i + 1 ? static_cast<int>(k) : -1;
        };
        for (int j = 0; j < d.height; ++j)
            for (int i = 0; i < d.width; ++i) {
                const int lx = within(i, pl.ox, pl.sx), ly = within(j, pl.oy, pl.sy);
                if (lx >= 0 && ly >= 0 && lx < b.width && ly < b.height) {
                    ASSERT_EQ(d.at(i, j), b.at(lx, ly)) << "x" << pl.sx << "," << pl.sy << " at " << i << "," << j;
                }
            }
        auto mixed = [&](int i, int j) { return d.at(i, j) != kNavy && d.at(i, j) != kYellow; };
        for (int j = 0; j < d.height; ++j) {
            if (within(j, pl.oy, pl.sy) < 0) continue;  // a row along a horizontal edge is all blend
            for (int i = 1; i < d.width; ++i)
                ASSERT_FALSE(mixed(i - 1, j) && mixed(i, j))
                    << "x" << pl.sx << "," << pl.sy << " row " << j << " at " << i;
        }
        for (int i = 0; i < d.width; ++i) {
            if (within(i, pl.ox, pl.sx) < 0) continue;
            for (int j = 1; j < d.height; ++j)
                ASSERT_FALSE(mixed(i, j - 1) && mixed(i, j))
                    << "x" << pl.sx << "," << pl.sy << " column " << i << " at " << j;
        }
    }
}
