/*
 * Builds wave files as byte strings in memory and reads 16-bit mono PCM back into floats. A
 * generated tone goes through one of the sample encoders, a fmt body describes the result, and the
 * RIFF framing joins the two into a string that can be written to disk. Multi-byte fields are
 * assembled lowest byte first by one small writer, so the layout does not depend on the host's
 * byte order. The click is parsed on first use and then kept for the life of the process.
 * KAVELO_CLICK_WAV must be defined before this is included.
 */
#pragma once
// Wave files for the sound tests: written byte by byte in every layout the service should
// play, and the built click read back as the reference.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace soundtest {

namespace fs = std::filesystem;

// Appends the low bytes of v, lowest first, and drops what lies above them: 0x1234 in 2 bytes
// becomes 34 12. bytes may not exceed 8, the width of v.
inline void PutLe(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// byteRate comes late in the parameters but is written ahead of blockAlign, as the format wants.
// Without an extension the body is 16 bytes.
inline std::string FmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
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

inline std::string PcmFmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    // Bytes for one frame across the channels: 2 channels of 16 bits give 4. The division
    // truncates, so 12 bits in one channel give 1.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    return FmtBody(tag, channels, rate, bits, align, rate * align);
}

// declaredData overrides the data chunk's size field, to fake truncation.
inline std::string RiffWave(const std::string& fmt, const std::string& data,
                            std::optional<std::uint32_t> declaredData = std::nullopt) {
    // body gathers what the RIFF size field counts, the form type and both chunks, but not the 8
    // bytes of tag and size in front.
    std::string body = "WAVEfmt ";
    PutLe(body, fmt.size(), 4);
    body += fmt;
    // RIFF chunks start on even offsets; the pad byte is not counted in the chunk's size.
    if (fmt.size() % 2) body.push_back('\0');
    body += "data";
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

inline std::vector<float> Tone(int rate, double seconds = kToneSeconds) {
    const int n = static_cast<int>(seconds * rate);
    const int fade = rate / 200;
    std::vector<float> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double env = 1.0;
        // Distance to the nearer end, so one formula fades both in and out. The gain is 0 at the
        // end samples and 0.5 halfway through the fade, so the tone starts and stops without a
        // step.
        const int edge = std::min(i, n - 1 - i);
        if (edge < fade) env = 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade);
        out[static_cast<std::size_t>(i)] =
            static_cast<float>(kToneAmp * env * std::sin(2.0 * std::numbers::pi * kToneHz * i / rate));
    }
    return out;
}

inline std::int32_t Scaled(float x, int bits) {
    // Full scale is 32767 for 16 bits, so 1.0 and -1.0 map to 32767 and -32767. The arithmetic is
    // in double because a float cannot hold the 32-bit limit exactly.
    const double full = std::ldexp(1.0, bits - 1) - 1.0;
    return static_cast<std::int32_t>(std::lround(x * full));
}

// Interleaves channels; a channel with no samples is written as silence.
inline std::string IntPcm(const std::vector<std::vector<float>>& channels, int bits) {
    std::string s;
    for (std::size_t i = 0; i < channels.front().size(); ++i) {
        for (const auto& ch : channels) {
            const float x = ch.empty() ? 0.0f : ch[i];
            if (bits == 8) {
                // 8-bit wave samples are unsigned with silence at 128, so 0.5 becomes 64 + 128 =
                // 192.
                PutLe(s, static_cast<std::uint8_t>(Scaled(x, 8) + 128), 1);
            } else {
                PutLe(s, static_cast<std::uint32_t>(Scaled(x, bits)), bits / 8);
            }
        }
    }
    return s;
}

inline std::string FloatPcm(const std::vector<float>& mono) {
    std::string s(mono.size() * 4, '\0');
    for (std::size_t i = 0; i < mono.size(); ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &mono[i], 4);
        std::string le;
        PutLe(le, bits, 4);
        s.replace(i * 4, 4, le);
    }
    return s;
}

