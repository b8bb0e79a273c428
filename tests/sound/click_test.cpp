// The click itself, as the build synthesises it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "analysis.h"
#include "child.h"
#include "core/sound.h"
#include "wave.h"

namespace {

using namespace soundtest;

TEST(ClickWave, IsAShortCleanTransientNearMinus3dBFS) {
    const auto wave = ReadMono16(ReadFile(KAVELO_CLICK_WAV));
    ASSERT_TRUE(wave) << "not 16-bit mono PCM: " << KAVELO_CLICK_WAV;
    const std::vector<float>& s = wave->samples;
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(wave->rate, 44100);

    // Floating-point arithmetic keeps fractions of a millisecond: 2205 samples at 44100 Hz come to
    // exactly 50 ms.
    const double ms = 1000.0 * static_cast<double>(s.size()) / wave->rate;
    EXPECT_GE(ms, 30.0);
    EXPECT_LT(ms, 100.0);

    // Full scale is 1.0, so -3 dB is a peak of about 0.708, and the half-decibel tolerance admits
    // roughly 0.668 to 0.750.
    const double peakDb = 20.0 * std::log10(PeakOf(s));
    EXPECT_NEAR(peakDb, -3.0, 0.5);

    // Starts and ends at rest: no step at either end to click on its own.
    EXPECT_EQ(s.front(), 0.0f);
    EXPECT_EQ(s.back(), 0.0f);
    // Integer division gives 88 samples at 44100 Hz.
    const std::size_t tail = static_cast<std::size_t>(wave->rate / 500);  // 2 ms
    EXPECT_LT(PeakOf(s, s.size() - tail), 0.01);

    // The samples keep their signs, so swings around zero cancel and only a constant shift remains
    // in the mean.
    double sum = 0;
    for (float x : s) sum += x;
    EXPECT_LT(std::abs(sum / static_cast<double>(s.size())), 1e-3) << "DC offset";

    // A transient: loudest early, much quieter by the middle.
    const auto loudest =
        std::max_element(s.begin(), s.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    // At 44100 Hz the loudest sample must come before index 441, within the first 10 ms.
    EXPECT_LT(std::distance(s.begin(), loudest), wave->rate / 100);
    EXPECT_LT(PeakOf(s, s.size() / 2), PeakOf(s) / 10);
}

TEST(ClickWave, GeneratorIsDeterministic) {
    TempDir dir;
    const fs::path again = dir.path() / "again.wav";
    // The single quotes keep a path with spaces as one shell word.
    const std::string cmd = std::string("'") + KAVELO_CLICKGEN + "' '" + again.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Whole files are compared, header included.
    EXPECT_EQ(ReadFile(again), ReadFile(KAVELO_CLICK_WAV));
}

}  // namespace
