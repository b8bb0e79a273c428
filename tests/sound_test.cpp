// The sound service keeps process-wide state (one worker, one device) and SDL
// reads its driver from the environment once, so every scenario runs in a
// forked child with SDL's disk driver recording what would have been heard.
// The parent never touches the service and stays single-threaded.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sound.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The disk driver records the device format the service opens.
constexpr int kDeviceRate = 44100;
constexpr float kSilence = 0.05f;  // burst threshold, about -26 dBFS
// Longest a call may hold up its caller: applied to PlaySound, to WarmUpSound and to a shutdown
// that has nothing left to stop.
constexpr auto kPlayBound = milliseconds(50);

// Multiplies before dividing so that only the last fraction is lost: 5 ms is 220500 / 1000 = 220
// frames. A negative duration would wrap to a huge count.
std::size_t Frames(milliseconds ms) { return static_cast<std::size_t>(ms.count()) * kDeviceRate / 1000; }

// ---------------------------------------------------------------------------
// Wave files, written byte by byte.

void PutLe(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The arguments are written as given, contradictions included; the ZeroChannels case relies on
// that to pair 0 channels with a block size of 2.
std::string FmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                    std::uint16_t blockAlign, std::uint32_t byteRate, const std::string& extension = {}) {
    std::string s;
    PutLe(s, tag, 2);
    PutLe(s, channels, 2);
    PutLe(s, rate, 4);
    PutLe(s, byteRate, 4);
    PutLe(s, blockAlign, 2);
    PutLe(s, bits, 2);
    return s + extension;
}

std::string PcmFmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    // Whole bytes per frame. The 12-bit case truncates 12 / 8 to 1 while its samples are written
    // at 16 bits, so header and data disagree there.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    return FmtBody(tag, channels, rate, bits, align, rate * align);
}

// declaredData overrides the data chunk's size field, to fake truncation.
std::string RiffWave(const std::string& fmt, const std::string& data,
                     std::optional<std::uint32_t> declaredData = std::nullopt) {
    std::string body = "WAVEfmt ";
    PutLe(body, fmt.size(), 4);
    body += fmt;
    if (fmt.size() % 2) body.push_back('\0');
    body += "data";
    // With no override the true size is written. DataPromisedButMissing passes an empty string and
    // 1 MiB, which leaves a header promising data that is not there.
    PutLe(body, declaredData.value_or(static_cast<std::uint32_t>(data.size())), 4);
    body += data;
    std::string s = "RIFF";
    PutLe(s, body.size(), 4);
    return s + body;
}

// 1 kHz at half scale with 5 ms fades: loud, clean and easy to measure.
constexpr double kToneHz = 1000.0;
constexpr double kToneSeconds = 0.150;
constexpr float kToneAmp = 0.5f;

std::vector<float> Tone(int rate, double seconds = kToneSeconds) {
    const int n = static_cast<int>(seconds * rate);
    // 5 ms of frames: 220 at 44100 Hz, 40 at 8000 Hz.
    const int fade = rate / 200;
    std::vector<float> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double env = 1.0;
        const int edge = std::min(i, n - 1 - i);
        if (edge < fade) env = 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade);
        out[static_cast<std::size_t>(i)] =
            static_cast<float>(kToneAmp * env * std::sin(2.0 * std::numbers::pi * kToneHz * i / rate));
    }
    return out;
}

std::int32_t Scaled(float x, int bits) {
    const double full = std::ldexp(1.0, bits - 1) - 1.0;
    return static_cast<std::int32_t>(std::lround(x * full));
}

// Interleaves channels; a channel with no samples is written as silence.
std::string IntPcm(const std::vector<std::vector<float>>& channels, int bits) {
    std::string s;
    // The first channel sets the frame count, so the list must not be empty, and a later channel
    // must have no samples or at least as many.
    for (std::size_t i = 0; i < channels.front().size(); ++i) {
        for (const auto& ch : channels) {
            const float x = ch.empty() ? 0.0f : ch[i];
            if (bits == 8) {
                PutLe(s, static_cast<std::uint8_t>(Scaled(x, 8) + 128), 1);
            } else {
                // The cast keeps the two's complement bits and PutLe takes the low ones: -1 at 24
                // bits is FF FF FF.
                PutLe(s, static_cast<std::uint32_t>(Scaled(x, bits)), bits / 8);
            }
        }
    }
    return s;
}

std::string FloatPcm(const std::vector<float>& mono) {
    std::string s(mono.size() * 4, '\0');
    for (std::size_t i = 0; i < mono.size(); ++i) {
        std::uint32_t bits;
        // Copies the bit pattern, not the value: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
        std::memcpy(&bits, &mono[i], 4);
        std::string le;
        PutLe(le, bits, 4);
        s.replace(i * 4, 4, le);
    }
    return s;
}

