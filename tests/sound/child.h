#pragma once
// The sound service keeps process-wide state (one worker, one device) and SDL
// reads its driver from the environment once, so every scenario runs in a
// forked child with SDL's disk driver recording what would have been heard.
// The parent never touches the service and stays single-threaded.
// This is the child's side: running a scenario, recording it, and what a scenario may
// check from inside; SoundTest gives each test a scratch folder and the reference click.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis.h"
#include "core/sound.h"
#include "wave.h"

namespace soundtest {

using Clock = std::chrono::steady_clock;

class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "kavelo-sound-XXXXXX").string();
        if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Set in the child only.
inline fs::path g_report;
inline fs::path g_capture;
inline std::size_t g_baseThreads = 1;  // sanitizer runtimes may bring their own

inline void Fail(const std::string& what) { std::ofstream(g_report, std::ios::app) << what << "\n"; }

inline milliseconds Timed(const std::function<void()>& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

inline void Play(const std::string& path, const std::string& label = "") {
    const milliseconds took = Timed([&] { platform::PlaySound(path); });
    if (took > kPlayBound) {
        Fail("PlaySound(" + (label.empty() ? path : label) + ") took " + std::to_string(took.count()) + " ms");
    }
}

inline void Sleep(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

inline std::uintmax_t CaptureSize() {
    std::error_code ec;
    const auto size = fs::file_size(g_capture, ec);
    return ec ? 0 : size;
}

// The device is up once the disk driver has written its first buffer.
inline void WaitForDevice() {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (CaptureSize() == 0) {
        if (Clock::now() > deadline) {
            Fail("device never opened");
            return;
        }
        Sleep(5);
    }
}

inline void WarmUpAndWait() {
    platform::WarmUpSound();
    WaitForDevice();
}

inline void ShutdownTimed(milliseconds bound = milliseconds(1500)) {
    const milliseconds took = Timed(platform::ShutdownSound);
    if (took > bound) Fail("ShutdownSound took " + std::to_string(took.count()) + " ms");
}

inline std::size_t ThreadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A joined thread stays listed for a moment while the kernel finishes it, so the count is given
// that moment; a thread that is really left stays far longer.
inline void ExpectBaseThreads(const std::string& what) {
    std::size_t n = ThreadCount();
    for (int i = 0; i < 200 && n != g_baseThreads; ++i) {
        std::this_thread::sleep_for(milliseconds(1));
        n = ThreadCount();
    }
    if (n != g_baseThreads) {
        Fail(what + ": " + std::to_string(n) + " threads, " + std::to_string(g_baseThreads) + " before any use");
    }
}

// SDL names the thread that feeds an open device after itself.
inline bool DeviceOpen() {
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        if (std::ifstream(entry.path() / "comm") >> name && name.rfind("SDLAudio", 0) == 0) return true;
    }
    return false;
}

// How long after from the device was seen closed; nullopt if it was still open at from + bound.
inline std::optional<milliseconds> ClosedAfter(Clock::time_point from, milliseconds bound) {
    while (DeviceOpen()) {
        if (Clock::now() > from + bound) return std::nullopt;
        Sleep(5);
    }
    return std::chrono::duration_cast<milliseconds>(Clock::now() - from);
}

inline void ExpectClosed(Clock::time_point from, milliseconds earliest, milliseconds latest) {
    const auto closed = ClosedAfter(from, latest);
    if (!closed) {
        Fail("device still open " + std::to_string(latest.count()) + " ms on");
    } else if (*closed < earliest) {
        Fail("device closed after " + std::to_string(closed->count()) + " ms, before " +
             std::to_string(earliest.count()));
    }
}

struct Stereo {
    std::vector<float> left, right;
};

// Raw float frames; a device node stands for a capture that kept nothing.
inline Stereo ReadCapture(const fs::path& path) {
    const std::string raw = fs::is_regular_file(path) ? ReadFile(path) : "";
    Stereo out;
    const std::size_t frames = raw.size() / (2 * sizeof(float));
    out.left.resize(frames);
    out.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        std::memcpy(&out.left[i], raw.data() + i * 8, 4);
        std::memcpy(&out.right[i], raw.data() + i * 8 + 4, 4);
    }
    return out;
}

struct Outcome : Stereo {
    bool timedOut = false;
    int status = -1;
    std::string errText;
    std::vector<std::string> failures;
};

struct ChildEnv {
    std::string driver = "disk";
    std::optional<std::string> diskDelayMs;
    std::optional<fs::path> captureOverride;
    bool asNobody = false;  // for root, whom file modes do not stop
    std::chrono::seconds limit{15};
};

