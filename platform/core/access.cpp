// What a screen reader is told of a form's grid widgets, and when it changes.
#include "core/form.h"
#include "core/services.h"

namespace platform {

void Form::SetDescriber(std::function<AccessibleText(const Image&)> describe) {
    describe_ = std::move(describe);
    told_.clear();
    RefreshAccessible();
}

AccessibleText Form::Accessible(const Image& image) const {
    AccessibleText t;
    if (describe_) t = describe_(image);
    // Whatever the form says, a press that would be dropped must not be offered.
    t.available = t.available && image.Enabled() && image.Visible() && loaded_ && !BoxOpen();
    return t;
}

void Form::RefreshAccessible() {
    if (!grid_ || !describe_) return;
    // Describing every widget on every event costs a player without a reader CPU for nothing,
    // at the start most of all. A reader that comes later asks for what it needs, and is told
    // of changes from its first refresh on, which its host runs as it arrives.
    if (observer_ && !observer_->AccessibilityListening()) {
        told_.clear();
        return;
    }
    const bool first = told_.empty();
    auto refresh = [&](Image& image) {
        AccessibleText now = Accessible(image);
        AccessibleText& was = told_[image.Index()];
        unsigned changes = 0;
        if (now.name != was.name) changes |= kNameChanged;
        if (now.description != was.description) changes |= kDescriptionChanged;
        if (now.available != was.available) changes |= kAvailableChanged;
        was = std::move(now);
        if (changes && !first && observer_) observer_->AccessibleChanged(image, changes);
    };
    Image* focus = Focused();
    if (focus) refresh(*focus);
    for (const auto& [index, image] : grid_->items_)
        if (image != focus) refresh(*image);
}

}  // namespace platform

// ---- The board as assistive technology sees it ----

#include <cmath>
#include <stdexcept>

#include "core/accessible.h"
#include "core/sound.h"

namespace platform {

AccessibleBoard::AccessibleBoard(Form& form, std::function<void()> warmUp)
    : form_(form), warmUp_(warmUp ? std::move(warmUp) : std::function<void()>(WarmUpSound)) {}

int AccessibleBoard::ChildCount() const {
    const ImageArray* grid = form_.KeyboardGrid();
    return grid ? grid->UBound() - grid->LBound() + 1 : 0;
}

Image* AccessibleBoard::Card(int child) const {
    const ImageArray* grid = form_.KeyboardGrid();
    if (!grid || child < 0 || child >= ChildCount()) return nullptr;
    try {
        return &(*grid)(grid->LBound() + child);
    } catch (const std::out_of_range&) {
        return nullptr;
    }
}

int AccessibleBoard::ChildOf(const Image& card) const {
    const ImageArray* grid = form_.KeyboardGrid();
    return grid && card.Array() == grid ? card.Index() - grid->LBound() : -1;
}

AccessibleText AccessibleBoard::Text(int child) const {
    const Image* card = Card(child);
    return card ? form_.Accessible(*card) : AccessibleText{};
}

std::string AccessibleBoard::Label(int child) const { return Text(child).description; }

std::string StatedName(const AccessibleText& t) {
    return t.description.empty() ? t.name : t.description + ", " + t.name;
}

AccessibleState AccessibleBoard::State(int child, bool windowFocused) const {
    AccessibleState s;
    const Image* card = Card(child);
    if (!card) return s;
    s.available = form_.Accessible(*card).available;
    s.visible = card->Visible();
    s.focused = FocusChild(windowFocused) == child;
    return s;
}

PixelRect AccessibleBoard::Bounds(int child, double scale) const {
    const Image* card = Card(child);
    if (!card) return {};
    const auto device = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    const int left = device(card->PixelLeft()), top = device(card->PixelTop());
    return {left, top, device(card->PixelLeft() + card->PixelWidth()) - left,
            device(card->PixelTop() + card->PixelHeight()) - top};
}

int AccessibleBoard::ChildAt(int x, int y, double scale) const {
    const Image* hit = form_.HitTest(static_cast<int>(std::floor(x / scale)), static_cast<int>(std::floor(y / scale)));
    return hit ? ChildOf(*hit) : -1;
}

int AccessibleBoard::FocusChild(bool windowFocused) const {
    const Image* focused = form_.Focused();
    return windowFocused && focused ? ChildOf(*focused) : -1;
}

bool AccessibleBoard::Press(int child) {
    const Image* card = Card(child);
    if (!card) return false;
    warmUp_();
    const bool wake = pending_.empty();
    pending_.push_back(card->Index());
    if (wake)
        if (FormObserver* o = form_.Observer()) o->RunPressesLater();
    return true;
}

void AccessibleBoard::RunPresses() {
    while (!pending_.empty()) {
        const int index = pending_.front();
        pending_.pop_front();
        const ImageArray* grid = form_.KeyboardGrid();
        if (!grid || index < grid->LBound() || index > grid->UBound()) continue;
        try {
            form_.PressWidget((*grid)(index));
        } catch (const std::out_of_range&) {
            // the board changed since the press was asked for
        }
    }
}

}  // namespace platform