inline std::uint8_t MuLaw(float x) {
    int pcm = Scaled(x, 16);
    const int sign = pcm < 0 ? 0x80 : 0;
    // The bias guarantees a set bit at position 7 or higher for the search below, and the clip
    // keeps the sum within 15 bits: 32635 + 132 = 32767.
    pcm = std::min(std::abs(pcm), 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (pcm & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (pcm >> (exponent + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// Mono MS ADPCM with the first (previous-sample) predictor. The encoder runs
// the decoder's own arithmetic so both stay in step.
inline std::string MsAdpcm(const std::vector<float>& mono, std::uint32_t rate) {
    constexpr int kBlockAlign = 256;
    // The 7-byte header leaves 249 bytes of two nibbles, and the header itself carries two
    // samples: 498 + 2 = 500.
    constexpr int kPerBlock = (kBlockAlign - 7) * 2 + 2;
    static constexpr std::array<int, 16> kAdapt = {230, 230, 230, 230, 307, 409, 512, 614,
                                                   768, 614, 512, 409, 307, 230, 230, 230};
    static constexpr std::array<std::array<int, 2>, 7> kCoef = {
        {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};

    std::vector<int> pcm;
    for (float x : mono) pcm.push_back(Scaled(x, 16));
    pcm.resize((pcm.size() + kPerBlock - 1) / kPerBlock * kPerBlock, 0);

    std::string data;
    for (std::size_t b = 0; b < pcm.size(); b += kPerBlock) {
        const int* s = &pcm[b];
        int sample2 = s[0];
        int sample1 = s[1];
        int delta = std::max(16, std::abs(s[2] - s[1]) / 4);
        PutLe(data, 0, 1);  // predictor
        PutLe(data, static_cast<std::uint16_t>(delta), 2);
        PutLe(data, static_cast<std::uint16_t>(sample1), 2);
        PutLe(data, static_cast<std::uint16_t>(sample2), 2);
        std::uint8_t byte = 0;
        for (int i = 2; i < kPerBlock; ++i) {
            const int predicted = (sample1 * kCoef[0][0] + sample2 * kCoef[0][1]) / 256;
            const double ideal = static_cast<double>(s[i] - predicted) / delta;
            const int q = std::clamp(static_cast<int>(std::lround(ideal)), -8, 7);
            const int decoded = std::clamp(predicted + q * delta, -32768, 32767);
            const int nibble = q & 0x0F;
            delta = std::max(16, delta * kAdapt[static_cast<std::size_t>(nibble)] / 256);
            sample2 = sample1;
            // The next prediction builds on the decoded value, not on s[i], because that is all a
            // decoder will have.
            sample1 = decoded;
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
    const std::string fmt = FmtBody(2, 1, rate, 4, kBlockAlign, rate * kBlockAlign / kPerBlock, ext);
    return RiffWave(fmt, data);
}

inline std::string ExtensibleFloat(const std::vector<float>& mono, std::uint32_t rate) {
    std::string ext;
    // 22 bytes follow: valid bits, channel mask and the 16-byte GUID that names the real sample
    // format in place of the tag.
    PutLe(ext, 22, 2);
    PutLe(ext, 32, 2);   // valid bits
    PutLe(ext, 0x4, 4);  // front centre
    const unsigned char kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    ext.append(reinterpret_cast<const char*>(kFloatGuid), 16);
    return RiffWave(FmtBody(0xFFFE, 1, rate, 32, 4, rate * 4, ext), FloatPcm(mono));
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------------------
// The reference click, read straight from the built file.

struct MonoWave {
    int rate = 0;
    std::vector<float> samples;
};

inline std::optional<MonoWave> ReadMono16(const std::string& bytes) {
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) |
                                          static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) {
        return std::nullopt;
    }
    MonoWave wave;
    bool fmtOk = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = u32(at + 4);
        const std::size_t body = at + 8;
        if (body + size > bytes.size()) return std::nullopt;
        if (id == "fmt ") {
            // A data chunk is accepted only after a fmt chunk that passes this test, so the
            // samples are known to be 16-bit mono PCM.
            fmtOk = size >= 16 && u16(body) == 1 && u16(body + 2) == 1 && u16(body + 14) == 16;
            wave.rate = static_cast<int>(u32(body + 4));
        } else if (id == "data" && fmtOk) {
            for (std::size_t i = 0; i + 1 < size; i += 2) {
                wave.samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(body + i))) / 32768.0f);
            }
            return wave;
        }
        at = body + size + size % 2;
    }
    return std::nullopt;
}

inline const MonoWave& Click() {
    static const MonoWave click = [] {
        auto wave = ReadMono16(ReadFile(KAVELO_CLICK_WAV));
        // A click that cannot be read becomes an empty wave with rate 0, so callers must check
        // samples before using it.
        return wave ? *wave : MonoWave{};
    }();
    return click;
}

}  // namespace soundtest
