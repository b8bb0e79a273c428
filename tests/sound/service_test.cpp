// The service: one worker, one device opened late and closed early, every click heard,
// and nothing at all when there is no sound to be had.

#include <gtest/gtest.h>
#include <sys/ioctl.h>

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

TEST_F(SoundTest, NothingRunsBeforeFirstUse) {
    // The parent process has run every static initialiser of the service.
    EXPECT_EQ(ThreadCount(), 1u);
    const Outcome out = Run([] {
        Sleep(100);
        if (CaptureSize() != 0 || fs::exists(g_capture)) Fail("device opened before any use");
        platform::WarmUpSound();
        WaitForDevice();
        if (ThreadCount() <= g_baseThreads) Fail("no worker after WarmUpSound");
        ShutdownTimed();
    });
    ExpectClean(out);
    EXPECT_TRUE(FindBursts(out.left).empty()) << "warming up alone must stay silent";
}

// Readied at the start, only a stream that rests at no cost may open: never SDL's device, which
// would keep its thread awake until the first press.
TEST_F(SoundTest, PreparingOpensNoDeviceAndTheFirstClickIsStillHeard) {
    const Outcome out = Run([] {
        platform::PrepareSound();
        Sleep(300);
        if (CaptureSize() != 0 || fs::exists(g_capture) || DeviceOpen()) Fail("the device opened ahead of any press");
        Play(kClick);
        WaitForDevice();
        Sleep(400);
        ShutdownTimed();
    });
    ExpectClean(out);
    EXPECT_EQ(FindBursts(out.left).size(), 1u) << Describe(FindBursts(out.left));
}

TEST_F(SoundTest, SpacedClicksAreEachHeardOnceAtFullLevel) {
    const Outcome out = Run([] {
        WarmUpAndWait();
        for (int i = 0; i < 3; ++i) {
            Play(kClick);
            Sleep(150);
        }
        Sleep(150);
        ShutdownTimed();
    });
    ExpectClean(out);
    const auto bursts = FindBursts(out.left);
    ASSERT_EQ(bursts.size(), 3u) << Describe(bursts);
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        const Burst& b = bursts[i];
        SCOPED_TRACE("click " + std::to_string(i));
        EXPECT_NEAR(b.peak, ClickPeak(), 0.05 * ClickPeak());
        const double e = Energy(out.left, b.start - std::min(b.start, Frames(milliseconds(5))),
                                b.start + Click().samples.size() + Frames(milliseconds(5)));
        EXPECT_NEAR(e, ClickEnergy(), 0.1 * ClickEnergy());
        // Mono reaches both sides alike.
        EXPECT_NEAR(PeakOf(out.right, b.start, b.end + 1), b.peak, 1e-4);
        if (i > 0) {
            EXPECT_GT(b.start - bursts[i - 1].start, Frames(milliseconds(80)));
        }
    }
}

TEST_F(SoundTest, FirstClickWithoutWarmUpIsHeard) {
    const Outcome out = Run([] {
        Play(kClick);
        Sleep(600);
        ShutdownTimed();
    });
    ExpectClean(out);
    const auto bursts = FindBursts(out.left);
    ASSERT_EQ(bursts.size(), 1u) << Describe(bursts);
    EXPECT_NEAR(bursts[0].peak, ClickPeak(), 0.05 * ClickPeak());
}

TEST_F(SoundTest, OverlappingClicksAreMixedNotQueued) {
    const Outcome out = Run([] {
        WarmUpAndWait();
        Play(kClick);
        Play(kClick);
        Sleep(400);
        ShutdownTimed();
    });
    ExpectClean(out);
    const auto bursts = FindBursts(out.left);
    ASSERT_EQ(bursts.size(), 1u) << Describe(bursts);
    // Queued one after the other, the pair would last twice as long.
    EXPECT_LT(bursts[0].Span(), ClickSpan() + Frames(milliseconds(25))) << Describe(bursts);
    // Mixed, the recording is two whole clicks added. The worker may take the second call
    // a buffer after the first, so they need not start on one sample. Dropped, one click
    // would be missing; scaled down to make room, both would be too quiet.
    const std::size_t onset = referenceBursts_.front().start;
    const Mix2 mix = BestMixOfTwo(out.left, Click().samples, bursts[0].start - std::min(bursts[0].start, onset),
                                  Frames(milliseconds(25)));
    EXPECT_LT(mix.error, 0.01 * ClickEnergy()) << "lag " << mix.lag << " frames; " << Describe(bursts);
}

TEST_F(SoundTest, PileOfClicksIsClampedNotWrapped) {
    const Outcome out = Run([] {
        WarmUpAndWait();
        for (int i = 0; i < 8; ++i) Play(kClick);
        Sleep(400);
        ShutdownTimed();
    });
    ExpectClean(out);
    EXPECT_LE(PeakOf(out.left), 1.0);
    EXPECT_LE(PeakOf(out.right), 1.0);
    EXPECT_GT(PeakOf(out.left), 0.99) << "eight clicks at -3 dBFS must reach full scale";
    EXPECT_EQ(FindBursts(out.left).size(), 1u) << Describe(FindBursts(out.left));
}

