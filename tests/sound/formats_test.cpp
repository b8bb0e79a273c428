/*
 * Plays wave files through the sound service in a child process and judges the recorded output by
 * its bursts of sound. Two tables drive two parameterised tests: one of layouts that must be heard
 * correctly, one of bad inputs that must stay silent. Each case carries a function that builds its
 * input when its test runs. In both tests a click follows the wave under test, so a case passes
 * only if the service still works afterwards. The pauses between plays matter, since they keep the
 * sounds apart as separate bursts.
 */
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

// ---------------------------------------------------------------------------
// Waves in every layout SDL decodes must actually sound, at the right pitch,
// length and level.

struct FormatCase {
    // Also becomes the suffix of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    std::function<std::string()> bytes;
    // Applied as an absolute distance from kToneAmp, not as a fraction of it.
    double tolerance = 0.06;  // of the tone's amplitude
    bool leftOnly = false;
};

// GoogleTest finds this overload through the argument's type and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// SoundTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Formats : public SoundTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Formats, PlayAtTheRightPitchLengthAndLevel) {
    const FormatCase& c = GetParam();
    const fs::path wave = Fixture("odd.wav", c.bytes());
    const Outcome out = Run([&] {
        WarmUpAndWait();
        Play(wave.string());
        // Lets the tone finish before the click, or the two would merge into one burst and fail
        // the count below.
        Sleep(400);
        Play(kClick);
        Sleep(300);
        ShutdownTimed();
    });
    ExpectClean(out);
    const auto bursts = FindBursts(out.left);
    // Must be an ASSERT, since both bursts are indexed below.
    ASSERT_EQ(bursts.size(), 2u) << Describe(bursts);
    const Burst& tone = bursts[0];
    EXPECT_NEAR(tone.peak, kToneAmp, c.tolerance) << Describe(bursts);
    // A wave played at the wrong rate fails here: 22050 Hz data taken as 44100 Hz would sound an
    // octave high and last half as long.
    EXPECT_NEAR(PitchOf(out.left, tone), kToneHz, 0.02 * kToneHz);
    EXPECT_NEAR(static_cast<double>(tone.Span()) / kDeviceRate, kToneSeconds, 0.1 * kToneSeconds);
    const double rightPeak = PeakOf(out.right, tone.start, tone.end + 1);
    if (c.leftOnly) {
        EXPECT_LT(rightPeak, 0.01) << "the left channel leaked into the right";
    } else {
        // A mono wave must reach both sides at the same level, so the right is measured against
        // the left and not against kToneAmp.
        EXPECT_NEAR(rightPeak, tone.peak, 0.01);
    }
    EXPECT_NEAR(bursts[1].peak, ClickPeak(), 0.05 * ClickPeak());
}

