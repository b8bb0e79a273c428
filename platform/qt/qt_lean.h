#pragma once
#include <memory>
#include <string>
#include <thread>
// Qt's start made leaner: nothing set up that the game never uses, and the fonts read early.

class QApplication;

namespace platform::qt {

// Qt's application, started the lean way. Each step needs the one before it, so they run one
// after another in the constructor, whatever stands around this object in the host:
//  - no input method (the board takes keys, never text) and no session manager (the game has
//    nothing to save, and should not be brought back at the next login): Qt reads both from
//    the environment as it starts;
//  - the fonts read on a thread while Qt connects to the desktop (FontsAhead), once the
//    environment is settled;
//  - the environment given back once Qt has started and the reader is done, so the program
//    (and the copy New game starts) has the one it came with;
//  - the menu bar's extension button, which a bar of two menus never shows, gets its icon
//    when it is first drawn, not at once (reading it loads three image plugins).
class LeanApplication {
public:
    // The game reads no command line: Qt gets the program's name only, so no -style, -reverse
    // or -qwindowtitle can change the window.
    explicit LeanApplication(const char* programName);
    ~LeanApplication();
    LeanApplication(const LeanApplication&) = delete;
    LeanApplication& operator=(const LeanApplication&) = delete;

private:
    // Qt keeps these for the whole run.
    std::string name_;
    int argc_ = 1;
    char* argv_[2];
    std::unique_ptr<QApplication> app_;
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

}  // namespace platform::qt
