// The two decoders agree: a plain wave at the output's rate, decoded without SDL, gives the very
// samples SDL's decoder gives, and everything else is left to SDL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/wave.h"
#include "sound_clip.h"
#include "wave.h"

namespace {

using namespace soundtest;
using platform::sound::DecodePlainPcm;
using platform::sound::DecodeWithSdl;

// Gives both decoders the same prepared bytes, so a difference between their results comes from
// the decoding alone. PrepareWave runs to its end on the full buffer before resize applies the
// length it returned.
std::vector<unsigned char> Readied(const std::string& wave) {
    std::vector<unsigned char> bytes(wave.begin(), wave.end());
    bytes.resize(platform::PrepareWave(bytes, 10));
    return bytes;
}

TEST(Decoders, APlainWaveAtTheOutputRateDecodesAsSdlDecodesIt) {
    const std::vector<float> tone = Tone(44100);
    const struct {
        const char* what;
        std::string wave;
    } cases[] = {
        {"8-bit mono", RiffWave(PcmFmt(1, 1, 44100, 8), IntPcm({tone}, 8))},
        {"16-bit mono", RiffWave(PcmFmt(1, 1, 44100, 16), IntPcm({tone}, 16))},
        {"16-bit stereo, left only", RiffWave(PcmFmt(1, 2, 44100, 16), IntPcm({tone, {}}, 16))},
        {"8-bit stereo, odd data size", RiffWave(PcmFmt(1, 2, 44100, 8), IntPcm({tone, tone}, 8) + "x")},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> bytes = Readied(c.wave);
        const auto ours = DecodePlainPcm(bytes);
        const auto sdls = DecodeWithSdl(bytes);
        // A null from either decoder ends the test here, because the lines below dereference both
        // results.
        ASSERT_TRUE(ours && sdls) << c.what;
        // Comparing sizes first reports a length mismatch as two plain numbers.
        ASSERT_EQ(ours->samples.size(), sdls->samples.size()) << c.what;
        // Equality is exact, with no tolerance: a sample that differs by one rounding step fails
        // the case.
        EXPECT_EQ(ours->samples, sdls->samples) << c.what;
    }
}

// Each wave departs from the accepted form in its rate, sample width or encoding.
TEST(Decoders, EverythingElseIsLeftToSdl) {
    const struct {
        const char* what;
        std::string wave;
    } cases[] = {
        {"22050 Hz", RiffWave(PcmFmt(1, 1, 22050, 16), IntPcm({Tone(22050)}, 16))},
        {"48000 Hz", RiffWave(PcmFmt(1, 1, 48000, 16), IntPcm({Tone(48000)}, 16))},
        {"24-bit", RiffWave(PcmFmt(1, 1, 44100, 24), IntPcm({Tone(44100)}, 24))},
        {"float", RiffWave(PcmFmt(3, 1, 44100, 32), FloatPcm(Tone(44100)))},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> bytes = Readied(c.wave);
        // Null is how DecodePlainPcm declines a wave. SDL must then accept the same bytes, which
        // shows that the refusal was not caused by a broken fixture.
        EXPECT_EQ(DecodePlainPcm(bytes), nullptr) << c.what;
        EXPECT_NE(DecodeWithSdl(bytes), nullptr) << c.what;
    }
}

}  // namespace