std::uint8_t MuLaw(float x) {
    int pcm = Scaled(x, 16);
    const int sign = pcm < 0 ? 0x80 : 0;
    pcm = std::min(std::abs(pcm), 32635) + 0x84;
    int exponent = 7;
    // Finds the highest set bit, from bit 14 for exponent 7 down to bit 7 for exponent 0. The bias
    // of 0x84 has bit 7 set, so silence ends at exponent 0.
    for (int mask = 0x4000; (pcm & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (pcm >> (exponent + 3)) & 0x0F;
    // Mu-law bytes are stored inverted: silence becomes 0xFF and positive full scale 0x80.
    return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// Mono MS ADPCM with the first (previous-sample) predictor. The encoder runs
// the decoder's own arithmetic so both stay in step.
std::string MsAdpcm(const std::vector<float>& mono, std::uint32_t rate) {
    constexpr int kBlockAlign = 256;
    constexpr int kPerBlock = (kBlockAlign - 7) * 2 + 2;
    static constexpr std::array<int, 16> kAdapt = {230, 230, 230, 230, 307, 409, 512, 614,
                                                   768, 614, 512, 409, 307, 230, 230, 230};
    static constexpr std::array<std::array<int, 2>, 7> kCoef = {
        {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};

    std::vector<int> pcm;
    for (float x : mono) pcm.push_back(Scaled(x, 16));
    // Rounds up to whole blocks, padding with silence: 6615 samples become 14 blocks, or 7000. It
    // also makes the reads of s[1] and s[2] below valid.
    pcm.resize((pcm.size() + kPerBlock - 1) / kPerBlock * kPerBlock, 0);

    std::string data;
    for (std::size_t b = 0; b < pcm.size(); b += kPerBlock) {
        const int* s = &pcm[b];
        // The header holds the first two samples unencoded, the newer one, sample1, ahead of the
        // older.
        int sample2 = s[0];
        int sample1 = s[1];
        // The starting step is estimated from the first slope; 16 is the smallest step the format
        // allows.
        int delta = std::max(16, std::abs(s[2] - s[1]) / 4);
        PutLe(data, 0, 1);  // predictor
        PutLe(data, static_cast<std::uint16_t>(delta), 2);
        PutLe(data, static_cast<std::uint16_t>(sample1), 2);
        PutLe(data, static_cast<std::uint16_t>(sample2), 2);
        std::uint8_t byte = 0;
        for (int i = 2; i < kPerBlock; ++i) {
            const int predicted = (sample1 * kCoef[0][0] + sample2 * kCoef[0][1]) / 256;
            const double ideal = static_cast<double>(s[i] - predicted) / delta;
            // The error in units of delta must fit a signed nibble. From a prediction of 0 and a
            // step of 16, a sample of 100 gives 6.25, stored as 6 and decoded as 96.
            const int q = std::clamp(static_cast<int>(std::lround(ideal)), -8, 7);
            const int decoded = std::clamp(predicted + q * delta, -32768, 32767);
            const int nibble = q & 0x0F;
            // A large nibble widens the step and a small one narrows it: 6 selects 512 and doubles
            // it, 0 selects 230 and shrinks it by about a tenth.
            delta = std::max(16, delta * kAdapt[static_cast<std::size_t>(nibble)] / 256);
            sample2 = sample1;
            sample1 = decoded;
            // The earlier sample takes the high nibble. i runs from 2 to 499, so each byte is
            // completed before the block ends.
            if (i % 2 == 0) {
                byte = static_cast<std::uint8_t>(nibble << 4);
            } else {
                data.push_back(static_cast<char>(byte | nibble));
            }
        }
    }
    std::string ext;
    PutLe(ext, 32, 2);  // extension size
    PutLe(ext, kPerBlock, 2);
    PutLe(ext, kCoef.size(), 2);
    for (const auto& c : kCoef) {
        PutLe(ext, static_cast<std::uint16_t>(c[0]), 2);
        PutLe(ext, static_cast<std::uint16_t>(c[1]), 2);
    }
    // 4 bits a sample is nominal; the byte rate comes from the block figures, 44100 * 256 / 500 =
    // 22579.
    const std::string fmt = FmtBody(2, 1, rate, 4, kBlockAlign, rate * kBlockAlign / kPerBlock, ext);
    return RiffWave(fmt, data);
}

std::string ExtensibleFloat(const std::vector<float>& mono, std::uint32_t rate) {
    std::string ext;
    PutLe(ext, 22, 2);
    PutLe(ext, 32, 2);   // valid bits
    PutLe(ext, 0x4, 4);  // front centre
    const unsigned char kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    ext.append(reinterpret_cast<const char*>(kFloatGuid), 16);
    // Tag 0xFFFE sends the reader to the GUID at the end of the extension for the real sample
    // format.
    return RiffWave(FmtBody(0xFFFE, 1, rate, 32, 4, rate * 4, ext), FloatPcm(mono));
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
    // A file that cannot be opened yields an empty string, so a child that wrote no report reads
    // as one without failures.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------------------
// The reference click, read straight from the built file.

struct MonoWave {
    int rate = 0;
    std::vector<float> samples;
};

std::optional<MonoWave> ReadMono16(const std::string& bytes) {
    auto u16 = [&](std::size_t at) {
        // The unsigned char casts stop bytes of 0x80 and up from sign-extending into the high
        // bits. The caller must have checked the bounds.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) |
                                          static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) {
        return std::nullopt;
    }
    MonoWave wave;
    bool fmtOk = false;
    // Walks the chunks, each an 8-byte header and a body, so unknown chunks between fmt and data
    // are stepped over.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = u32(at + 4);
        const std::size_t body = at + 8;
        // A chunk that claims more than the file holds fails the whole read, which keeps the
        // sample loop inside the string.
        if (body + size > bytes.size()) return std::nullopt;
        if (id == "fmt ") {
            // PCM tag, one channel, 16 bits. The size test comes first because the last field ends
            // at byte 16.
            fmtOk = size >= 16 && u16(body) == 1 && u16(body + 2) == 1 && u16(body + 14) == 16;
            wave.rate = static_cast<int>(u32(body + 4));
        } else if (id == "data" && fmtOk) {
            for (std::size_t i = 0; i + 1 < size; i += 2) {
                // The int16 cast restores the sign; dividing by 32768 puts the lowest code,
                // -32768, at exactly -1.
                wave.samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(body + i))) /
                                       32768.0f);
            }
            return wave;
        }
        // An odd-sized body is followed by a pad byte: size 5 advances by 6.
        at = body + size + size % 2;
    }
    return std::nullopt;
}

const MonoWave& Click() {
    // Parsed once, on the first call. A failed read leaves an empty wave, which SetUp turns into a
    // test failure.
    static const MonoWave click = [] {
        auto wave = ReadMono16(ReadFile(KAVELO_CLICK_WAV));
        return wave ? *wave : MonoWave{};
    }();
    return click;
}

// ---------------------------------------------------------------------------
// Finding clicks in a recording.

struct Burst {
    // Frame indices into the recording, both ends included, so a single loud sample has a span of
    // 1.
    std::size_t start = 0;
    std::size_t end = 0;  // last sample above the threshold
    float peak = 0;
    std::size_t Span() const { return end - start + 1; }
};

// Loud stretches separated by at least minGap of quiet.
std::vector<Burst> FindBursts(const std::vector<float>& x, milliseconds minGap = milliseconds(30)) {
    std::vector<Burst> bursts;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float a = std::abs(x[i]);
        // A tone passes through quiet at each zero crossing, so quiet samples are skipped here and
        // the gap test decides when a burst is over.
        if (a <= kSilence) continue;
        // 30 ms is 1323 frames: after a loud sample at 1000, one at 2323 still extends the burst
        // and one at 2324 starts another.
        if (bursts.empty() || i - bursts.back().end > Frames(minGap)) bursts.push_back({i, i, 0});
        bursts.back().end = i;
        bursts.back().peak = std::max(bursts.back().peak, a);
    }
    return bursts;
}

