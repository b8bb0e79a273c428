#pragma once
#include <cstdint>

namespace platform {

// Classic 16-bit booleans: any non-zero value counts as true.
using Boolean = std::int16_t;
constexpr Boolean vbTrue = -1;
constexpr Boolean vbFalse = 0;

// 0x00BBGGRR, as the classic desktop APIs hand colours out; 0 is black.
using Color = std::uint32_t;
constexpr Color RGB(int r, int g, int b) {
    return static_cast<Color>((r & 0xff) | ((g & 0xff) << 8) | ((b & 0xff) << 16));
}

// 0xFFRRGGBB, opaque, as images keep their pixels.
constexpr std::uint32_t ToArgb(Color c) { return 0xff000000u | ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff); }

constexpr int TwipsPerPixel = 15;

enum ScaleModes : std::int32_t { vbTwips = 1, vbPixels = 3 };

}  // namespace platform
