#pragma once
#include <cstdint>
#include <functional>

#include "core/vb.h"

namespace platform {

constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;

// The desktop's colour for a classic system colour index, asked afresh every call.
Color GetSysColor(int index);

// Milliseconds from a monotonic clock, wrapping at 2^32.
std::uint32_t GetTickCount();
// Tests inject a tick source; an empty function restores the real clock.
void SetTickSource(std::function<std::uint32_t()> source);

}  // namespace platform