double Energy(const std::vector<float>& x, std::size_t from = 0,
              std::size_t to = static_cast<std::size_t>(-1)) {
    double sum = 0;
    // Sums squares from from up to, but not including, to. The default end is the largest size_t,
    // cut to the length here.
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) sum += double{x[i]} * x[i];
    return sum;
}

double PeakOf(const std::vector<float>& x, std::size_t from = 0,
              std::size_t to = static_cast<std::size_t>(-1)) {
    double peak = 0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) {
        peak = std::max(peak, double{std::abs(x[i])});
    }
    return peak;
}

// Rising zero crossings per second over the steady middle of a burst.
double PitchOf(const std::vector<float>& x, const Burst& b) {
    // Drops 882 frames at each end, well past the 5 ms fades, so the count runs over the steady
    // part.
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
    // n crossings enclose n - 1 periods: 101 crossings spread over 4410 frames give 100 * 44100 /
    // 4410 = 1000 Hz.
    return (rising - 1) * static_cast<double>(kDeviceRate) / static_cast<double>(last - first);
}

// ---------------------------------------------------------------------------
// Scenarios in a child process.

class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "kavelo-sound-XXXXXX").string();
        // mkdtemp fills in the X's inside templ itself. On failure path_ stays empty, which SetUp
        // checks.
        if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        // Gives the owner access to the directory back so the removal can go through; the
        // error_code overloads report errors without throwing from the destructor.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Set in the child only.
fs::path g_report;
fs::path g_capture;
std::size_t g_baseThreads = 1;  // sanitizer runtimes may bring their own

// A gtest assertion in the child would stay in the child's memory, so failures go to a file, one
// line each. Opening and closing it per call leaves earlier lines in place even if the child is
// killed later.
void Fail(const std::string& what) { std::ofstream(g_report, std::ios::app) << what << "\n"; }

