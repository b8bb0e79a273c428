// The board as assistive technology sees it: its children, their words, states and places, and
// presses queued for the event loop.
#include "core/accessible.h"

#include <cmath>
#include <stdexcept>

#include "core/sound.h"

namespace platform {

// Presents a form's keyboard grid as numbered children. Lookups fetch the grid afresh and
// translate between a child number, which starts at 0, and a widget index, which starts at the
// grid's LBound. Words and availability come from the form, and the reader style then shapes the
// words. A press takes two steps: Press queues the widget's index and asks the form's observer for
// a later call, and RunQueued drains that queue.
AccessibleBoard::AccessibleBoard(Form& form, ReaderStyle style, std::function<void()> warmUp)
    : form_(form), style_(style), warmUp_(warmUp ? std::move(warmUp) : std::function<void()>(WarmUpSound)) {}

int AccessibleBoard::ChildCount() const {
    const ImageArray* grid = form_.KeyboardGrid();
    return grid ? grid->UBound() - grid->LBound() + 1 : 0;
}

Image* AccessibleBoard::Card(int child) const {
    const ImageArray* grid = form_.KeyboardGrid();
    if (!grid || child < 0 || child >= ChildCount()) return nullptr;
    // The indexes may have gaps: with widgets 1 and 3, ChildCount is 3 and child 1 asks for index
    // 2, which throws and becomes null here.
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

ReaderWords AccessibleBoard::Words(int child) const { return WordsFor(style_, Text(child)); }

std::vector<ReaderEvent> AccessibleBoard::Events(unsigned changes) const { return EventsFor(style_, changes); }

AccessibleState AccessibleBoard::State(int child) const {
    AccessibleState s;
    const Image* card = Card(child);
    if (!card) return s;
    s.available = form_.Accessible(*card).available;
    s.visible = card->Visible();
    s.focused = FocusChild() == child;
    return s;
}

PixelRect AccessibleBoard::Bounds(int child, double scale) const {
    const Image* card = Card(child);
    if (!card) return {};
    // At scale 1.5, two widgets at 0 and 3, each 3 wide, span 0 to 5 and 5 to 9, so their widths
    // come out as 5 and 4.
    const auto device = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    const int left = device(card->PixelLeft()), top = device(card->PixelTop());
    return {left, top, device(card->PixelLeft() + card->PixelWidth()) - left,
            device(card->PixelTop() + card->PixelHeight()) - top};
}

int AccessibleBoard::ChildAt(int x, int y, double scale) const {
    // floor keeps points left of or above the client area outside it: -1 at scale 1.5 stays -1,
    // where a plain cast would give 0.
    const Image* hit = form_.HitTest(static_cast<int>(std::floor(x / scale)), static_cast<int>(std::floor(y / scale)));
    return hit ? ChildOf(*hit) : -1;
}

int AccessibleBoard::FocusChild() const {
    const Image* focused = form_.Focused();
    return form_.WindowFocused() && focused ? ChildOf(*focused) : -1;
}

bool AccessibleBoard::Press(int child) {
    const Image* card = Card(child);
    if (!card) return false;
    warmUp_();
    // A queue that already holds presses has asked for its wake-up, so the observer is called just
    // for the first.
    const bool wake = pending_.empty();
    pending_.push_back(card->Index());
    if (wake)
        if (FormObserver* o = form_.Observer()) o->RunLater();
    return true;
}

void AccessibleBoard::RunQueued() {
    runPresses();
    form_.TellFocusIfDue();
}

void AccessibleBoard::runPresses() {
    while (!pending_.empty()) {
        // The entry leaves the queue before it runs, so a nested call during PressWidget can't run
        // it twice.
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
