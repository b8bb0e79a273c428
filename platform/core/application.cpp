// Start, run and shut-down, shared by every host; built into each host's library, since it
// calls the host's MakeHost.
#include "core/application.h"

#include "core/form.h"
#include "core/sound.h"

namespace platform {

Application::Application(int argc, char** argv, const std::string& version) : host_(MakeHost(argc, argv, version)) {
    SetBackend(host_.get());
}

Application::~Application() {
    ShutdownSound();
    SetBackend(nullptr);
}

int Application::Run(Form& startup) {
    const std::unique_ptr<HostWindow> window = host_->OpenWindow(startup);
    Load(startup);
    // A form that unloads itself while loading never shows.
    if (!startup.Loaded()) return 0;
    window->ShowCentred();
    return host_->RunLoop();
}

}  // namespace platform
