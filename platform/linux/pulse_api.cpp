#include "pulse_api.h"

#include <dlfcn.h>

namespace platform::pulse {

Api api;

bool Load() {
    static const bool loaded = [] {
        void* lib = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return false;
        Api found;
        bool all = true;
#define KAVELO_PULSE_LOOKUP(name) \
    all = all && (found.name = reinterpret_cast<decltype(found.name)>(::dlsym(lib, #name))) != nullptr;
        KAVELO_PULSE_FUNCTIONS(KAVELO_PULSE_LOOKUP)
#undef KAVELO_PULSE_LOOKUP
        if (all) api = found;
        return all;
    }();
    return loaded;
}

}  // namespace platform::pulse
