#pragma once
// Windows' own accessibility for the board a form plays by keys: each card a push button
// with the form's words, its state, and its press.
#include "core/reader.h"

#include <windows.h>
#include <objbase.h>

namespace platform {
class AccessibleBoard;
class Image;

namespace win32 {

// Posted to the window to run what the core queued for its loop (AccessibleBoard::RunQueued).
constexpr UINT kRunQueuedMessage = WM_APP + 1;

class Accessibility {
public:
    Accessibility() = default;
    ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    // The answer to WM_GETOBJECT; scale is the window's, read at each question.
    LRESULT Reply(HWND hwnd, AccessibleBoard& board, double& scale, WPARAM wp, LPARAM lp);
    // Sends one of the core's events for a card, as a WinEvent.
    static void Tell(HWND hwnd, const AccessibleBoard& board, const Image& card, ReaderEvent event);

private:
    IUnknown* board_ = nullptr;
};

// MessageBoxW, and a reader alerted to the box: Windows' own boxes send EVENT_SYSTEM_ALERT,
// not every system that runs Windows programs does, and never twice.
int AlertingMessageBox(HWND owner, const wchar_t* text, const wchar_t* title, UINT type);

}  // namespace win32
}  // namespace platform
