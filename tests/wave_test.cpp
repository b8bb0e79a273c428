/*
 * Builds RIFF/WAVE files in memory, byte by byte, and checks how PrepareWave trims or refuses each
 * of them under a limit of ten seconds. The builders nest: putLe writes the numbers, fmt and
 * samplesPerBlock make a format body, chunk wraps a body with its id and size, and riff joins the
 * chunks under one header. A table pairs each file with the data size expected afterwards. One
 * loop then prepares a copy of each file and walks the chunks in the returned length, as a decoder
 * would.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/wave.h"

using platform::PrepareWave;

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the low `bytes` bytes of v, lowest first; higher bytes are dropped. For example, 44100
// (0xAC44) in two bytes becomes 44 AC.
void putLe(Bytes& b, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Needs four bytes from `at` on. The top byte is widened to unsigned first, because shifting a
// promoted int by 24 could reach its sign bit.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24);
}

// A chunk declaring `declared` bytes and holding `held` zero bytes.
Bytes chunk(const char* id, std::uint32_t declared, std::size_t held) {
    Bytes b(id, id + 4);
    putLe(b, declared, 4);
    // An odd body gets a pad byte that the declared size leaves out: three held bytes take 8 + 3 +
    // 1 = 12 in the file.
    b.resize(b.size() + held + held % 2, 0);
    return b;
}

Bytes chunk(const char* id, const Bytes& body) {
    // Holding zero bytes yields the bare eight-byte header, so the real body can follow it
    // directly.
    Bytes b = chunk(id, static_cast<std::uint32_t>(body.size()), 0);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
    return b;
}

// Without an extension the body is 16 bytes; with one, a two-byte length and the extension itself
// follow.
Bytes fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t align, std::uint16_t bits,
          const Bytes& extension = {}) {
    Bytes b;
    putLe(b, tag, 2);
    putLe(b, channels, 2);
    putLe(b, rate, 4);
    putLe(b, std::uint64_t{rate} * align, 4);
    putLe(b, align, 2);
    putLe(b, bits, 2);
    if (!extension.empty()) {
        putLe(b, extension.size(), 2);
        b.insert(b.end(), extension.begin(), extension.end());
    }
    return b;
}

Bytes riff(std::initializer_list<Bytes> chunks) {
    Bytes body = {'W', 'A', 'V', 'E'};
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b = {'R', 'I', 'F', 'F'};
    // The RIFF size counts "WAVE" and the chunks but not the eight bytes before them.
    putLe(b, body.size(), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Rounds up, so a partly needed block counts whole: 3840000 frames at 2041 a block need 1882
// blocks.
constexpr std::size_t blocks(std::size_t frames, std::size_t perBlock) { return (frames + perBlock - 1) / perBlock; }

Bytes samplesPerBlock(std::uint16_t n, std::size_t extra = 0) {
    Bytes b;
    putLe(b, n, 2);
    b.resize(b.size() + extra, 0);
    return b;
}

// The IMA ADPCM file that cost the worker 125 MB: stereo, 384 kHz, 40 s, 15.6 MB.
Bytes longImaAdpcm() {
    // Each channel spends four header bytes per block, and that header already holds one frame,
    // hence the + 1: 2040 * 8 / 8 + 1 = 2041.
    const std::uint16_t align = 2048, frames = (align - 8) * 8 / (4 * 2) + 1;  // 2041 a block
    const std::size_t bytes = blocks(384000 * 40, frames) * align;
    return riff({chunk("fmt ", fmt(0x11, 2, 384000, align, 4, samplesPerBlock(frames))),
                 chunk("data", static_cast<std::uint32_t>(bytes), bytes)});
}

}  // namespace

// What reaches the decoder never declares more than the file holds, nor more than ten seconds
// of sound; a file that does neither reaches it untouched.
TEST(Wave, HandsOverOnlyWhatTheFileHoldsAndTheCapNeeds) {
    struct Case {
        const char* what;
        // Built only when its turn comes, so the large files are not all in memory at once.
        std::function<Bytes()> make;
        std::optional<std::size_t> data;  // the data chunk's size once prepared; none: nothing handed over
        bool untouched = false;
    };
    // Two bytes a frame at 44100 Hz, so one second is 88200 bytes and the limit falls at 882000.
    const Bytes pcm = fmt(1, 1, 44100, 2, 16);
    const Case cases[] = {
        // Valid files, untouched.
        {"PCM, a second", [&] { return riff({chunk("fmt ", pcm), chunk("data", 88200, 88200)}); }, 88200, true},
        {"PCM after a LIST chunk", [&] { return riff({chunk("fmt ", pcm), chunk("LIST", 26, 26), chunk("data", 100, 100)}); }, 100, true},
        {"PCM, ten seconds exactly", [&] { return riff({chunk("fmt ", pcm), chunk("data", 882000, 882000)}); }, 882000, true},
        {"odd-sized chunk before the data", [&] { return riff({chunk("fmt ", pcm), chunk("junk", 3, 3), chunk("data", 8, 8)}); }, 8, true},
        {"unknown codec: the decoder's to refuse",
         [] { return riff({chunk("fmt ", fmt(0x55, 1, 44100, 1, 0)), chunk("data", 900000, 900000)}); }, 900000, true},
        // The reproducers: declared beyond the file.
        {"a 60-byte file declaring 3 GiB of data", [&] { return riff({chunk("fmt ", pcm), chunk("data", 3u << 30, 16)}); }, 16},
        {"data declared, none there", [&] { return riff({chunk("fmt ", pcm), chunk("data", 1u << 20, 0)}); }, 0},
        {"a format chunk declaring 4 GiB", [] { return riff({chunk("fmt ", 0xffffffffu, 16)}); }, std::nullopt},
        {"a LIST chunk declaring 4 GiB before the data",
         [&] { return riff({chunk("fmt ", pcm), chunk("LIST", 0xffffffffu, 8), chunk("data", 8, 8)}); }, std::nullopt},
        // Longer than the cap: whole blocks that hold ten seconds, no more.
        {"PCM stereo 24-bit, twelve seconds",
         [] { return riff({chunk("fmt ", fmt(1, 2, 48000, 6, 24)), chunk("data", 48000 * 6 * 12, 48000 * 6 * 12)}); },
         48000 * 6 * 10},
        {"float in an extensible header, twelve seconds",
         [] {
             // Two bytes of samples and four more put the sub-format tag, 3 for float, at offset 6
             // of the 22-byte extension.
             Bytes ext = samplesPerBlock(32, 4);  // valid bits, channel mask, then the sub-format
             putLe(ext, 3, 2);
             ext.resize(22, 0);
             return riff({chunk("fmt ", fmt(0xfffe, 1, 8000, 4, 32, ext)), chunk("data", 8000 * 4 * 12, 8000 * 4 * 12)});
         },
         8000 * 4 * 10},
        {"IMA ADPCM, stereo 384 kHz, 40 seconds (15.4 MB)", longImaAdpcm, blocks(384000 * 10, 2041) * 2048},
        {"IMA ADPCM counting its own blocks",
         [] { return riff({chunk("fmt ", fmt(0x11, 1, 22050, 512, 4)), chunk("data", 512 * 1000, 512 * 1000)}); },
         blocks(22050 * 10, 1017) * 512},
        {"MS ADPCM, mono 44.1 kHz, 30 seconds",
         [] {
             // The extension states 500 frames a block, so ten seconds need 441000 / 500 = 882
             // blocks, or 225792 bytes.
             Bytes ext = samplesPerBlock(500, 2 + 7 * 4);
             return riff({chunk("fmt ", fmt(2, 1, 44100, 256, 4, ext)), chunk("data", 256 * 2700, 256 * 2700)});
         },
         blocks(44100 * 10, 500) * 256},
        // Nothing to decode.
        {"data before the format", [&] { return riff({chunk("data", 8, 8), chunk("fmt ", pcm)}); }, std::nullopt},
        {"no RIFF", [&] { Bytes b = riff({chunk("fmt ", pcm), chunk("data", 8, 8)}); b[0] = 'X'; return b; }, std::nullopt},
        {"cut inside the RIFF header", [] { return Bytes{'R', 'I', 'F', 'F', 0, 0}; }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes original = c.make();
        // PrepareWave edits its argument in place, so the original is kept for the comparison at
        // the end.
        Bytes wave = original;
        const std::size_t handed = PrepareWave(wave, 10);
        // A refused file returns 0. That differs from an expected data size of 0, where the
        // headers are still handed over.
        if (!c.data) {
            EXPECT_EQ(handed, 0u);
            continue;
        }
        // A failure here leaves the whole test, so later cases do not run; the EXPECT checks let
        // the loop go on.
        ASSERT_GE(handed, 8u + *c.data);
        // Every chunk handed over ends inside what is handed over; the data chunk is the last.
        std::size_t at = 12;
        // Stays empty if no data chunk turns up, which then fails the comparison with the expected
        // size.
        std::optional<std::size_t> data;
        while (at + 8 <= handed) {
            const std::uint32_t size = le32(wave, at + 4);
            EXPECT_LE(at + 8 + size, handed);
            if (std::memcmp(wave.data() + at, "data", 4) == 0) data = size;
            at += 8 + size + size % 2;
        }
        EXPECT_EQ(data, c.data);
        // Ending short of `handed` would mean stray bytes too few to form another chunk header.
        EXPECT_GE(at, handed);
        if (c.untouched) {
            EXPECT_EQ(handed, original.size());
            EXPECT_EQ(wave, original) << "a file within bounds is changed";
        }
    }
}
