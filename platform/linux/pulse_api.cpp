/*
 * Fills the shared libpulse call table once; a failed load is remembered and never retried.
 */
#include "pulse_api.h"

#include "dl_table.h"

namespace platform::pulse {

Api api;

bool Load() {
    static const bool loaded = dl::Load("libpulse.so.0", api, [](void* lib, Api& table) {
        return true KAVELO_PULSE_FUNCTIONS(KAVELO_DL_FIND);
    });
    return loaded;
}

}  // namespace platform::pulse
