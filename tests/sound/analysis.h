#pragma once
// Finding clicks in what the device recorded: bursts of sound, their level, length and pitch.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace soundtest {

using std::chrono::milliseconds;

// The disk driver records the device format the service opens.
constexpr int kDeviceRate = 44100;
constexpr float kSilence = 0.05f;  // burst threshold, about -26 dBFS
constexpr auto kPlayBound = milliseconds(50);

inline std::size_t Frames(milliseconds ms) { return static_cast<std::size_t>(ms.count()) * kDeviceRate / 1000; }

struct Burst {
    std::size_t start = 0;
    std::size_t end = 0;  // last sample above the threshold
    float peak = 0;
    std::size_t Span() const { return end - start + 1; }
};

// Loud stretches separated by at least minGap of quiet.
inline std::vector<Burst> FindBursts(const std::vector<float>& x, milliseconds minGap = milliseconds(30)) {
    std::vector<Burst> bursts;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float a = std::abs(x[i]);
        if (a <= kSilence) continue;
        if (bursts.empty() || i - bursts.back().end > Frames(minGap)) bursts.push_back({i, i, 0});
        bursts.back().end = i;
        bursts.back().peak = std::max(bursts.back().peak, a);
    }
    return bursts;
}

inline double Energy(const std::vector<float>& x, std::size_t from = 0, std::size_t to = static_cast<std::size_t>(-1)) {
    double sum = 0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) sum += double{x[i]} * x[i];
    return sum;
}

inline double PeakOf(const std::vector<float>& x, std::size_t from = 0, std::size_t to = static_cast<std::size_t>(-1)) {
    double peak = 0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) {
        peak = std::max(peak, double{std::abs(x[i])});
    }
    return peak;
}

// How two copies of clip, added and clamped to full scale as a mixer does, best explain x:
// the first starts within 8 samples of near, the second lag samples after it, at most
// maxLag. error is what x holds beyond them, as energy.
struct Mix2 {
    std::size_t lag = 0;
    double error = 0;
};
inline Mix2 BestMixOfTwo(const std::vector<float>& x, const std::vector<float>& clip, std::size_t near,
                         std::size_t maxLag) {
    Mix2 best{0, -1};
    const auto at = [&](std::size_t i) { return i < clip.size() ? clip[i] : 0.0f; };
    for (std::size_t a = near - std::min<std::size_t>(near, 8); a <= near + 8; ++a) {
        for (std::size_t d = 0; d <= maxLag; ++d) {
            double e = 0;
            for (std::size_t i = 0; i < x.size(); ++i) {
                float m = 0;
                if (i >= a) m += at(i - a);
                if (i >= a + d) m += at(i - a - d);
                const double r = x[i] - std::clamp(m, -1.0f, 1.0f);
                e += r * r;
                if (best.error >= 0 && e >= best.error) break;
            }
            if (best.error < 0 || e < best.error) best = {d, e};
        }
    }
    return best;
}

// Rising zero crossings per second over the steady middle of a burst.
inline double PitchOf(const std::vector<float>& x, const Burst& b) {
    const std::size_t from = b.start + Frames(milliseconds(20));
    const std::size_t to = b.end - Frames(milliseconds(20));
    if (to <= from + 2) return 0;
    int rising = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (rising++ == 0) first = i;
            last = i;
        }
    }
    if (rising < 2) return 0;
    return (rising - 1) * static_cast<double>(kDeviceRate) / static_cast<double>(last - first);
}

inline std::string Describe(const std::vector<Burst>& bursts) {
    std::ostringstream s;
    s << bursts.size() << " burst(s):";
    for (const Burst& b : bursts) {
        s << " [" << b.start * 1000 / kDeviceRate << " ms, " << b.Span() * 1000 / kDeviceRate << " ms long, peak "
          << b.peak << "]";
    }
    return s.str();
}

}  // namespace soundtest
