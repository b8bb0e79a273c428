/*
 * Passes colour queries to the current backend, and tick queries to the injected source if one is
 * set, else to the OS clock.
 */
#include "core/system.h"

#include "core/os.h"
#include "core/services.h"

namespace platform {

Color GetSysColor(int index) { return CurrentBackend().SysColor(index); }

namespace {
std::function<std::uint32_t()> tickSource;
}

void SetTickSource(std::function<std::uint32_t()> source) { tickSource = std::move(source); }

std::uint32_t GetTickCount() {
    if (tickSource) return tickSource();
    return os::TickCount();
}

}  // namespace platform
