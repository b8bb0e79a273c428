#pragma once
// Where Windows gives the program no window, it says so in one line and ends, as the Linux host
// does where no desktop answers.
#include <string>

namespace platform::win {

// Writes "<program>: no desktop to open the window on: ..." with the system's reason for the
// last failed call to standard error, where there is one, and ends the process with status 1.
[[noreturn]] void ExitWithoutWindow(const std::string& program);

}  // namespace platform::win