TEST_F(SoundTest, CallersOnManyThreadsAreServed) {
    const Outcome out = Run([] {
        WarmUpAndWait();
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t) {
            callers.emplace_back([] {
                for (int i = 0; i < 25; ++i) Play(kClick);
            });
        }
        for (auto& c : callers) c.join();
        Sleep(600);
        Play(kClick);  // still alive and still mixing after the storm
        Sleep(300);
        ShutdownTimed();
    });
    ExpectClean(out);
    const auto bursts = FindBursts(out.left);
    ASSERT_GE(bursts.size(), 2u) << Describe(bursts);
    EXPECT_LE(PeakOf(out.left), 1.0);
    EXPECT_NEAR(bursts.back().peak, ClickPeak(), 0.05 * ClickPeak()) << Describe(bursts);
}

TEST_F(SoundTest, DecodedSoundIsReusedAfterTheFileIsGone) {
    const fs::path tone = Fixture("tone.wav", RiffWave(PcmFmt(1, 1, 44100, 16), IntPcm({Tone(44100)}, 16)));
    const Outcome out = Run([&] {
        WarmUpAndWait();
        Play(tone.string());
        Sleep(300);
        fs::remove(tone);
        Play(tone.string());
        Sleep(300);
        ShutdownTimed();
    });
    ExpectClean(out);
    const auto bursts = FindBursts(out.left);
    ASSERT_EQ(bursts.size(), 2u) << Describe(bursts);
    EXPECT_NEAR(bursts[1].peak, bursts[0].peak, 0.01);
}

TEST_F(SoundTest, AfterShutdownNothingPlaysAndTheDeviceIsFreed) {
    const Outcome out = Run([] {
        WarmUpAndWait();
        Play(kClick);
        Sleep(200);
        ShutdownTimed();
        ExpectBaseThreads("threads left after shutdown");
        const auto size = CaptureSize();
        Play(kClick);
        platform::WarmUpSound();
        Sleep(300);
        if (CaptureSize() != size) Fail("device reopened after shutdown");
        ExpectBaseThreads("worker restarted after shutdown");
        ShutdownTimed(kPlayBound);  // again: harmless and quick
    });
    ExpectClean(out);
    EXPECT_EQ(FindBursts(out.left).size(), 1u);
}

TEST_F(SoundTest, ShutdownWithoutUseIsHarmless) {
    const Outcome out = Run([] {
        ShutdownTimed(kPlayBound);
        Play(kClick);
        platform::WarmUpSound();
        Sleep(300);
        if (fs::exists(g_capture)) Fail("device opened after shutdown");
        ExpectBaseThreads("worker started after shutdown");
        ShutdownTimed(kPlayBound);
    });
    ExpectClean(out);
}

TEST_F(SoundTest, ShutdownGivesUpOnAStuckDevice) {
    // Each buffer takes 20 s to "play", so closing the device blocks that long.
    ChildEnv env;
    env.diskDelayMs = "20000";
    env.limit = std::chrono::seconds(10);
    const Outcome out = Run(
        [] {
            WarmUpAndWait();
            Play(kClick);
            Sleep(50);
            ShutdownTimed(milliseconds(3000));
            Play(kClick);
        },
        env);
    ExpectClean(out);  // and the process still exits at once, with status 0
}

TEST_F(SoundTest, LostDeviceIsReopenedForTheNextSound) {
    // The device writes into a pipe whose only reader then goes away: the next write fails, and
    // SDL reports the device as gone while it is open. (A character device such as /dev/full
    // will not do: SDL 2.32 opens nothing but a file or a pipe.)
    const fs::path pipe = dir_.path() / "lost.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ChildEnv env;
    env.captureOverride = pipe;
    const fs::path capture = dir_.path() / "capture.raw";
    const Outcome lost = Run(
        [&] {
            ::signal(SIGPIPE, SIG_IGN);  // a write to the abandoned pipe fails instead
            const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (reader < 0) Fail("cannot open the pipe's reading end");
            platform::WarmUpSound();  // held open a while for the click to come
            // Once the device has written, its reader goes; its next write fails.
            int queued = 0;
            const auto until = Clock::now() + milliseconds(3000);
            while ((::ioctl(reader, FIONREAD, &queued) != 0 || queued == 0) && Clock::now() < until) Sleep(1);
            if (queued == 0) Fail("the device wrote nothing into the pipe");
            ::close(reader);
            Sleep(300);
            // The worker is idle now, so changing the environment races with nothing.
            ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
            g_capture = capture;
            Play(kClick);
            Sleep(400);
            ShutdownTimed();
        },
        env);
    ExpectClean(lost);
    const auto bursts = FindBursts(ReadCapture(capture).left);
    ASSERT_EQ(bursts.size(), 1u) << Describe(bursts);
    EXPECT_NEAR(bursts[0].peak, ClickPeak(), 0.05 * ClickPeak());
}

