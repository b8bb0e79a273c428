/*
 * Measures contrast from the luminance of two colours and uses it to pick a mark's colour, judged
 * by the pixel where it shows up worst. A separate test decides on a dark title bar. Nothing here
 * keeps state.
 */
#include "core/scheme.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

double linear(std::uint32_t channel) {
    // Undoes the sRGB curve: 128 becomes about 0.216, not 0.5.
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(std::uint32_t argb) {
    return 0.2126 * linear((argb >> 16) & 0xff) + 0.7152 * linear((argb >> 8) & 0xff) + 0.0722 * linear(argb & 0xff);
}

double worstContrast(std::uint32_t argb, const std::vector<std::uint32_t>& under) {
    // Starts at the highest possible ratio, so with no pixels underneath the desktop's colour is
    // kept.
    double worst = 21.0;
    for (std::uint32_t p : under) worst = std::min(worst, ContrastRatio(argb, p));
    return worst;
}

}  // namespace

double ContrastRatio(std::uint32_t argbA, std::uint32_t argbB) {
    const double a = luminance(argbA), b = luminance(argbB);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::uint32_t MarkArgb(std::uint32_t desktopArgb, const std::vector<std::uint32_t>& under) {
    desktopArgb |= 0xff000000u;
    if (worstContrast(desktopArgb, under) >= kMinimumContrast) return desktopArgb;
    // On a tie, as over both black and white pixels, black wins.
    constexpr std::uint32_t kBlack = 0xff000000u, kWhite = 0xffffffffu;
    // Any one colour has at least 4.58:1 against one of these two.
    return worstContrast(kBlack, under) >= worstContrast(kWhite, under) ? kBlack : kWhite;
}

bool DarkTitleBar(std::optional<std::uint32_t> appsUseLightTheme, bool highContrast) {
    return !highContrast && appsUseLightTheme && *appsUseLightTheme == 0;
}

}  // namespace platform
