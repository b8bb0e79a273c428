#pragma once
#include <optional>
#include <string>
// What Qt would set up at start for things the game never uses.

namespace platform::qt {

// Made before the QApplication: no input method (the board takes keys, never text) and no
// session manager (the game has nothing to save, and should not be brought back at the next
// login). Qt reads both from the environment as it starts; Restore, once it has, gives the
// program (and the copy New game starts) the environment it came with.
class LeanStart {
public:
    LeanStart();
    void Restore();

private:
    std::optional<std::string> inputMethod_, sessionManager_;
};

// Once the QApplication is there: the menu bar's extension button, which a bar of two menus
// never shows, gets its icon when it is first drawn, not at once (reading it loads three image
// plugins). Everything else is the application's style, unchanged.
void InstallLazyIcons();

}  // namespace platform::qt
