#include "sdl_api.h"

#include <dlfcn.h>

#include "dl_table.h"

namespace platform::sdl {

Api api;

namespace {

// SDL's backends announce themselves and their failures on stderr; a game
// without sound is normal, not news. Other SDL categories still get through.
struct LogTarget {
    SDL_LogOutputFunction fn = nullptr;
    void* userdata = nullptr;
};

void SDLCALL QuietAudioLog(void* userdata, int category, SDL_LogPriority priority, const char* message) {
    if (category == SDL_LOG_CATEGORY_AUDIO) return;
    const auto* next = static_cast<const LogTarget*>(userdata);
    if (next->fn != nullptr) next->fn(next->userdata, category, priority, message);
}

void AlsaSilent(const char*, int, const char*, int, const char*, ...) {}

// libasound prints every failed lookup of a missing card itself. SDL loads the
// same library by soname, so the handler set here is the one it ends up using;
// the library is deliberately never unloaded.
void SilenceAlsa() {
    void* lib = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(lib, "snd_lib_error_set_handler"))) {
        set(&AlsaSilent);
    }
}

void QuietenBackends() {
    static LogTarget next;
    api.SDL_LogGetOutputFunction(&next.fn, &next.userdata);
    api.SDL_LogSetOutputFunction(&QuietAudioLog, &next);
    SilenceAlsa();
}

}  // namespace

bool Load() {
    static const bool loaded = [] {
        if (!dl::Load("libSDL2-2.0.so.0", api, [](void* lib, Api& table) {
                return true KAVELO_SDL_FUNCTIONS(KAVELO_DL_FIND);
            })) {
            return false;
        }
        QuietenBackends();
        return true;
    }();
    return loaded;
}

}  // namespace platform::sdl
