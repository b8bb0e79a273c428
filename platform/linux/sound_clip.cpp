#include "sound_clip.h"

#include "core/wave.h"
#include "sdl_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

namespace platform::sound {
namespace {

using sdl::api;

constexpr off_t kMaxFileBytes = off_t{16} << 20;
// A click lasts a blink: a longer file plays its first seconds, and decodes no more.
constexpr int kMaxClipSeconds = 10;
constexpr int kMinSourceRate = 1000;
constexpr int kMaxSourceRate = 384000;
constexpr int kMaxSourceChannels = 8;
constexpr std::uint64_t kMaxWorkBytes = std::uint64_t{128} << 20;

// Non-blocking open and the regular-file check keep FIFOs, devices and
// directories from ever stalling the worker.
bool ReadSmallFile(const std::string& path, std::vector<Uint8>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxFileBytes;
    if (ok) {
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;  // shrank under us; decode what is there
            } else if (errno != EINTR) {
                ok = false;
                break;
            }
        }
        out.resize(got);
        ok = ok && got > 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

namespace {

std::uint32_t Le(const Uint8* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

}  // namespace

ClipPtr DecodePlainPcm(std::span<const Uint8> wave) {
    if (wave.size() < 12 || std::memcmp(wave.data(), "RIFF", 4) != 0 || std::memcmp(wave.data() + 8, "WAVE", 4) != 0)
        return nullptr;
    const Uint8* fmt = nullptr;
    std::span<const Uint8> data;
    for (std::size_t at = 12; at + 8 <= wave.size();) {
        const std::uint32_t size = Le(wave.data() + at + 4, 4);
        const std::size_t body = at + 8;
        if (size > wave.size() - body) break;
        if (std::memcmp(wave.data() + at, "fmt ", 4) == 0 && size >= 16) {
            fmt = wave.data() + body;
        } else if (std::memcmp(wave.data() + at, "data", 4) == 0 && fmt != nullptr) {
            data = wave.subspan(body, size);
            break;
        }
        at = body + size + (size & 1);
    }
    if (fmt == nullptr || data.empty()) return nullptr;
    const std::uint32_t tag = Le(fmt, 2), channels = Le(fmt + 2, 2), rate = Le(fmt + 4, 4);
    const std::uint32_t blockAlign = Le(fmt + 12, 2), bits = Le(fmt + 14, 2);
    // Anything else goes through SDL's decoders and resampler.
    if (tag != 1 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2) || rate != kRate ||
        blockAlign != channels * bits / 8)
        return nullptr;
    const std::size_t frames = std::min<std::size_t>(data.size() / blockAlign, std::size_t{kMaxClipSeconds} * kRate);
    if (frames == 0) return nullptr;
    auto clip = std::make_shared<Clip>();
    clip->samples.resize(frames * kChannels);
    const Uint8* in = data.data();
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            const Uint8* p = in + f * blockAlign + (channels == 1 ? 0 : c) * (bits / 8);
            // The same scaling as SDL's converters, so either path gives the same samples.
            clip->samples[f * kChannels + c] =
                bits == 8 ? p[0] * (1.0f / 128.0f) - 1.0f
                          : static_cast<float>(static_cast<std::int16_t>(Le(p, 2))) * (1.0f / 32768.0f);
        }
    }
    return clip;
}

ClipPtr DecodeClip(std::vector<Uint8>& bytes) {
    // SDL reserves what a chunk declares and decodes all the data before the cap applies.
    const std::size_t length = PrepareWave(bytes, kMaxClipSeconds);
    if (length == 0) return nullptr;
    // A plain wave at the output's rate (the game's own click) needs no SDL at all, so a stream on
    // the sound server plays it without loading SDL.
    if (ClipPtr clip = DecodePlainPcm(std::span<const Uint8>(bytes.data(), length))) return clip;
    return DecodeWithSdl(std::span<const Uint8>(bytes.data(), length));
}

ClipPtr DecodeWithSdl(std::span<const Uint8> wave) {
    if (!sdl::Load()) return nullptr;
    SDL_RWops* rw = api.SDL_RWFromConstMem(wave.data(), static_cast<int>(wave.size()));
    if (rw == nullptr) return nullptr;
    SDL_AudioSpec source{};
    Uint8* raw = nullptr;
    Uint32 rawLen = 0;
    if (api.SDL_LoadWAV_RW(rw, 1, &source, &raw, &rawLen) == nullptr) return nullptr;
    const std::unique_ptr<Uint8, void (*)(Uint8*)> hold(raw, api.SDL_FreeWAV);

    // Absurd rates would make the resampler allocate wildly.
    if (source.freq < kMinSourceRate || source.freq > kMaxSourceRate || source.channels == 0 ||
        source.channels > kMaxSourceChannels) {
        return nullptr;
    }
    const Uint32 frameBytes = SDL_AUDIO_BITSIZE(source.format) / 8 * source.channels;
    if (frameBytes == 0) return nullptr;
    const Uint32 frames = std::min<Uint32>(rawLen / frameBytes, static_cast<Uint32>(kMaxClipSeconds * source.freq));
    if (frames == 0) return nullptr;

    // SDL_AudioCVT rather than SDL_AudioStream: in SDL 2.26 the stream keeps
    // back the resampler's tail, cutting up to a tenth of a second off the end.
    SDL_AudioCVT cvt;
    if (api.SDL_BuildAudioCVT(&cvt, source.format, source.channels, source.freq, AUDIO_F32SYS, kChannels, kRate) < 0) {
        return nullptr;
    }
    const std::uint64_t inBytes = std::uint64_t{frames} * frameBytes;
    const std::uint64_t workBytes = inBytes * static_cast<std::uint64_t>(std::max(cvt.len_mult, 1));
    if (workBytes > kMaxWorkBytes) return nullptr;
    auto clip = std::make_shared<Clip>();
    clip->samples.resize((workBytes + sizeof(float) - 1) / sizeof(float));
    std::memcpy(clip->samples.data(), raw, inBytes);
    std::size_t outBytes = inBytes;
    if (cvt.needed) {
        cvt.buf = reinterpret_cast<Uint8*>(clip->samples.data());
        cvt.len = static_cast<int>(inBytes);
        if (api.SDL_ConvertAudio(&cvt) < 0) return nullptr;
        outBytes = static_cast<std::size_t>(cvt.len_cvt);
    }
    const std::size_t whole = outBytes / sizeof(float);
    clip->samples.resize(whole - whole % kChannels);
    clip->samples.shrink_to_fit();
    if (clip->samples.empty()) return nullptr;
    return clip;
}

ClipPtr ReadClip(const std::string& path) {
    std::vector<Uint8> bytes;
    if (!ReadSmallFile(path, bytes)) return nullptr;
    return DecodeClip(bytes);
}

bool MixVoices(std::vector<Voice>& voices, float* out, std::size_t n) {
    std::fill_n(out, n, 0.0f);
    if (voices.empty()) return false;
    for (Voice& v : voices) {
        const std::size_t skip = std::min(n, v.wait);
        v.wait -= skip;
        const std::vector<float>& s = v.clip->samples;
        const std::size_t take = std::min(n - skip, s.size() - v.pos);
        for (std::size_t i = 0; i < take; ++i) out[skip + i] += s[v.pos + i];
        v.pos += take;
    }
    std::erase_if(voices, [](const Voice& v) { return v.pos >= v.clip->samples.size(); });
    for (std::size_t i = 0; i < n; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    return true;
}

}  // namespace platform::sound
