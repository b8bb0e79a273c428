#pragma once
// What the desktop's colour scheme asks of the game's own drawing: colours that stay
// visible against what they cover, and whether the window's frame goes dark.
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// The contrast of two opaque ARGB colours as WCAG 2 defines it: 1 (the same) to 21 (black
// on white), whichever of the two is the lighter.
double ContrastRatio(std::uint32_t argbA, std::uint32_t argbB);

// The least contrast that marks on a surface need to be seen (WCAG 2's non-text contrast).
constexpr double kMinimumContrast = 3.0;

// The colour of a mark drawn over `under`: the desktop's own ink for it while that keeps
// kMinimumContrast against every pixel covered, else black or white, whichever stands out more.
std::uint32_t MarkArgb(std::uint32_t desktopArgb, const std::vector<std::uint32_t>& under);

// Whether a window's title bar goes dark: Windows keeps the setting for its apps as
// AppsUseLightTheme (0 dark, missing on systems without it); a high-contrast scheme draws
// every frame its own way.
bool DarkTitleBar(std::optional<std::uint32_t> appsUseLightTheme, bool highContrast);

}  // namespace platform