// Truncates to whole milliseconds, so 50.9 ms counts as 50 and still meets a 50 ms bound.
milliseconds Timed(const std::function<void()>& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Times the call alone, not the sound. label names the attempt in the report when the path would
// not tell repeated calls apart.
void Play(const std::string& path, const std::string& label = "") {
    const milliseconds took = Timed([&] { platform::PlaySound(path); });
    if (took > kPlayBound) {
        Fail("PlaySound(" + (label.empty() ? path : label) + ") took " + std::to_string(took.count()) +
             " ms");
    }
}

void Sleep(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

std::uintmax_t CaptureSize() {
    std::error_code ec;
    const auto size = fs::file_size(g_capture, ec);
    return ec ? 0 : size;
}

// The device is up once the disk driver has written its first buffer.
void WaitForDevice() {
    // Works for the first opening only: once the capture has bytes this returns at once. On
    // timeout the failure is recorded and the scenario carries on.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (CaptureSize() == 0) {
        if (Clock::now() > deadline) {
            Fail("device never opened");
            return;
        }
        Sleep(5);
    }
}

void WarmUpAndWait() {
    platform::WarmUpSound();
    WaitForDevice();
}

void ShutdownTimed(milliseconds bound = milliseconds(1500)) {
    const milliseconds took = Timed(platform::ShutdownSound);
    if (took > bound) Fail("ShutdownSound took " + std::to_string(took.count()) + " ms");
}

std::size_t ThreadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

void ExpectBaseThreads(const std::string& what) {
    // g_baseThreads is counted before the scenario starts and includes the relay thread, so
    // threads above it came with the scenario.
    if (const std::size_t n = ThreadCount(); n != g_baseThreads) {
        Fail(what + ": " + std::to_string(n) + " threads, " + std::to_string(g_baseThreads) +
             " before any use");
    }
}

// SDL names the thread that feeds an open device after itself.
bool DeviceOpen() {
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        // rfind with position 0 tests for a prefix. A thread that ended since the listing has no
        // comm to read and is passed over.
        if (std::ifstream(entry.path() / "comm") >> name && name.rfind("SDLAudio", 0) == 0) return true;
    }
    return false;
}

// How long after from the device was seen closed; nullopt if it was still open at from + bound.
std::optional<milliseconds> ClosedAfter(Clock::time_point from, milliseconds bound) {
    // Polled every 5 ms, so the answer may be a few milliseconds late. A device not yet open also
    // counts as closed; callers must have seen it open first.
    while (DeviceOpen()) {
        if (Clock::now() > from + bound) return std::nullopt;
        Sleep(5);
    }
    return std::chrono::duration_cast<milliseconds>(Clock::now() - from);
}

void ExpectClosed(Clock::time_point from, milliseconds earliest, milliseconds latest) {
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
Stereo ReadCapture(const fs::path& path) {
    // The check matters to LostDeviceIsReopenedForTheNextSound, whose capture path is a fifo:
    // opening that for reading could block the parent for good.
    const std::string raw = fs::is_regular_file(path) ? ReadFile(path) : "";
    Stereo out;
    // 8 bytes a frame, left sample first; a partial frame at the end is dropped, so 20 bytes make
    // 2 frames.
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
    // Raw waitpid status, to be taken apart with the W macros; it stays -1 if fork failed.
    int status = -1;
    std::string errText;
    std::vector<std::string> failures;
};

struct ChildEnv {
    std::string driver = "disk";
    std::optional<std::string> diskDelayMs;
    // Given to SDL as it is, with no pipe or relay in between.
    std::optional<fs::path> captureOverride;
    bool asNobody = false;  // for root, whom file modes do not stop
    std::chrono::seconds limit{15};
};

// The service closes the device soon after each sound and the disk driver truncates its file
// on every open, so by default the driver writes into a pipe and this thread keeps appending
// what comes out to the capture: one recording of everything heard, the closed stretches left
// out. The capture file appears with the first byte, as the driver's own would.
void RelayDevice(const fs::path& fifo, const fs::path& capture) {
    // Order matters: a non-blocking open for reading succeeds with no writer there, and the
    // blocking open for writing then finds a reader and returns at once. The other way round it
    // would wait forever.
    const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Held open so that no reader ever sees the end while the device is closed.
    const int keep = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    // Clears O_NONBLOCK for the relay; otherwise an empty pipe would fail the read with EAGAIN and
    // end the thread.
    if (in < 0 || keep < 0 || ::fcntl(in, F_SETFL, 0) != 0) ::_exit(93);
    std::thread([in, capture] {
        int out = -1;
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            if (out < 0) out = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            // A short write would leave a hole in the recording; ending the child with a nonzero
            // code shows up in ExpectClean.
            if (out < 0 || ::write(out, buf, static_cast<std::size_t>(n)) != n) ::_exit(94);
        }
    }).detach();
}

