#include "core/scale.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

namespace {

// Floating-point slack, so that 265 x 1.5 ends on 397.5 and not on a sliver past it.
constexpr double kSlack = 1e-9;

// How device pixel i of one axis covers the logical pixels: a share of logical pixel first[i]
// and one of the pixel after it (a logical pixel is never smaller than a device pixel, so no
// device pixel touches more than two); what is left of it lies outside the image.
struct Axis {
    int device = 0;
    std::vector<int> first;
    std::vector<std::uint32_t> share0, share1;  // in 1/kOne of a device pixel
};

constexpr std::uint32_t kOne = 1u << 12;

Axis cover(int logical, double scale, double offset) {
    Axis a;
    const double end = offset + logical * scale;
    a.device = std::max(0, static_cast<int>(std::ceil(end - kSlack)));
    a.first.assign(a.device, 0);
    a.share0.assign(a.device, 0);
    a.share1.assign(a.device, 0);
    auto overlap = [&](int i, int k) {
        if (k < 0 || k >= logical) return 0.0;
        const double lo = std::max<double>(i, offset + k * scale);
        const double hi = std::min<double>(i + 1, offset + (k + 1) * scale);
        return hi - lo > kSlack ? hi - lo : 0.0;
    };
    auto fixed = [](double share) { return static_cast<std::uint32_t>(std::lround(share * kOne)); };
    for (int i = 0; i < a.device; ++i) {
        // Device pixel i spans [i, i + 1); logical pixel k spans [offset + k s, offset + (k + 1) s).
        int k = static_cast<int>(std::floor((i - offset) / scale));
        if (overlap(i, k) == 0 && overlap(i, k + 1) > 0) ++k;
        a.first[i] = std::clamp(k, 0, logical - 1);
        a.share0[i] = fixed(overlap(i, k));
        a.share1[i] = std::min(fixed(overlap(i, k + 1)), kOne - a.share0[i]);
    }
    return a;
}

// One pixel's four channels, each scaled by some weight.
struct Channels {
    std::uint64_t c[4];
};

Channels unpack(std::uint32_t argb, std::uint64_t weight) {
    Channels v;
    for (int n = 0; n < 4; ++n) v.c[n] = ((argb >> (8 * n)) & 0xffu) * weight;
    return v;
}

// w0 a + w1 b + (kOne - w0 - w1) rest
Channels mix(std::uint32_t w0, const Channels& a, std::uint32_t w1, const Channels& b, const Channels& rest) {
    Channels v;
    for (int n = 0; n < 4; ++n) v.c[n] = w0 * a.c[n] + w1 * b.c[n] + (kOne - w0 - w1) * rest.c[n];
    return v;
}

bool whole(double v) { return std::abs(v - std::round(v)) < kSlack; }

}  // namespace

Bitmap ToDevicePixels(const Bitmap& logical, double scale, double offsetX, double offsetY, std::uint32_t outside) {
    return ToDevicePixels(logical, DeviceArea{offsetX, offsetY, logical.width * scale, logical.height * scale},
                          outside);
}

Bitmap ToDevicePixels(const Bitmap& logical, const DeviceArea& area, std::uint32_t outside) {
    Bitmap dev;
    if (logical.width <= 0 || logical.height <= 0) return dev;
    const double sx = std::max(area.width / logical.width, 1.0), sy = std::max(area.height / logical.height, 1.0);
    const double offsetX = area.left - std::floor(area.left), offsetY = area.top - std::floor(area.top);

    if (whole(sx) && sx == sy && whole(area.left) && whole(area.top)) {
        // Every logical pixel is an exact block: replicate.
        const int s = static_cast<int>(std::round(sx));
        dev.width = logical.width * s;
        dev.height = logical.height * s;
        dev.pixels.resize(static_cast<size_t>(dev.width) * dev.height);
        for (int j = 0; j < dev.height; ++j)
            for (int i = 0; i < dev.width; ++i)
                dev.pixels[static_cast<size_t>(j) * dev.width + i] = logical.at(i / s, j / s);
        return dev;
    }

    const Axis ax = cover(logical.width, sx, offsetX);
    const Axis ay = cover(logical.height, sy, offsetY);

    // Rows first: each logical row resampled across, in units of 1/kOne.
    const Channels out1 = unpack(outside, 1), outRow = unpack(outside, kOne);
    std::vector<Channels> rows(static_cast<size_t>(logical.height) * ax.device);
    for (int y = 0; y < logical.height; ++y)
        for (int i = 0; i < ax.device; ++i) {
            const int k = ax.first[i];
            const Channels a = unpack(logical.at(k, y), 1);
            const Channels b = k + 1 < logical.width ? unpack(logical.at(k + 1, y), 1) : out1;
            rows[static_cast<size_t>(y) * ax.device + i] = mix(ax.share0[i], a, ax.share1[i], b, out1);
        }

    dev.width = ax.device;
    dev.height = ay.device;
    dev.pixels.resize(static_cast<size_t>(dev.width) * dev.height);
    constexpr std::uint64_t kOne2 = static_cast<std::uint64_t>(kOne) * kOne;
    for (int j = 0; j < ay.device; ++j) {
        const int k = ay.first[j];
        for (int i = 0; i < ax.device; ++i) {
            const Channels& a = rows[static_cast<size_t>(k) * ax.device + i];
            const Channels& b = k + 1 < logical.height ? rows[static_cast<size_t>(k + 1) * ax.device + i] : outRow;
            const Channels v = mix(ay.share0[j], a, ay.share1[j], b, outRow);
            std::uint32_t p = 0;
            for (int n = 0; n < 4; ++n)
                p |= static_cast<std::uint32_t>(std::min<std::uint64_t>((v.c[n] + kOne2 / 2) / kOne2, 255)) << (8 * n);
            dev.pixels[static_cast<size_t>(j) * dev.width + i] = p;
        }
    }
    return dev;
}

}  // namespace platform
