/*
 * Stores a drawing as one-byte ink numbers into a colour table, and switches for good to full
 * pixels when the table runs out. Set drives this: inkOf finds or adds the colour, and a result of
 * 0 leads to widen. An empty wide_ marks the narrow form, which at and Rows test to know where to
 * read.
 */
#include "core/drawing.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace platform {

namespace {
// Ink numbers must fit a byte and 0 is taken for undrawn, so 255 colours fit and the next new one
// forces the wide form.
constexpr std::size_t kMostInks = 256;
}

Drawing::Drawing(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), narrow_(static_cast<std::size_t>(width_) * height_) {}

std::uint32_t Drawing::at(int x, int y) const {
    const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
    return wide_.empty() ? inks_[narrow_[i]] : wide_[i];
}

void Drawing::Set(int x, int y, std::uint32_t argb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
    if (wide_.empty()) {
        const std::uint8_t ink = inkOf(argb);
        if (ink != 0) {
            narrow_[i] = ink;
            return;
        }
        widen();
    }
    wide_[i] = argb;
}

std::uint8_t Drawing::inkOf(std::uint32_t argb) {
    if (argb == lastArgb_ && lastInk_ != 0) return lastInk_;
    // The search skips entry 0, since a result of 0 would read as a full table.
    auto it = std::find(inks_.begin() + 1, inks_.end(), argb);
    if (it == inks_.end()) {
        if (inks_.size() == kMostInks) return 0;
        inks_.push_back(argb);
        it = inks_.end() - 1;
    }
    lastArgb_ = argb;
    lastInk_ = static_cast<std::uint8_t>(std::distance(inks_.begin(), it));
    return lastInk_;
}

void Drawing::widen() {
    // Rows still reads narrow_ here, because wide_ is empty until the assignment; the copy has to
    // come before narrow_ is dropped.
    wide_ = Rows(0, height_);
    narrow_ = {};
    narrow_.shrink_to_fit();
}

std::vector<std::uint32_t> Drawing::Rows(int top, int rows) const {
    const auto from = static_cast<std::ptrdiff_t>(top) * width_, to = from + static_cast<std::ptrdiff_t>(rows) * width_;
    if (!wide_.empty()) return std::vector<std::uint32_t>(wide_.begin() + from, wide_.begin() + to);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(to - from));
    std::transform(narrow_.begin() + from, narrow_.begin() + to, out.begin(), [this](std::uint8_t ink) { return inks_[ink]; });
    return out;
}

}  // namespace platform
