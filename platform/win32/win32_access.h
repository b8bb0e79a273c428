#pragma once
// Windows' own accessibility for the board a form plays by keys: each card a push button
// with the form's words, its state, and its press.
#include <windows.h>
#include <objbase.h>

namespace platform {
class AccessibleBoard;
class Image;

namespace win32 {

// Posted to the window to run the presses clients asked for (AccessibleBoard::RunPresses).
constexpr UINT kPressMessage = WM_APP + 1;
// Posted when the window gets the keyboard focus: a reader then hears the focused card.
constexpr UINT kFocusMessage = WM_APP + 2;

class Accessibility {
public:
    Accessibility() = default;
    ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    // The answer to WM_GETOBJECT; scale is the window's, read at each question.
    LRESULT Reply(HWND hwnd, AccessibleBoard& board, double& scale, WPARAM wp, LPARAM lp);
    // Tells clients that something of a card changed (EVENT_OBJECT_*).
    static void Announce(HWND hwnd, const AccessibleBoard& board, const Image& card, DWORD event);

private:
    IUnknown* board_ = nullptr;
};

// MessageBoxW, and a reader alerted to the box: Windows' own boxes send EVENT_SYSTEM_ALERT,
// not every system that runs Windows programs does, and never twice.
int AlertingMessageBox(HWND owner, const wchar_t* text, const wchar_t* title, UINT type);

}  // namespace win32
}  // namespace platform
