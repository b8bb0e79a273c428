/*
 * Takes system colours from the current backend, and millisecond ticks from a replaceable source
 * or the monotonic clock.
 */
#include "system.h"

#include <ctime>

#include "services.h"

namespace platform {

Color GetSysColor(int index) { return CurrentBackend().SysColor(index); }

namespace {
std::function<std::uint32_t()> tickSource;
}

void SetTickSource(std::function<std::uint32_t()> source) { tickSource = std::move(source); }

std::uint32_t GetTickCount() {
    if (tickSource) return tickSource();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

}  // namespace platform
