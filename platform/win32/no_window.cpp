/*
 * Ends the process with status 1 after writing one line, with the system's reason for the last
 * failed call, to standard error.
 */
#include "win32/no_window.h"

#include "windows/wide.h"

#include <windows.h>

namespace platform::win {

void ExitWithoutWindow(const std::string& program) {
    // Read before anything else, since later calls can overwrite the thread's last error.
    const DWORD error = GetLastError();
    std::string reason;
    wchar_t* text = nullptr;
    if (FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr) &&
        text) {
        reason = Narrow(text);
        // FormatMessageW allocated this buffer itself, so it is freed with LocalFree.
        LocalFree(text);
        // "Access is denied.\r\n" becomes "Access is denied", which fits inside the brackets.
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
            reason.pop_back();
    }
    if (reason.empty()) reason = "error " + std::to_string(error);
    const std::string line =
        program + ": no desktop to open the window on: the window could not be created (" + reason + ")\n";
    // A program of the Windows subsystem has standard error only where its starter gave it one.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (err && err != INVALID_HANDLE_VALUE)
        WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ExitProcess(1);
}

}  // namespace platform::win
