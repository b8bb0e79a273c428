#pragma once
#include <memory>
#include <string>

#include "core/services.h"

namespace platform {

class Form;

// A native window showing one form; it goes when this does.
class HostWindow {
public:
    virtual ~HostWindow() = default;
    // Shows the window centred on the primary screen, with the keyboard focus.
    virtual void ShowCentred() = 0;
};

// What a desktop host supplies: its native parts only. Start-up, the order of loading and
// showing, and shut-down are the Application's, the same for every host.
class Host : public Backend {
public:
    // Opens (hidden) the window that shows the form and feeds it input.
    virtual std::unique_ptr<HostWindow> OpenWindow(Form& form) = 0;
    // Runs the native event loop until Quit; returns the exit code.
    virtual int RunLoop() = 0;
};

// Each host defines this once: its set-up of the toolkit or system for this process.
std::unique_ptr<Host> MakeHost(int argc, char** argv, const std::string& version);

// Hosts forms on the desktop (qt/ on Linux, win32/ on Windows): create it first, then the
// start-up form.
class Application {
public:
    // Of the command line only the program's name is used.
    Application(int argc, char** argv, const std::string& version);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Loads the start-up form, shows it centred and runs until the last form is unloaded.
    int Run(Form& startup);

private:
    std::unique_ptr<Host> host_;
};

}  // namespace platform