Outcome RunChild(const fs::path& dir, const ChildEnv& env, const std::function<void()>& body) {
    const fs::path errPath = dir / "stderr.txt";
    const fs::path reportPath = dir / "report.txt";
    const fs::path capturePath = env.captureOverride.value_or(dir / "capture.raw");
    // Empties the stdio buffers, or the child would inherit pending output and print it a second
    // time on exit.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Setup failures leave through _exit with a nonzero code, so the inherited exit handlers
        // do not run and the status points to the step that failed.
        if (err < 0 || ::dup2(err, 2) < 0) ::_exit(90);
        ::setenv("SDL_AUDIODRIVER", env.driver.c_str(), 1);
        if (env.captureOverride) {
            ::setenv("SDL_DISKAUDIOFILE", capturePath.c_str(), 1);
        } else {
            const fs::path fifo = dir / "device.fifo";
            // mkfifo's mode is cut by the umask, so chmod sets it again; a child that gives up
            // root must still open the pipe.
            if (::mkfifo(fifo.c_str(), 0666) != 0 || ::chmod(fifo.c_str(), 0666) != 0) ::_exit(93);
            RelayDevice(fifo, capturePath);
            ::setenv("SDL_DISKAUDIOFILE", fifo.c_str(), 1);
        }
        if (env.diskDelayMs) ::setenv("SDL_DISKAUDIODELAY", env.diskDelayMs->c_str(), 1);
        g_report = reportPath;
        g_capture = capturePath;
        // Some sanitizer runtimes start a helper with the first thread; let that
        // happen before counting.
        std::thread([] {}).join();
        // Taken after the relay has started and before the scenario, so the relay is part of the
        // baseline.
        g_baseThreads = ThreadCount();
        if (env.asNobody) {
            // Created ahead of the switch and made writable for everybody, past the umask, so Fail
            // can append to it as the other user.
            const int report = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (report < 0 || ::fchmod(report, 0666) != 0) ::_exit(91);
            ::close(report);
            // mkdtemp made the directory private to its owner; the relay must create the capture
            // in it after the switch.
            fs::permissions(dir, fs::perms::all);
            // Groups go first: once the user id is given up, the right to change them is gone.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(92);
            }
        }
        try {
            body();
        } catch (const std::exception& e) {
            // An exception becomes a line in the report; let out of here it would reach the
            // inherited gtest code, running on in the child.
            Fail(std::string("exception: ") + e.what());
        }
        // std::exit does not unwind the stack or destroy the fixture, so the TempDir survives the
        // child and the parent can read its files.
        std::exit(0);  // the real exit path, atexit handlers and all
    }

    Outcome out;
    if (pid < 0) {
        out.failures.push_back("fork failed");
        return out;
    }
    const auto deadline = Clock::now() + env.limit;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs, which leaves room to check the deadline
    // every 5 ms.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The blocking wait before this reaps the killed child, so it no longer writes to the
            // files read below.
            out.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    out.status = status;
    out.errText = ReadFile(errPath);
    std::istringstream report(ReadFile(reportPath));
    for (std::string line; std::getline(report, line);) out.failures.push_back(line);
    // Replaces the two channels alone; the status and messages set above stay.
    static_cast<Stereo&>(out) = ReadCapture(capturePath);
    return out;
}

void ExpectClean(const Outcome& out) {
    EXPECT_FALSE(out.timedOut) << "child hung";
    // A child ended by a signal has no exit status, hence WIFEXITED before WEXITSTATUS.
    EXPECT_TRUE(!out.timedOut && WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0)
        << "child status " << out.status;
    EXPECT_EQ(out.errText, "") << "stderr must stay quiet";
    for (const std::string& f : out.failures) ADD_FAILURE() << f;
}

std::string Describe(const std::vector<Burst>& bursts) {
    std::ostringstream s;
    s << bursts.size() << " burst(s):";
    for (const Burst& b : bursts) {
        s << " [" << b.start * 1000 / kDeviceRate << " ms, " << b.Span() * 1000 / kDeviceRate
          << " ms long, peak " << b.peak << "]";
    }
    return s.str();
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_FALSE(Click().samples.empty()) << "cannot read " << KAVELO_CLICK_WAV;
        // The tests count clicks as bursts, which works only if one click makes exactly one.
        referenceBursts_ = FindBursts(Click().samples);
        ASSERT_EQ(referenceBursts_.size(), 1u);
    }
    // The body runs in a forked copy of the process, so each Run meets an unused service, and
    // changes the body makes to captured variables never reach the parent. Results come back
    // through files in dir_.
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
    // Summed over the whole click, quiet tail included, so windows in the recording must cover
    // that tail too.
    double ClickEnergy() const { return Energy(Click().samples); }

    TempDir dir_;
    std::vector<Burst> referenceBursts_;
};

const std::string kClick = KAVELO_CLICK_WAV;

// ---------------------------------------------------------------------------

