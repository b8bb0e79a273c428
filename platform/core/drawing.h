#pragma once
// What a form's pen has drawn: one byte a pixel, naming one of the inks used so far, while there
// are fewer than 256 of them (bevels take two or three); whole 0xAARRGGBB pixels after that.

#include <cstdint>
#include <vector>

#include "core/picture.h"

namespace platform {

class Drawing {
public:
    Drawing(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    // 0 where nothing has been drawn.
    std::uint32_t at(int x, int y) const;
    // argb must be opaque; points outside are ignored.
    void Set(int x, int y, std::uint32_t argb);
    // Rows [top, top + rows), which must lie inside, as whole pixels.
    std::vector<std::uint32_t> Rows(int top, int rows) const;
    Bitmap ToBitmap() const { return Bitmap{width_, height_, Rows(0, height_)}; }

private:
    std::uint8_t inkOf(std::uint32_t argb);  // 0 once the inks have run out
    void widen();

    int width_, height_;
    std::vector<std::uint8_t> narrow_;
    std::vector<std::uint32_t> inks_{0u};  // by index; 0 is "nothing drawn"
    std::vector<std::uint32_t> wide_;      // in use once the inks have run out
    std::uint32_t lastArgb_ = 0;           // a pen draws many pixels in one ink
    std::uint8_t lastInk_ = 0;
};

}  // namespace platform
