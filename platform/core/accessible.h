#pragma once
// The board a form plays by keys, as assistive technology sees it: one push button per grid
// widget, its children in index order (child 0 is the lowest index). A host names the style its
// reader needs (reader.h), maps this onto its desktop's accessibility interface and decides
// nothing of it: not the words, the events, the states, the geometry, nor when a press runs.
// What changed and when to tell comes from the form's observer (FormObserver::AccessibleChanged
// and FocusMoved, raised by Form::RefreshAccessible, the keys and the window's focus); ChildOf
// turns the widget it names into a child here, Events the change into what to send.
#include <deque>
#include <functional>
#include <vector>

#include "core/form.h"
#include "core/reader.h"

namespace platform {

// A rectangle in pixels of the client area.
struct PixelRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct AccessibleState {
    bool available = false;  // a press would be taken now
    bool focused = false;    // the keyboard focus, cue or not, in a window that has it
    bool focusable = true;
    bool visible = false;
    bool operator==(const AccessibleState&) const = default;
};

class AccessibleBoard {
public:
    // warmUp readies the sound device as a press is queued; WarmUpSound unless a test says otherwise.
    AccessibleBoard(Form& form, ReaderStyle style, std::function<void()> warmUp = {});

    Form& Owner() const { return form_; }
    ReaderStyle Style() const { return style_; }
    int ChildCount() const;
    // The widget of a child, or null for none.
    Image* Card(int child) const;
    // The child of a widget, or -1 when it is not on the board.
    int ChildOf(const Image& card) const;

    // The form's own words for a child.
    AccessibleText Text(int child) const;
    // The words its reader gets, in the board's style.
    ReaderWords Words(int child) const;
    // What to send for a change of a card's words (AccessibleChange bits), in order.
    std::vector<ReaderEvent> Events(unsigned changes) const;
    AccessibleState State(int child) const;
    // Where the child shows: at `scale` device pixels per logical pixel, each edge rounded on
    // its own, so neighbours share their edges.
    PixelRect Bounds(int child, double scale = 1) const;
    // The child under a point of the client area at that scale, or -1.
    int ChildAt(int x, int y, double scale = 1) const;
    // The focused child, or -1 when the window has no keyboard focus. A reader follows the
    // focus from the start, before any key has shown the cue, so it knows where a key acts.
    int FocusChild() const;

    // A client asks for a press. It runs later from the event loop, as a click arrives: the
    // turn may open a box, and the client's call must not wait for the player to close it.
    // The form's observer is asked to call RunQueued from its loop. False for no such child.
    bool Press(int child);
    // From the event loop: the presses asked for, then the focus if the window got it since.
    void RunQueued();

private:
    void runPresses();

    Form& form_;
    ReaderStyle style_;
    std::function<void()> warmUp_;
    std::deque<int> pending_;  // widget indexes
};

}  // namespace platform
