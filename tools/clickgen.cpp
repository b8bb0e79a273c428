// Synthesises the card click: a short filtered-noise tap over a small wooden
// "tock" that dies away quickly. Writes a 16-bit mono 44.1 kHz wave file.
//
//   kavelo_clickgen OUT.wav [--envelope]
//
// --envelope also prints the peak level per millisecond, to judge the shape
// without speakers.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kLength = 0.055;   // seconds
constexpr double kFadeOut = 0.012;  // seconds, raised cosine to exact zero
constexpr double kPeakDbfs = -3.0;
constexpr std::uint32_t kSeed = 0x4B41564Cu;  // fixed: same bytes every build

// xorshift32: tiny, deterministic across compilers and libraries.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    double Next() {  // uniform in [-1, 1)
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_;
};

// RBJ band-pass, constant 0 dB peak gain.
class BandPass {
public:
    BandPass(double centre, double q) {
        const double w = 2.0 * std::numbers::pi * centre / kRate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        b0_ = alpha / a0;
        b2_ = -alpha / a0;
        a1_ = -2.0 * std::cos(w) / a0;
        a2_ = (1.0 - alpha) / a0;
    }
    double Process(double x) {
        const double y = b0_ * x + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double b0_, b2_, a1_, a2_;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

std::vector<double> Synthesise() {
    const int count = static_cast<int>(std::lround(kLength * kRate));
    std::vector<double> out(static_cast<std::size_t>(count));
    Noise noise(kSeed);
    BandPass tap(3800.0, 1.1);
    double phase = 0.0;
    double bodyPhase = 0.0;
    for (int n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / kRate;

        // The finger on the card: a 2-3 ms burst of bright noise.
        const double tapEnv = (1.0 - std::exp(-t / 0.0002)) * std::exp(-t / 0.0025);
        const double tapPart = 0.9 * tap.Process(noise.Next()) * tapEnv;

        // The card itself: a tone that drops a little in pitch as it rings out,
        // with the inharmonic overtone of a small bar of wood.
        const double freq = 1750.0 + 300.0 * std::exp(-t / 0.006);
        phase += 2.0 * std::numbers::pi * freq / kRate;
        const double tockEnv = (1.0 - std::exp(-t / 0.0006)) * std::exp(-t / 0.010);
        const double overEnv = (1.0 - std::exp(-t / 0.0004)) * std::exp(-t / 0.004);
        const double tockPart = tockEnv * std::sin(phase) + 0.25 * overEnv * std::sin(2.76 * phase);

        // A hint of table underneath, so it is not only a tick.
        bodyPhase += 2.0 * std::numbers::pi * 380.0 / kRate;
        const double bodyEnv = (1.0 - std::exp(-t / 0.001)) * std::exp(-t / 0.012);
        const double bodyPart = 0.12 * bodyEnv * std::sin(bodyPhase);

        out[static_cast<std::size_t>(n)] = tapPart + tockPart + bodyPart;
    }

    // A Hann-shaped correction removes the DC without moving the end points.
    double sum = 0.0;
    double windowSum = 0.0;
    std::vector<double> window(out.size());
    for (std::size_t n = 0; n < out.size(); ++n) {
        window[n] =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(out.size() - 1));
        sum += out[n];
        windowSum += window[n];
    }
    for (std::size_t n = 0; n < out.size(); ++n) out[n] -= sum / windowSum * window[n];

    const std::size_t fade = static_cast<std::size_t>(std::lround(kFadeOut * kRate));
    for (std::size_t i = 0; i < fade; ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(fade - 1);  // 0 .. 1
        out[out.size() - fade + i] *= 0.5 + 0.5 * std::cos(std::numbers::pi * x);
    }

    double peak = 0.0;
    for (double v : out) peak = std::max(peak, std::abs(v));
    const double gain = std::pow(10.0, kPeakDbfs / 20.0) / peak;
    for (double& v : out) v *= gain;
    out.front() = 0.0;
    out.back() = 0.0;
    return out;
}

std::vector<std::int16_t> Quantise(const std::vector<double>& in) {
    std::vector<std::int16_t> out(in.size());
    for (std::size_t n = 0; n < in.size(); ++n) {
        out[n] = static_cast<std::int16_t>(std::clamp(std::lround(in[n] * 32767.0), -32767L, 32767L));
    }
    return out;
}

void PutLe(std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string WaveBytes(const std::vector<std::int16_t>& pcm) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(pcm.size() * 2);
    std::string s;
    s += "RIFF";
    PutLe(s, 36 + dataBytes, 4);
    s += "WAVEfmt ";
    PutLe(s, 16, 4);
    PutLe(s, 1, 2);  // PCM
    PutLe(s, 1, 2);  // mono
    PutLe(s, kRate, 4);
    PutLe(s, kRate * 2, 4);
    PutLe(s, 2, 2);
    PutLe(s, 16, 2);
    s += "data";
    PutLe(s, dataBytes, 4);
    for (std::int16_t v : pcm) PutLe(s, static_cast<std::uint16_t>(v), 2);
    return s;
}

void PrintEnvelope(const std::vector<std::int16_t>& pcm) {
    const std::size_t step = kRate / 1000;
    for (std::size_t start = 0; start < pcm.size(); start += step) {
        int peak = 0;
        for (std::size_t n = start; n < std::min(pcm.size(), start + step); ++n) {
            peak = std::max(peak, std::abs(static_cast<int>(pcm[n])));
        }
        const double db = peak > 0 ? 20.0 * std::log10(peak / 32767.0) : -96.0;
        const int bar = std::max(0, static_cast<int>(std::lround((db + 60.0) * 1.0)));
        std::printf("%3zu ms %6.1f dBFS |%s\n", start / step, db, std::string(bar, '#').c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--envelope") != 0)) {
        std::cerr << "usage: kavelo_clickgen OUT.wav [--envelope]\n";
        return 2;
    }
    const std::vector<std::int16_t> pcm = Quantise(Synthesise());
    const std::string bytes = WaveBytes(pcm);
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::cerr << "kavelo_clickgen: cannot write " << argv[1] << "\n";
        return 1;
    }
    if (argc == 3) PrintEnvelope(pcm);
    return 0;
}