TEST(ClickWave, IsAShortCleanTransientNearMinus3dBFS) {
    const auto wave = ReadMono16(ReadFile(KAVELO_CLICK_WAV));
    ASSERT_TRUE(wave) << "not 16-bit mono PCM: " << KAVELO_CLICK_WAV;
    const std::vector<float>& s = wave->samples;
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(wave->rate, 44100);

    const double ms = 1000.0 * static_cast<double>(s.size()) / wave->rate;
    EXPECT_GE(ms, 30.0);
    EXPECT_LT(ms, 100.0);

    // -3 dB is a peak near 0.708; the tolerance admits about 0.668 to 0.750.
    const double peakDb = 20.0 * std::log10(PeakOf(s));
    EXPECT_NEAR(peakDb, -3.0, 0.5);

    // Starts and ends at rest: no step at either end to click on its own.
    EXPECT_EQ(s.front(), 0.0f);
    EXPECT_EQ(s.back(), 0.0f);
    const std::size_t tail = static_cast<std::size_t>(wave->rate / 500);  // 2 ms
    EXPECT_LT(PeakOf(s, s.size() - tail), 0.01);

    double sum = 0;
    for (float x : s) sum += x;
    EXPECT_LT(std::abs(sum / static_cast<double>(s.size())), 1e-3) << "DC offset";

    // A transient: loudest early, much quieter by the middle.
    const auto loudest =
        std::max_element(s.begin(), s.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_LT(std::distance(s.begin(), loudest), wave->rate / 100);
    EXPECT_LT(PeakOf(s, s.size() / 2), PeakOf(s) / 10);
}

TEST(ClickWave, GeneratorIsDeterministic) {
    TempDir dir;
    const fs::path again = dir.path() / "again.wav";
    const std::string cmd = std::string("'") + KAVELO_CLICKGEN + "' '" + again.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Byte for byte, so a generator whose output varied with the time or a random seed would be
    // caught here.
    EXPECT_EQ(ReadFile(again), ReadFile(KAVELO_CLICK_WAV));
}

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

TEST_F(SoundTest, SpacedClicksAreEachHeardOnceAtFullLevel) {
    const Outcome out = Run([] {
        WarmUpAndWait();
        for (int i = 0; i < 3; ++i) {
            Play(kClick);
            // 150 ms after a click of under 100 ms leaves more than the 30 ms of quiet that
            // FindBursts needs to part them.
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
        // The window opens 5 ms before the first loud frame to take in the onset; the min keeps
        // the unsigned subtraction from wrapping when the click starts right at the beginning.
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
    // Queued one after the other, the pair would last twice as long; dropped,
    // it would carry the energy of one click only.
    EXPECT_LT(bursts[0].Span(), ClickSpan() + Frames(milliseconds(25))) << Describe(bursts);
    // Two separate clicks carry twice the energy of one, and two in perfect step four times, so
    // 1.6 tells a mix from a lost click.
    EXPECT_GT(Energy(out.left), 1.6 * ClickEnergy());
    EXPECT_GT(bursts[0].peak, 1.2 * ClickPeak());
}

TEST_F(SoundTest, PileOfClicksIsClampedNotWrapped) {
    const Outcome out = Run([] {
        WarmUpAndWait();
        for (int i = 0; i < 8; ++i) Play(kClick);
        Sleep(400);
        ShutdownTimed();
    });
    ExpectClean(out);
    // Eight peaks of about 0.7 in step would add up to some 5.7, far past full scale.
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
                // 100 calls from 4 threads, each held to the 50 ms bound. How many bursts they
                // merge into depends on timing, so below just the last click is checked for its
                // level.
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
        // With the file gone, the second tone can come only from what the service kept in memory.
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
        // Compared again after more calls: one byte more would mean a device was opened again.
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
        // The shutdown above came with nothing running, yet it must still rule out a later start.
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
    // Shorter than the 20 s delay, so a child that waits for the device is killed and counted as
    // hung.
    env.limit = std::chrono::seconds(10);
    const Outcome out = Run(
        [] {
            WarmUpAndWait();
            Play(kClick);
            Sleep(50);
            ShutdownTimed(milliseconds(3000));
            // After a shutdown that gave up, a play must still return within 50 ms.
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
            // Opened before the device, without waiting for a writer, so that SDL's open for
            // writing finds a reader.
            const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (reader < 0) Fail("cannot open the pipe's reading end");
            platform::WarmUpSound();  // held open a while for the click to come
            // Once the device has written, its reader goes; its next write fails.
            int queued = 0;
            // FIONREAD gives the bytes waiting in the pipe; the first ones prove that the device
            // is open and writing.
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
    // lost holds no samples, since its capture path was the fifo; the reopened device wrote to
    // this file instead.
    const auto bursts = FindBursts(ReadCapture(capture).left);
    ASSERT_EQ(bursts.size(), 1u) << Describe(bursts);
    EXPECT_NEAR(bursts[0].peak, ClickPeak(), 0.05 * ClickPeak());
}

// An open device keeps threads waking all the time, so the service closes it once the last
// sound is out, but never under a sound still playing nor between a press and its click.

struct ReleaseCase {
    const char* name;
    double toneSeconds;  // 0: a warm-up that no sound follows
    // Closing sooner than this, counted from the moment the device was seen up, would cut off the
    // sound or the wait for one.
    milliseconds earliest;
};

// gtest finds this by name to print the parameter; without it a failure would show raw bytes.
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
        // Taken after the device is up, so the time it took to open is not counted.
        const auto start = Clock::now();
        if (!tone.empty()) Play(tone);
        ExpectClosed(start, c.earliest, latest);
        Play(kClick);
        const auto reopen = Clock::now();
        while (!DeviceOpen() && Clock::now() < reopen + milliseconds(2000)) Sleep(1);
        if (!DeviceOpen()) Fail("device not reopened for the click");
        ExpectClosed(reopen, milliseconds(0), latest);
        // Closing must end SDL's own thread, leaving the baseline and the service's worker.
        if (ThreadCount() != g_baseThreads + 1) Fail("threads besides the worker left once closed");
        ShutdownTimed();
    });
    ExpectClean(out);
    const auto bursts = FindBursts(out.left);
    ASSERT_EQ(bursts.size(), tone.empty() ? 1u : 2u) << Describe(bursts);
    if (!tone.empty()) {
        // The span starts and ends where the fades cross the threshold, so it falls a little short
        // of the nominal length; 20 ms covers that.
        EXPECT_NEAR(static_cast<double>(bursts[0].Span()) / kDeviceRate, c.toneSeconds, 0.02) << Describe(bursts);
    }
    // The click after the reopen sounds whole.
    const Burst& click = bursts.back();
    EXPECT_NEAR(click.peak, ClickPeak(), 0.05 * ClickPeak());
    // Runs to the end of the recording, so much left-over sound after the click would show as
    // well.
    EXPECT_NEAR(Energy(out.left, click.start - std::min(click.start, Frames(milliseconds(5)))), ClickEnergy(),
                0.1 * ClickEnergy());
}

// The strings from the lambda become part of the test names, so they must be unique and made of
// letters, digits or underscores.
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
            // No sleep and no shutdown: the child goes straight into std::exit, with the click
            // perhaps still loading or playing. That must end in status 0 within 5 s.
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
                // 150 rounds of at least 10 ms make 1.5 s or more; the label tells which call was
                // slow.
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

// ---------------------------------------------------------------------------
// Waves in every layout SDL decodes must actually sound, at the right pitch,
// length and level.

struct FormatCase {
    const char* name;
    // A function, so the wave is built when its test runs and not when the suite is registered.
    std::function<std::string()> bytes;
    double tolerance = 0.06;  // of the tone's amplitude
    bool leftOnly = false;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class Formats : public SoundTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Formats, PlayAtTheRightPitchLengthAndLevel) {
    const FormatCase& c = GetParam();
    const fs::path wave = Fixture("odd.wav", c.bytes());
    const Outcome out = Run([&] {
        WarmUpAndWait();
        Play(wave.string());
        Sleep(400);
        // Shows that a service which has just played an odd format still plays the click at its
        // level.
        Play(kClick);
        Sleep(300);
        ShutdownTimed();
    });
    ExpectClean(out);
    const auto bursts = FindBursts(out.left);
    ASSERT_EQ(bursts.size(), 2u) << Describe(bursts);
    const Burst& tone = bursts[0];
    EXPECT_NEAR(tone.peak, kToneAmp, c.tolerance) << Describe(bursts);
    // Pitch shows a wrong sample rate: a 22050 Hz file played as 44100 Hz would give 2000 Hz.
    // Allowed are 980 to 1020 Hz.
    EXPECT_NEAR(PitchOf(out.left, tone), kToneHz, 0.02 * kToneHz);
    // 150 ms, give or take 15; a file read with the wrong sample size would play for a different
    // time.
    EXPECT_NEAR(static_cast<double>(tone.Span()) / kDeviceRate, kToneSeconds, 0.1 * kToneSeconds);
    const double rightPeak = PeakOf(out.right, tone.start, tone.end + 1);
    if (c.leftOnly) {
        EXPECT_LT(rightPeak, 0.01) << "the left channel leaked into the right";
    } else {
        EXPECT_NEAR(rightPeak, tone.peak, 0.01);
    }
    EXPECT_NEAR(bursts[1].peak, ClickPeak(), 0.05 * ClickPeak());
}

std::vector<FormatCase> FormatCases() {
    return {
        {"Unsigned8Bit22k", [] { return RiffWave(PcmFmt(1, 1, 22050, 8), IntPcm({Tone(22050)}, 8)); }},
        {"StereoLeftOnly",
         [] {
             return RiffWave(PcmFmt(1, 2, 44100, 16), IntPcm({Tone(44100), {}}, 16));
         },
         0.06, true},
        {"Rate48k", [] { return RiffWave(PcmFmt(1, 1, 48000, 16), IntPcm({Tone(48000)}, 16)); }},
        {"Pcm24Bit", [] { return RiffWave(PcmFmt(1, 1, 44100, 24), IntPcm({Tone(44100)}, 24)); }},
        {"Pcm32Bit", [] { return RiffWave(PcmFmt(1, 1, 44100, 32), IntPcm({Tone(44100)}, 32)); }},
        {"Float32", [] { return RiffWave(PcmFmt(3, 1, 44100, 32), FloatPcm(Tone(44100))); }},
        {"ExtensibleFloat", [] { return ExtensibleFloat(Tone(44100), 44100); }},
        {"MuLaw8k",
         [] {
             std::string data;
             for (float x : Tone(8000)) data.push_back(static_cast<char>(MuLaw(x)));
             return RiffWave(PcmFmt(7, 1, 8000, 8), data);
         }},
        {"MsAdpcm", [] { return MsAdpcm(Tone(44100), 44100); }, 0.1},
    };
}

INSTANTIATE_TEST_SUITE_P(Sound, Formats, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Anything wrong with the file costs that sound and nothing else: no stall,
// no output, and the next click still plays.

struct BadCase {
    const char* name;
    // Returns the path to play; may create it in dir.
    std::function<std::string(const fs::path& dir)> make;
    bool unreadable = false;  // needs a caller that file modes apply to
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

std::string Put(const fs::path& dir, const std::string& bytes) {
    const fs::path p = dir / "bad.wav";
    WriteFile(p, bytes);
    return p.string();
}

// A loud tone, so a loader that overlooked the defect would add a burst and fail the count.
std::string ToneData() { return IntPcm({Tone(44100)}, 16); }

std::vector<BadCase> BadCases() {
    // The lambdas capture this by value, since they are called after the function has returned.
    const std::string fmt = PcmFmt(1, 1, 44100, 16);
    // A whole file begins with 12 bytes of RIFF header and an 8-byte chunk header, so a cut at 10
    // lands in the former and a cut at 26 leaves 6 of the 16 fmt bytes.
    return {
        {"MissingFile", [](const fs::path& d) { return (d / "absent.wav").string(); }},
        {"EmptyPath", [](const fs::path&) { return std::string(); }},
        {"EmptyFile", [](const fs::path& d) { return Put(d, ""); }},
        {"CutInsideRiffHeader",
         [fmt](const fs::path& d) { return Put(d, RiffWave(fmt, ToneData()).substr(0, 10)); }},
        {"CutInsideFmt",
         [fmt](const fs::path& d) { return Put(d, RiffWave(fmt, ToneData()).substr(0, 26)); }},
        {"DataPromisedButMissing", [fmt](const fs::path& d) { return Put(d, RiffWave(fmt, "", 1u << 20)); }},
        {"NotAWave",
         [](const fs::path& d) { return Put(d, "These are not the sounds you are looking for.\n"); }},
        {"UnknownCodec",
         [](const fs::path& d) { return Put(d, RiffWave(PcmFmt(0x1234, 1, 44100, 16), ToneData())); }},
        {"ZeroChannels",
         [](const fs::path& d) { return Put(d, RiffWave(FmtBody(1, 0, 44100, 16, 2, 88200), ToneData())); }},
        {"TwelveBitPcm",
         [](const fs::path& d) { return Put(d, RiffWave(PcmFmt(1, 1, 44100, 12), ToneData())); }},
        {"AbsurdSampleRate",
         [](const fs::path& d) { return Put(d, RiffWave(PcmFmt(1, 1, 2000000000u, 16), ToneData())); }},
        {"FmtChunkLongerThanFile",
         [fmt](const fs::path& d) {
             std::string w = RiffWave(fmt, ToneData());
             // Bytes 16 to 19 are the fmt chunk's size, after RIFF, its size, WAVE and the fmt
             // tag. Lowest byte first they now read 0x7FFFFFFF, about 2 GiB.
             w[16] = w[17] = w[18] = '\xFF';
             w[19] = '\x7F';
             return Put(d, w);
         }},
        // A loud wave padded (sparsely) to 200 MB: refused unread, so silent.
        {"Oversized200MB",
         [](const fs::path& d) {
             const std::string p = Put(d, RiffWave(PcmFmt(1, 1, 44100, 16), ToneData(), 200u << 20));
             // Grows the file with a hole that reads as zeros; the tone still leads and would be
             // heard if the file were played.
             fs::resize_file(p, std::uintmax_t{200} << 20);
             return p;
         }},
        {"Directory",
         [](const fs::path& d) {
             fs::create_directory(d / "dir.wav");
             return (d / "dir.wav").string();
         }},
        {"FifoWithoutWriter",
         [](const fs::path& d) {
             const fs::path p = d / "fifo.wav";
             ::mkfifo(p.c_str(), 0644);
             // Opening a fifo for reading normally blocks until a writer comes, and here none
             // does.
             return p.string();
         }},
        {"EndlessDevice", [](const fs::path&) { return std::string("/dev/zero"); }},
        {"PathThroughAFile",
         [](const fs::path& d) {
             return Put(d, RiffWave(PcmFmt(1, 1, 44100, 16), ToneData())) + "/inner.wav";
         }},
        {"NoReadPermission",
         [](const fs::path& d) {
             const std::string p = Put(d, RiffWave(PcmFmt(1, 1, 44100, 16), ToneData()));
             // No mode bits at all; the true after this lambda asks for a child that is not root.
             fs::permissions(p, fs::perms::none);
             return p;
         },
         true},
    };
}

class BadInput : public SoundTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInput, CostsOnlyThatSound) {
    const std::string bad = GetParam().make(dir_.path());
    // A copy the child can read whoever it runs as.
    const std::string click = Fixture("click.wav", ReadFile(kClick)).string();
    ChildEnv env;
    // Root reads files whatever their mode, so the case means something only after the child drops
    // to another user.
    env.asNobody = GetParam().unreadable && ::geteuid() == 0;
    const Outcome out = Run(
        [&] {
            WarmUpAndWait();
            Play(bad);
            Play(bad);  // and again, in case only the first attempt was guarded
            // Longer than the 150 ms tone, so one that did play would stand apart from the click
            // as its own burst.
            Sleep(300);
            Play(click);
            Sleep(400);
            ShutdownTimed();
        },
        env);
    // Also fails if a fifo or an endless device held one of the Play calls past 50 ms, since Play
    // reports that.
    ExpectClean(out);
    const auto bursts = FindBursts(out.left);
    ASSERT_EQ(bursts.size(), 1u) << "only the click after the bad file should sound; " << Describe(bursts);
    EXPECT_NEAR(bursts[0].peak, ClickPeak(), 0.05 * ClickPeak());
}

INSTANTIATE_TEST_SUITE_P(Sound, BadInput, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