// The table is built when the tests are registered, but the waves are not: each lambda makes its
// bytes only when its own test asks for them.
std::vector<FormatCase> FormatCases() {
    return {
        {"Unsigned8Bit22k", [] { return RiffWave(PcmFmt(1, 1, 22050, 8), IntPcm({Tone(22050)}, 8)); }},
        {"StereoLeftOnly",
         [] {
             // The empty second channel stands for silence, which the leftOnly flag then checks on
             // the right side.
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
             // One byte per sample, matching the 8 bits and 8000 Hz declared in the format below.
             for (float x : Tone(8000)) data.push_back(static_cast<char>(MuLaw(x)));
             return RiffWave(PcmFmt(7, 1, 8000, 8), data);
         }},
        {"MsAdpcm", [] { return MsAdpcm(Tone(44100), 44100); }, 0.1},
        // Declares 3 GiB of data and holds the tone: what is there plays, and costs no more.
        {"DataDeclaredBeyondTheFile",
         [] { return RiffWave(PcmFmt(1, 1, 44100, 16), IntPcm({Tone(44100)}, 16), 3u << 30); }},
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

// Writes the bytes under a fixed name and returns the path as the string a case's make function
// has to deliver.
std::string Put(const fs::path& dir, const std::string& bytes) {
    const fs::path p = dir / "bad.wav";
    WriteFile(p, bytes);
    return p.string();
}

std::string ToneData() { return IntPcm({Tone(44100)}, 16); }

std::vector<BadCase> BadCases() {
    // The lambdas capture this by value because they run long after this function has returned.
    const std::string fmt = PcmFmt(1, 1, 44100, 16);
    return {
        {"MissingFile", [](const fs::path& d) { return (d / "absent.wav").string(); }},
        {"EmptyPath", [](const fs::path&) { return std::string(); }},
        {"EmptyFile", [](const fs::path& d) { return Put(d, ""); }},
        {"CutInsideRiffHeader", [fmt](const fs::path& d) { return Put(d, RiffWave(fmt, ToneData()).substr(0, 10)); }},
        {"CutInsideFmt", [fmt](const fs::path& d) { return Put(d, RiffWave(fmt, ToneData()).substr(0, 26)); }},
        {"DataPromisedButMissing", [fmt](const fs::path& d) { return Put(d, RiffWave(fmt, "", 1u << 20)); }},
        {"NotAWave", [](const fs::path& d) { return Put(d, "These are not the sounds you are looking for.\n"); }},
        {"UnknownCodec", [](const fs::path& d) { return Put(d, RiffWave(PcmFmt(0x1234, 1, 44100, 16), ToneData())); }},
        {"ZeroChannels",
         [](const fs::path& d) { return Put(d, RiffWave(FmtBody(1, 0, 44100, 16, 2, 88200), ToneData())); }},
        {"TwelveBitPcm", [](const fs::path& d) { return Put(d, RiffWave(PcmFmt(1, 1, 44100, 12), ToneData())); }},
        {"AbsurdSampleRate",
         [](const fs::path& d) { return Put(d, RiffWave(PcmFmt(1, 1, 2000000000u, 16), ToneData())); }},
        {"FmtChunkLongerThanFile",
         [fmt](const fs::path& d) {
             std::string w = RiffWave(fmt, ToneData());
             // Bytes 16 to 19 hold the fmt chunk's size, low byte first, so these two lines make
             // it 0x7FFFFFFF, or 2147483647 bytes, far beyond the end of the file.
             w[16] = w[17] = w[18] = '\xFF';
             w[19] = '\x7F';
             return Put(d, w);
         }},
        // A loud wave padded (sparsely) to 200 MB: refused unread, so silent.
        {"Oversized200MB",
         [](const fs::path& d) {
             const std::string p = Put(d, RiffWave(PcmFmt(1, 1, 44100, 16), ToneData(), 200u << 20));
             // Extends the file to 209715200 bytes without writing them; the added part reads as
             // zeros.
             fs::resize_file(p, std::uintmax_t{200} << 20);
             return p;
         }},
        {"Directory",
         [](const fs::path& d) {
             // The name ends like a wave's, so only the file type gives it away.
             fs::create_directory(d / "dir.wav");
             return (d / "dir.wav").string();
         }},
        {"FifoWithoutWriter",
         [](const fs::path& d) {
             // Opening a FIFO for reading normally blocks until a writer appears, and here none
             // ever does.
             const fs::path p = d / "fifo.wav";
             ::mkfifo(p.c_str(), 0644);
             return p.string();
         }},
        {"EndlessDevice", [](const fs::path&) { return std::string("/dev/zero"); }},
        {"PathThroughAFile",
         [](const fs::path& d) { return Put(d, RiffWave(PcmFmt(1, 1, 44100, 16), ToneData())) + "/inner.wav"; }},
        {"NoReadPermission",
         [](const fs::path& d) {
             const std::string p = Put(d, RiffWave(PcmFmt(1, 1, 44100, 16), ToneData()));
             // The modes go last, once the contents have been written.
             fs::permissions(p, fs::perms::none);
             return p;
         },
         true},
    };
}

class BadInput : public SoundTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInput, CostsOnlyThatSound) {
    // The input is made here in the parent, before the child starts and possibly gives up its
    // rights.
    const std::string bad = GetParam().make(dir_.path());
    // A copy the child can read whoever it runs as.
    const std::string click = Fixture("click.wav", ReadFile(kClick)).string();
    ChildEnv env;
    // Root passes over file modes, so the unreadable file would open after all; the child changes
    // user only when the case needs it and the test runs as root.
    env.asNobody = GetParam().unreadable && ::geteuid() == 0;
    const Outcome out = Run(
        [&] {
            WarmUpAndWait();
            Play(bad);
            Play(bad);  // and again, in case only the first attempt was guarded
            // Gives a wrongly accepted file time to sound as a burst of its own before the click.
            Sleep(300);
            Play(click);
            Sleep(400);
            ShutdownTimed();
        },
        env);
    ExpectClean(out);
    const auto bursts = FindBursts(out.left);
    // Exactly one burst means that both attempts at the bad file were silent and the click was
    // still heard.
    ASSERT_EQ(bursts.size(), 1u) << "only the click after the bad file should sound; " << Describe(bursts);
    // The level is checked too, so a click that came out weakened, or mixed with leftovers of the
    // bad file, does not pass.
    EXPECT_NEAR(bursts[0].peak, ClickPeak(), 0.05 * ClickPeak());
}

INSTANTIATE_TEST_SUITE_P(Sound, BadInput, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
