#include "core/input.h"

#include <algorithm>

#include "core/form.h"
#include "core/services.h"
#include "core/sound.h"

namespace platform {

namespace {
// Keys with these belong to the menus and the desktop, never to the board.
constexpr unsigned kMenuModifiers = kControlKey | kAltKey | kMetaKey;
}  // namespace

FormInput::FormInput(Form& form, std::function<void()> warmUp)
    : form_(form), warmUp_(warmUp ? std::move(warmUp) : std::function<void()>(WarmUpSound)) {}

bool FormInput::PointerDown(int x, int y, PointerButton button) {
    if (button != PointerButton::Left) return false;
    pressed_ = form_.HitTest(x, y);
    if (FormObserver* o = form_.Observer()) o->CapturePointer(true);
    // A click may want a sound: have the device ready by the time the button comes up.
    warmUp_();
    return true;
}

void FormInput::Shown() { PrepareSound(); }

bool FormInput::PointerUp(int x, int y, PointerButton button) {
    if (button != PointerButton::Left) return false;
    Image* pressed = pressed_;
    pressed_ = nullptr;  // first: letting the capture go reports it lost
    if (FormObserver* o = form_.Observer()) o->CapturePointer(false);
    if (pressed && form_.HitTest(x, y) == pressed) form_.PointerClick(*pressed);
    return true;
}

void FormInput::PointerLost() { pressed_ = nullptr; }

bool FormInput::KeyDown(Key key, unsigned modifiers, bool autoRepeat, std::uint64_t time) {
    if (key == Key::Other || (modifiers & kMenuModifiers)) return false;
    BoardKey board;
    switch (key) {
        case Key::Left: board = BoardKey::Left; break;
        case Key::Right: board = BoardKey::Right; break;
        case Key::Up: board = BoardKey::Up; break;
        case Key::Down: board = BoardKey::Down; break;
        case Key::Home: board = BoardKey::Home; break;
        case Key::End: board = BoardKey::End; break;
        default: {
            // Holding the key down turns one card, as holding the button does. A desktop may
            // not flag a repeat, and X sends its repeats as a release and a press with one
            // time stamp, which the toolkit may take for real ones: so a press only counts
            // once the key has truly come up.
            const bool repeat =
                autoRepeat || held_.count(key) > 0 || (time != 0 && lastUp_ == key && lastUpTime_ == time);
            held_.insert(key);
            if (repeat) return form_.KeyboardGrid() != nullptr;
            // A press may want a sound: have the device ready by the time it plays.
            warmUp_();
            return form_.KeyPress(BoardKey::Press);
        }
    }
    return form_.KeyPress(board);
}

void FormInput::KeyUp(Key key, bool autoRepeat, std::uint64_t time) {
    if (autoRepeat) return;
    held_.erase(key);
    lastUp_ = key;
    lastUpTime_ = time;
}

void FormInput::FocusChanged(bool gained) {
    if (!gained) {
        held_.clear();
        lastUp_ = Key::Other;
    }
    form_.SetWindowFocus(gained);
}

void FormInput::CloseRequested() {
    EventScope scope;
    Unload(form_);
}

void FormInput::ScaleChanged(double deviceScale) {
    scale_ = std::max(1.0, deviceScale);
    form_.Invalidate();
}

}  // namespace platform