// The service closes the device soon after each sound and the disk driver truncates its file
// on every open, so by default the driver writes into a pipe and this thread keeps appending
// what comes out to the capture: one recording of everything heard, the closed stretches left
// out. The capture file appears with the first byte, as the driver's own would.
inline void RelayDevice(const fs::path& fifo, const fs::path& capture) {
    const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Held open so that no reader ever sees the end while the device is closed.
    const int keep = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (in < 0 || keep < 0 || ::fcntl(in, F_SETFL, 0) != 0) ::_exit(93);
    std::thread([in, capture] {
        int out = -1;
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            if (out < 0) out = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (out < 0 || ::write(out, buf, static_cast<std::size_t>(n)) != n) ::_exit(94);
        }
    }).detach();
}

inline Outcome RunChild(const fs::path& dir, const ChildEnv& env, const std::function<void()>& body) {
    const fs::path errPath = dir / "stderr.txt";
    const fs::path reportPath = dir / "report.txt";
    const fs::path capturePath = env.captureOverride.value_or(dir / "capture.raw");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (err < 0 || ::dup2(err, 2) < 0) ::_exit(90);
        ::setenv("SDL_AUDIODRIVER", env.driver.c_str(), 1);
        if (env.captureOverride) {
            ::setenv("SDL_DISKAUDIOFILE", capturePath.c_str(), 1);
        } else {
            const fs::path fifo = dir / "device.fifo";
            if (::mkfifo(fifo.c_str(), 0666) != 0 || ::chmod(fifo.c_str(), 0666) != 0) ::_exit(93);
            RelayDevice(fifo, capturePath);
            ::setenv("SDL_DISKAUDIOFILE", fifo.c_str(), 1);
        }
        if (env.diskDelayMs) ::setenv("SDL_DISKAUDIODELAY", env.diskDelayMs->c_str(), 1);
        g_report = reportPath;
        g_capture = capturePath;
        // Some sanitizer runtimes start a helper with the first thread; let that
        // happen before counting, and let the kernel finish the thread itself.
        pid_t joined = 0;
        std::thread([&joined] { joined = ::gettid(); }).join();
        const fs::path joinedTask = fs::path("/proc/self/task") / std::to_string(joined);
        for (int i = 0; i < 1000 && fs::exists(joinedTask); ++i) std::this_thread::sleep_for(milliseconds(1));
        g_baseThreads = ThreadCount();
        if (env.asNobody) {
            const int report = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (report < 0 || ::fchmod(report, 0666) != 0) ::_exit(91);
            ::close(report);
            fs::permissions(dir, fs::perms::all);
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(92);
            }
        }
        try {
            body();
        } catch (const std::exception& e) {
            Fail(std::string("exception: ") + e.what());
        }
        std::exit(0);  // the real exit path, atexit handlers and all
    }

    Outcome out;
    if (pid < 0) {
        out.failures.push_back("fork failed");
        return out;
    }
    const auto deadline = Clock::now() + env.limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            out.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    out.status = status;
    out.errText = ReadFile(errPath);
    std::istringstream report(ReadFile(reportPath));
    for (std::string line; std::getline(report, line);) out.failures.push_back(line);
    static_cast<Stereo&>(out) = ReadCapture(capturePath);
    return out;
}

inline void ExpectClean(const Outcome& out) {
    EXPECT_FALSE(out.timedOut) << "child hung";
    EXPECT_TRUE(!out.timedOut && WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0)
        << "child status " << out.status;
    EXPECT_EQ(out.errText, "") << "stderr must stay quiet";
    for (const std::string& f : out.failures) ADD_FAILURE() << f;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_FALSE(Click().samples.empty()) << "cannot read " << KAVELO_CLICK_WAV;
        referenceBursts_ = FindBursts(Click().samples);
        ASSERT_EQ(referenceBursts_.size(), 1u);
    }
    Outcome Run(const std::function<void()>& body, const ChildEnv& env = {}) {
        return RunChild(dir_.path(), env, body);
    }
    fs::path Fixture(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_.path() / name;
        WriteFile(p, bytes);
        return p;
    }
    double ClickPeak() const { return referenceBursts_.front().peak; }
    std::size_t ClickSpan() const { return referenceBursts_.front().Span(); }
    double ClickEnergy() const { return Energy(Click().samples); }

    TempDir dir_;
    std::vector<Burst> referenceBursts_;
};

inline const std::string kClick = KAVELO_CLICK_WAV;

}  // namespace soundtest
