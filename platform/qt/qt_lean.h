#pragma once
#include <optional>
#include <string>
#include <thread>
// Qt's start made leaner: nothing set up that the game never uses, and the fonts read early.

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

// Reading the desktop's font configuration is over a third of the start's work and needs nothing
// of Qt's: a thread reads it while Qt connects to the desktop, and Qt then finds it read. Made
// once the environment is settled, since the reader reads it unguarded; waited for before anything
// but Qt changes it again, and at the latest when it goes.
class FontsAhead {
public:
    FontsAhead();
    ~FontsAhead() { Wait(); }
    FontsAhead(const FontsAhead&) = delete;
    FontsAhead& operator=(const FontsAhead&) = delete;
    void Wait();

private:
    std::thread reader_;
};

// Once the QApplication is there: the menu bar's extension button, which a bar of two menus
// never shows, gets its icon when it is first drawn, not at once (reading it loads three image
// plugins). Everything else is the application's style, unchanged.
void InstallLazyIcons();

}  // namespace platform::qt
