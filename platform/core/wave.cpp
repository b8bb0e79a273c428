#include "core/wave.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace platform {
namespace {

constexpr std::uint64_t kWhole = std::numeric_limits<std::uint64_t>::max();

std::uint32_t le(std::span<const unsigned char> b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(b[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

void putLe32(std::span<unsigned char> b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

bool is(std::span<const unsigned char> b, std::size_t at, const char (&id)[5]) {
    return std::memcmp(b.data() + at, id, 4) == 0;
}

// The bytes of data that hold `seconds` of sound in whole blocks, or kWhole where the format
// is one the decoder refuses anyway. An ADPCM block holds as many frames as its header says, or
// else as its size fits, as the decoder counts them.
std::uint64_t dataFor(std::span<const unsigned char> fmt, unsigned seconds) {
    if (fmt.size() < 16) return kWhole;
    std::uint32_t tag = le(fmt, 0, 2);
    const std::uint64_t channels = le(fmt, 2, 2), rate = le(fmt, 4, 4), align = le(fmt, 12, 2), bits = le(fmt, 14, 2);
    if (tag == 0xFFFE && fmt.size() >= 26) tag = le(fmt, 24, 2);  // the sub-format's first two bytes
    if (channels == 0 || align == 0 || bits == 0) return kWhole;
    // Frames a block, where the format's extension gives them.
    const std::uint64_t declared = fmt.size() >= 20 && le(fmt, 16, 2) >= 2 ? le(fmt, 18, 2) : 0;
    std::uint64_t perBlock = 0;
    switch (tag) {
        case 0x0001:  // PCM
        case 0x0003:  // IEEE float
        case 0x0006:  // A-law
        case 0x0007:  // mu-law
            perBlock = 1;
            break;
        case 0x0002:  // Microsoft ADPCM: 7 header bytes and two frames a channel
            if (align < 7 * channels) return kWhole;
            perBlock = declared ? declared : (align - 7 * channels) * 8 / (bits * channels) + 2;
            break;
        case 0x0011:  // IMA ADPCM: 4 header bytes and one frame a channel
            if (align < 4 * channels) return kWhole;
            perBlock = declared ? declared : (align - 4 * channels) * 8 / (bits * channels) + 1;
            break;
        default: return kWhole;
    }
    const std::uint64_t frames = rate * seconds;
    return (frames + perBlock - 1) / perBlock * align;
}

}  // namespace

std::size_t PrepareWave(std::span<unsigned char> wave, unsigned maxSeconds) {
    if (wave.size() < 12 || !is(wave, 0, "RIFF") || !is(wave, 8, "WAVE")) return 0;
    std::span<const unsigned char> fmt;
    bool haveFmt = false;
    for (std::size_t at = 12; at + 8 <= wave.size();) {
        const std::size_t body = at + 8;
        std::uint64_t size = std::min<std::uint64_t>(le(wave, at + 4, 4), wave.size() - body);
        if (is(wave, at, "data")) {
            if (!haveFmt) return 0;  // the format must come first
            size = std::min(size, dataFor(fmt, maxSeconds));
            putLe32(wave, at + 4, size);
            return body + static_cast<std::size_t>(size);
        }
        putLe32(wave, at + 4, size);
        if (is(wave, at, "fmt ") && !haveFmt) {
            fmt = wave.subspan(body, static_cast<std::size_t>(size));
            haveFmt = true;
        }
        at = body + static_cast<std::size_t>(size) + (size & 1);  // chunks start on even bytes
    }
    return 0;
}

}  // namespace platform
