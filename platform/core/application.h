#pragma once
#include <memory>
#include <string>

namespace platform {

class Form;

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
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
