// Playing a form's widget grid from the keyboard: a focus moved by keys, a press that
// takes the very path of a click, and a cue that only keyboard players ever see.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/form.h"
#include "core/scheme.h"
#include "core/services.h"
#include "core/system.h"

namespace platform {

namespace {
// The cue runs in the gap around a widget, clear of the bevel ring just outside it.
constexpr int kCueOffset = 3;
}  // namespace

void Form::SetKeyboardGrid(ImageArray& array, int columns) {
    grid_ = &array;
    gridColumns_ = std::max(columns, 1);
    focus_ = array.LBound();
}

Image* Form::Focused() const {
    if (!grid_ || grid_->items_.empty()) return nullptr;
    auto it = grid_->items_.find(focus_);
    return it == grid_->items_.end() ? nullptr : it->second;
}

void Form::moveFocus(int index) {
    if (index == focus_) return;
    focus_ = index;
    if (cues_) Invalidate();
    // A reader follows the focus from the start, whether or not the cue shows yet.
    tellFocus();
}

void Form::tellFocus() const {
    if (windowFocused_ && observer_ && observer_->AccessibilityListening())
        if (Image* f = Focused()) observer_->FocusMoved(*f);
}

void Form::SetWindowFocus(bool focused) {
    windowFocused_ = focused;
    focusUntold_ = focused;
    if (focused && observer_) observer_->RunLater();
}

void Form::TellFocusIfDue() {
    if (!focusUntold_) return;
    focusUntold_ = false;
    tellFocus();
}

bool Form::KeyPress(BoardKey key) {
    if (!grid_ || grid_->items_.empty()) return false;
    // A key during a wait or a box is taken and does nothing, on the board or anywhere.
    if (!loaded_ || EventScope::Depth() > 0) return true;
    if (!cues_) {
        cues_ = true;
        Invalidate();
    }
    const int low = grid_->LBound(), high = grid_->UBound();
    const int offset = focus_ - low, column = offset % gridColumns_;
    int to = focus_;
    switch (key) {
        case BoardKey::Left:
            if (column > 0) to = focus_ - 1;
            break;
        case BoardKey::Right:
            if (column < gridColumns_ - 1 && focus_ < high) to = focus_ + 1;
            break;
        case BoardKey::Up:
            if (focus_ - gridColumns_ >= low) to = focus_ - gridColumns_;
            break;
        case BoardKey::Down:
            if (focus_ + gridColumns_ <= high) to = focus_ + gridColumns_;
            break;
        case BoardKey::Home: to = low; break;
        case BoardKey::End: to = high; break;
        case BoardKey::Press:
            if (Image* f = Focused()) PressWidget(*f);
            return true;
    }
    if (grid_->items_.count(to)) moveFocus(to);
    return true;
}

void Form::PressWidget(Image& image) {
    if (EventScope::Depth() > 0) return;
    ClickWidget(image);
}

void Form::PointerClick(Image& image) {
    if (grid_ && image.Array() == grid_ && EventScope::Depth() == 0) moveFocus(image.Index());
    ClickWidget(image);
}

void Form::drawFocusCue(Bitmap& out, int top, std::uint32_t background) const {
    const Image* f = Focused();
    if (!f || !f->Visible()) return;
    const int x0 = f->PixelLeft() - kCueOffset, y0 = f->PixelTop() - kCueOffset;
    const int x1 = f->PixelLeft() + f->PixelWidth() - 1 + kCueOffset;
    const int y1 = f->PixelTop() + f->PixelHeight() - 1 + kCueOffset;
    // Every other pixel, in a fixed checkerboard phase, as desktops draw a focus rectangle.
    std::vector<std::pair<int, int>> dots;
    auto dot = [&](int x, int y) {
        if ((x + y) % 2 == 0 && x >= 0 && y >= 0 && x < PixelWidth() && y < PixelHeight()) dots.emplace_back(x, y);
    };
    for (int x = x0; x <= x1; ++x) {
        dot(x, y0);
        dot(x, y1);
    }
    for (int y = y0 + 1; y < y1; ++y) {
        dot(x0, y);
        dot(x1, y);
    }
    // The desktop's ink for its face, asked at every paint so that a change of scheme shows;
    // a scheme whose ink fades into what the cue covers gets black or white instead. What it
    // covers is the whole ring, whichever band of it is painted, so every band agrees.
    std::vector<std::uint32_t> under;
    under.reserve(dots.size());
    for (const auto& [x, y] : dots) under.push_back(shownAt(x, y, background));
    const std::uint32_t argb = MarkArgb(ToArgb(GetSysColor(COLOR_BTNTEXT)), under);
    for (const auto& [x, y] : dots)
        if (y >= top && y < top + out.height) out.pixels[static_cast<size_t>(y - top) * out.width + x] = argb;
}

}  // namespace platform
