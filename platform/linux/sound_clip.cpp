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

ClipPtr DecodeClip(std::vector<Uint8>& bytes) {
    // SDL reserves what a chunk declares and decodes all the data before the cap applies.
    const std::size_t length = PrepareWave(bytes, kMaxClipSeconds);
    if (length == 0) return nullptr;
    SDL_RWops* rw = api.SDL_RWFromConstMem(bytes.data(), static_cast<int>(length));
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
