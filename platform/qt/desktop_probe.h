#pragma once
// Whether a desktop will take the window, asked before Qt chooses its platform plugin: where
// none answers, Qt aborts with a core dump and advice to reinstall.
#include <string>

namespace platform::qt {

// What one way to the desktop says when asked.
enum class Answer {
    Yes,
    Unset,     // its variable is not set (X: DISPLAY; Wayland: XDG_RUNTIME_DIR for a relative name)
    BadName,   // DISPLAY names no display
    Absent,    // nothing listens where it points
    Refused,   // the server is there but turns us away
    NoPlugin,  // a compositor answers, but Qt's Wayland plugin is not installed
};

struct Reply {
    Answer answer = Answer::Absent;
    std::string where;   // the display or socket name asked for, if any was set
    std::string reason;  // the server's or the system's own words, if any
};

// The environment as the probe sees it, and the two servers' replies; split from the system so
// the choice can be tested on its own.
struct DesktopSeen {
    std::string qpaPlatform;  // QT_QPA_PLATFORM
    std::string sessionType;  // XDG_SESSION_TYPE
    Reply x;
    Reply wayland;
};

struct DesktopChoice {
    bool ok = false;
    std::string platform;  // a plugin for Qt to use where Qt would not find the desktop itself
    std::string problem;   // when !ok: what is missing, in a player's words
};

// Qt's own order of platforms for this environment, with the first that answers.
DesktopChoice ChooseDesktop(const DesktopSeen& seen);

// Asks the system; where a desktop answers, returns (and points Qt at it when Qt would otherwise
// miss it); where none does, prints "<program>: no desktop to open the window on: ..." on
// standard error and ends the process with status 1.
void RequireDesktop(const std::string& program);

}  // namespace platform::qt
