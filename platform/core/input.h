#pragma once
// Input for a form on the desktop, in the core's terms. A host turns its native events into
// these calls and does nothing else with them: which press makes a click, which keys play the
// board and which belong to the menus, what a held key does, when the sound device warms up
// and how a close request ends the form are all decided here, the same for every host.
#include <cstdint>
#include <functional>
#include <set>

namespace platform {

class Form;
class Image;

enum class PointerButton { Left, Middle, Right, Other };

// The keys the board may take; every other key is Key::Other and left to the host.
enum class Key { Other, Left, Right, Up, Down, Home, End, Space, Enter };

// Modifier keys held with a key or a shortcut.
enum KeyModifier : unsigned { kShiftKey = 1, kControlKey = 2, kAltKey = 4, kMetaKey = 8 };

class FormInput {
public:
    // warmUp readies the sound device ahead of a click; WarmUpSound unless a test says otherwise.
    explicit FormInput(Form& form, std::function<void()> warmUp = {});

    // The pointer at a logical pixel of the client area. A press captures the pointer (through
    // the form's observer) until its button comes up; a click is a press and a release on the
    // same widget. Only the left button counts: false for the others, which the host hands on
    // (to its context menu).
    bool PointerDown(int x, int y, PointerButton button);
    bool PointerUp(int x, int y, PointerButton button);
    // The capture was taken away: the press makes no click.
    void PointerLost();

    // A key went down: `time` is the desktop's time stamp of the event in milliseconds (0 when
    // it has none), autoRepeat what the desktop says of it. Returns whether the key was the
    // board's; if not, the host hands it on (to the menus, the window, the desktop).
    bool KeyDown(Key key, unsigned modifiers, bool autoRepeat, std::uint64_t time);
    void KeyUp(Key key, bool autoRepeat, std::uint64_t time);
    // The window (the part of it that shows the board) got the keyboard focus, or lost it.
    // On a loss whatever was held comes up unseen; on a gain a reader hears the focused card
    // once the event loop runs again (Form::SetWindowFocus).
    void FocusChanged(bool gained);

    // The form's first frame is on the screen: what the first click needs may be readied now,
    // without slowing the start.
    void Shown();

    // The desktop's close command: the form unloads; nothing asks first.
    void CloseRequested();

    // Device pixels per logical pixel of the window, as the host last said.
    void ScaleChanged(double deviceScale);
    double Scale() const { return scale_; }

private:
    Form& form_;
    std::function<void()> warmUp_;
    Image* pressed_ = nullptr;
    std::set<Key> held_;  // press keys down since a real press
    Key lastUp_ = Key::Other;
    std::uint64_t lastUpTime_ = 0;
    double scale_ = 1;
};

}  // namespace platform