// An open device keeps threads waking all the time, so the service closes it once the last
// sound is out, but never under a sound still playing nor between a press and its click.

struct ReleaseCase {
    const char* name;
    double toneSeconds;  // 0: a warm-up that no sound follows
    milliseconds earliest;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class Release : public SoundTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(Release, DeviceClosesOnceSilentAndReopensForTheNextSound) {
    const ReleaseCase& c = GetParam();
    const std::string tone =
        c.toneSeconds > 0
            ? Fixture("tone.wav", RiffWave(PcmFmt(1, 1, 44100, 16), IntPcm({Tone(44100, c.toneSeconds)}, 16))).string()
            : "";
    const milliseconds latest = c.earliest + milliseconds(3000);  // generous: the machine may be busy
    const Outcome out = Run([&] {
        WarmUpAndWait();
        const auto start = Clock::now();
        if (!tone.empty()) Play(tone);
        ExpectClosed(start, c.earliest, latest);
        Play(kClick);
        const auto reopen = Clock::now();
        while (!DeviceOpen() && Clock::now() < reopen + milliseconds(2000)) Sleep(1);
        if (!DeviceOpen()) Fail("device not reopened for the click");
        ExpectClosed(reopen, milliseconds(0), latest);
        if (ThreadCount() != g_baseThreads + 1) Fail("threads besides the worker left once closed");
        ShutdownTimed();
    });
    ExpectClean(out);
    const auto bursts = FindBursts(out.left);
    ASSERT_EQ(bursts.size(), tone.empty() ? 1u : 2u) << Describe(bursts);
    if (!tone.empty()) {
        EXPECT_NEAR(static_cast<double>(bursts[0].Span()) / kDeviceRate, c.toneSeconds, 0.02) << Describe(bursts);
    }
    // The click after the reopen sounds whole.
    const Burst& click = bursts.back();
    EXPECT_NEAR(click.peak, ClickPeak(), 0.05 * ClickPeak());
    EXPECT_NEAR(Energy(out.left, click.start - std::min(click.start, Frames(milliseconds(5)))), ClickEnergy(),
                0.1 * ClickEnergy());
}

INSTANTIATE_TEST_SUITE_P(
    Sound, Release,
    ::testing::Values(ReleaseCase{"AfterAShortSound", 0.15, milliseconds(150)},
                      // Longer than any wait the service makes, so only the sound can hold it open.
                      ReleaseCase{"AfterALongSound", 2.5, milliseconds(2500)},
                      // A button held down: the click is still to come.
                      ReleaseCase{"AfterAWarmUpAlone", 0, milliseconds(800)}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExitCase {
    const char* name;
    bool warm;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitRightAfterSound : public SoundTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitRightAfterSound, ExitsWithStatusZero) {
    const bool warm = GetParam().warm;
    ChildEnv env;
    env.limit = std::chrono::seconds(5);
    const Outcome out = Run(
        [warm] {
            if (warm) WarmUpAndWait();
            Play(kClick);
        },
        env);
    ExpectClean(out);
}

INSTANTIATE_TEST_SUITE_P(Sound, ExitRightAfterSound,
                         ::testing::Values(ExitCase{"ColdDevice", false}, ExitCase{"OpenDevice", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// No usable audio at all.

struct NoDeviceCase {
    const char* name;
    const char* driver;
    bool unwritableCapture;
};

void PrintTo(const NoDeviceCase& c, std::ostream* os) { *os << c.name; }

class NoDevice : public SoundTest, public ::testing::WithParamInterface<NoDeviceCase> {};

TEST_P(NoDevice, GameGoesOnSilently) {
    ChildEnv env;
    env.driver = GetParam().driver;
    // A capture path under a regular file cannot be created: the disk device
    // then fails to open after SDL itself came up fine.
    if (GetParam().unwritableCapture) {
        WriteFile(dir_.path() / "plain", "x");
        env.captureOverride = dir_.path() / "plain" / "capture.raw";
    }
    const Outcome out = Run(
        [] {
            const milliseconds warm = Timed(platform::WarmUpSound);
            if (warm > kPlayBound) Fail("WarmUpSound took " + std::to_string(warm.count()) + " ms");
            // Keep asking for a while, across any retry the worker may make.
            for (int i = 0; i < 150; ++i) {
                Play(kClick, "click #" + std::to_string(i));
                Sleep(10);
            }
            ShutdownTimed();
        },
        env);
    ExpectClean(out);
}

INSTANTIATE_TEST_SUITE_P(Sound, NoDevice,
                         ::testing::Values(NoDeviceCase{"UnknownDriver", "kavelo-no-such-driver", false},
                                           NoDeviceCase{"DeviceFailsToOpen", "disk", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
