#include "core/sound.h"
#include "core/wave.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Every clip is converted once to the device format, so the callback only adds.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr Uint16 kBufferFrames = 512;  // ~12 ms: a click must follow the mouse

constexpr off_t kMaxFileBytes = off_t{16} << 20;
// A click lasts a blink: a longer file plays its first seconds, and decodes no more.
constexpr int kMaxClipSeconds = 10;
constexpr int kMinSourceRate = 1000;
constexpr int kMaxSourceRate = 384000;
constexpr int kMaxSourceChannels = 8;
constexpr std::uint64_t kMaxWorkBytes = std::uint64_t{128} << 20;
constexpr std::size_t kMaxPending = 16;
constexpr std::size_t kMaxVoices = 16;
constexpr std::size_t kMaxCached = 64;
constexpr auto kRetryDelay = std::chrono::seconds(5);
// An open device keeps SDL's and the sound server's threads waking hundreds of times a second,
// even in silence, while reopening it costs about a millisecond. So it closes this soon after the
// last sound has gone out, or after a warm-up that no sound followed.
constexpr auto kLinger = std::chrono::milliseconds(150);
// The sound server starts a new stream at once by rewriting what it has already mixed ahead, and
// the first few milliseconds it cannot take back are lost: a click's loudest. So the first sound
// on a freshly opened device waits one buffer.
constexpr std::size_t kLeadIn = std::size_t{kBufferFrames} * kChannels;
constexpr auto kWarmHold = std::chrono::seconds(1);  // a button held down before its click
constexpr auto kShutdownWait = std::chrono::milliseconds(1000);

struct Clip {
    std::vector<float> samples;  // interleaved, device format
};
using ClipPtr = std::shared_ptr<const Clip>;

struct Voice {
    ClipPtr clip;
    std::size_t pos = 0;
    std::size_t wait = 0;  // samples of silence first
};

// SDL is loaded by the worker on first use, so its libraries (and the sound
// server's client libraries behind them) cost the start-up nothing.
// clang-format off
#define KAVELO_SDL_FUNCTIONS(X)                                                                  \
    X(SDL_BuildAudioCVT) X(SDL_CloseAudioDevice) X(SDL_ConvertAudio) X(SDL_GetAudioDeviceStatus) \
    X(SDL_GetCurrentAudioDriver)                                                                 \
    X(SDL_InitSubSystem) X(SDL_LockAudioDevice) X(SDL_LogGetOutputFunction)                      \
    X(SDL_LogSetOutputFunction) X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice)                   \
    X(SDL_QuitSubSystem) X(SDL_RWFromConstMem) X(SDL_SetHint) X(SDL_TLSCleanup)                  \
    X(SDL_UnlockAudioDevice) X(SDL_LoadWAV_RW) X(SDL_FreeWAV)
// clang-format on

struct SdlApi {
#define KAVELO_SDL_POINTER(name) decltype(&::name) name = nullptr;
    KAVELO_SDL_FUNCTIONS(KAVELO_SDL_POINTER)
#undef KAVELO_SDL_POINTER
};
SdlApi sdl;

// Worker thread only. The library stays loaded for the rest of the run.
bool LoadSdl() {
    static const bool loaded = [] {
        void* lib = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return false;
        SdlApi api;
        bool all = true;
#define KAVELO_SDL_LOOKUP(name) \
    all = all && (api.name = reinterpret_cast<decltype(api.name)>(::dlsym(lib, #name))) != nullptr;
        KAVELO_SDL_FUNCTIONS(KAVELO_SDL_LOOKUP)
#undef KAVELO_SDL_LOOKUP
        if (all) sdl = api;
        return all;
    }();
    return loaded;
}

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

ClipPtr Decode(std::vector<Uint8>& bytes) {
    // SDL reserves what a chunk declares and decodes all the data before the cap applies.
    const std::size_t length = PrepareWave(bytes, kMaxClipSeconds);
    if (length == 0) return nullptr;
    SDL_RWops* rw = sdl.SDL_RWFromConstMem(bytes.data(), static_cast<int>(length));
    if (rw == nullptr) return nullptr;
    SDL_AudioSpec source{};
    Uint8* raw = nullptr;
    Uint32 rawLen = 0;
    if (sdl.SDL_LoadWAV_RW(rw, 1, &source, &raw, &rawLen) == nullptr) return nullptr;
    const std::unique_ptr<Uint8, void (*)(Uint8*)> hold(raw, sdl.SDL_FreeWAV);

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
    if (sdl.SDL_BuildAudioCVT(&cvt, source.format, source.channels, source.freq, AUDIO_F32SYS, kChannels, kRate) < 0) {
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
        if (sdl.SDL_ConvertAudio(&cvt) < 0) return nullptr;
        outBytes = static_cast<std::size_t>(cvt.len_cvt);
    }
    const std::size_t whole = outBytes / sizeof(float);
    clip->samples.resize(whole - whole % kChannels);
    clip->samples.shrink_to_fit();
    if (clip->samples.empty()) return nullptr;
    return clip;
}

// SDL's backends announce themselves and their failures on stderr; a game
// without sound is normal, not news. Other SDL categories still get through.
struct LogTarget {
    SDL_LogOutputFunction fn = nullptr;
    void* userdata = nullptr;
};

void SDLCALL QuietAudioLog(void* userdata, int category, SDL_LogPriority priority, const char* message) {
    if (category == SDL_LOG_CATEGORY_AUDIO) return;
    const auto* next = static_cast<const LogTarget*>(userdata);
    if (next->fn != nullptr) next->fn(next->userdata, category, priority, message);
}

void AlsaSilent(const char*, int, const char*, int, const char*, ...) {}

// libasound prints every failed lookup of a missing card itself. SDL loads the
// same library by soname, so the handler set here is the one it ends up using;
// the library is deliberately never unloaded.
void SilenceAlsa() {
    void* lib = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(lib, "snd_lib_error_set_handler"))) {
        set(&AlsaSilent);
    }
}

void QuietenBackends() {
    static LogTarget next;
    sdl.SDL_LogGetOutputFunction(&next.fn, &next.userdata);
    sdl.SDL_LogSetOutputFunction(&QuietAudioLog, &next);
    SilenceAlsa();
}

class Service {
public:
    Service() { voices_.reserve(kMaxVoices); }

    void Name(const std::string& name) {
        std::lock_guard lock(mu_);
        name_ = name;
    }

    // path == nullptr only asks for the device.
    void Request(const std::string* path) {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        if (path != nullptr) {
            if (pending_.size() >= kMaxPending) pending_.pop_front();
            pending_.push_back(*path);
        } else {
            warm_ = true;
        }
        if (!started_) {
            started_ = true;
            try {
                worker_ = std::thread(&Service::Run, this);
            } catch (...) {
                stopping_ = true;
                pending_.clear();
                return;
            }
            // A game that just exits still releases the device cleanly.
            std::atexit(ShutdownSound);
        }
        wake_.notify_one();
    }

    void Shutdown() {
        std::unique_lock lock(mu_);
        if (stopping_) return;
        stopping_ = true;
        pending_.clear();
        if (!started_) return;
        wake_.notify_one();
        // A device stuck in open or close must not hold up the exit.
        const bool done = finished_.wait_for(lock, kShutdownWait, [this] { return finishedFlag_; });
        lock.unlock();
        if (done) {
            worker_.join();
        } else {
            worker_.detach();
        }
    }

private:
    void Run() {
        std::unique_lock lock(mu_);
        for (;;) {
            const auto due = [this] { return stopping_ || warm_ || !pending_.empty(); };
            if (device_ == 0) {
                wake_.wait(lock, due);
            } else if (!wake_.wait_until(lock, closeAt_, due)) {
                lock.unlock();
                if (Silent()) CloseDevice();
                lock.lock();
                continue;
            }
            if (stopping_) break;
            const bool warm = std::exchange(warm_, false);
            std::deque<std::string> batch;
            batch.swap(pending_);
            lock.unlock();
            try {
                Serve(batch, warm);
            } catch (...) {
                // Out of memory while decoding: that sound is lost, nothing else.
            }
            lock.lock();
        }
        lock.unlock();
        CloseDevice();
        if (sdl.SDL_TLSCleanup) sdl.SDL_TLSCleanup();  // SDL frees its per-thread state only on its own threads
        lock.lock();
        finishedFlag_ = true;
        finished_.notify_all();
    }

    // Whether the device may close now; if not, closeAt_ moves on to when it may.
    bool Silent() {
        sdl.SDL_LockAudioDevice(device_);
        const bool playing = !voices_.empty();
        const Clock::time_point heard = lastHeard_;
        sdl.SDL_UnlockAudioDevice(device_);
        const auto now = Clock::now();
        // A device that stalls still holds its voices: they get another full wait.
        closeAt_ = playing ? now + kLinger : std::max(closeAt_, heard + kLinger);
        return now >= closeAt_;
    }

    void Serve(const std::deque<std::string>& batch, bool warm) {
        if (!EnsureDevice()) return;
        if (warm) closeAt_ = std::max(closeAt_, Clock::now() + kWarmHold);
        std::vector<ClipPtr> clips;
        for (const std::string& path : batch) {
            if (ClipPtr clip = Load(path)) clips.push_back(std::move(clip));
        }
        if (clips.empty()) return;
        const std::size_t leadIn = std::exchange(fresh_, false) ? kLeadIn : 0;
        // Calls that arrived together start together.
        sdl.SDL_LockAudioDevice(device_);
        for (ClipPtr& clip : clips) {
            if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
            voices_.push_back(Voice{std::move(clip), 0, leadIn});
        }
        sdl.SDL_UnlockAudioDevice(device_);
        closeAt_ = Clock::now() + kLinger;  // the click has come: no need to hold for it
    }

    bool EnsureDevice() {
        bool lost = false;
        if (device_ != 0) {
            if (sdl.SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED) return true;
            CloseDevice();  // lost: unplugged, or the sound server went away
            lost = true;
        }
        if (lastFailure_ && Clock::now() - *lastFailure_ < kRetryDelay) return false;
        if (!LoadSdl()) {
            lastFailure_ = Clock::now();
            return false;
        }
        if (!quietened_) {
            QuietenBackends();
            quietened_ = true;
        }
        sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Qt owns the signals
        std::string name;
        {
            std::lock_guard lock(mu_);
            name = name_;
        }
        sdl.SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, name.empty() ? nullptr : name.c_str());
        sdl.SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Click");
        // Straight after a loss only the driver that just worked is tried: a server that went away
        // has mostly not come back yet, and trying every other driver costs some 10 ms of CPU.
        sdl.SDL_SetHint(SDL_HINT_AUDIODRIVER, lost && !driver_.empty() ? driver_.c_str() : nullptr);
        if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want{};
            want.freq = kRate;
            want.format = AUDIO_F32SYS;
            want.channels = kChannels;
            want.samples = kBufferFrames;
            want.callback = &Service::Mix;
            want.userdata = this;
            device_ = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
            if (device_ != 0) {
                sdl.SDL_PauseAudioDevice(device_, 0);
                if (const char* name = sdl.SDL_GetCurrentAudioDriver()) driver_ = name;
                fresh_ = true;
                return true;
            }
            sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        lastFailure_ = Clock::now();
        return false;
    }

    void CloseDevice() {
        if (device_ == 0) return;
        sdl.SDL_CloseAudioDevice(device_);
        device_ = 0;
        voices_.clear();
        sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    ClipPtr Load(const std::string& path) {
        if (auto it = cache_.find(path); it != cache_.end()) return it->second;
        std::vector<Uint8> bytes;
        if (!ReadSmallFile(path, bytes)) return nullptr;
        ClipPtr clip = Decode(bytes);
        if (clip && cache_.size() < kMaxCached) cache_.emplace(path, clip);
        return clip;
    }

    static void SDLCALL Mix(void* user, Uint8* stream, int len) {
        auto* self = static_cast<Service*>(user);
        auto& voices = self->voices_;
        if (!voices.empty()) self->lastHeard_ = Clock::now();
        float* out = reinterpret_cast<float*>(stream);
        const std::size_t n = static_cast<std::size_t>(len) / sizeof(float);
        std::fill_n(out, n, 0.0f);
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
    }

    std::mutex mu_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<std::string> pending_;
    std::string name_;
    bool warm_ = false;
    bool started_ = false;
    bool stopping_ = false;
    bool finishedFlag_ = false;
    std::thread worker_;

    // Worker thread only.
    SDL_AudioDeviceID device_ = 0;
    bool fresh_ = false;  // nothing played since it opened
    std::string driver_;  // the one that opened it
    bool quietened_ = false;
    std::optional<Clock::time_point> lastFailure_;
    Clock::time_point closeAt_;
    std::unordered_map<std::string, ClipPtr> cache_;

    // Shared with the audio callback, under sdl.SDL_LockAudioDevice.
    std::vector<Voice> voices_;
    Clock::time_point lastHeard_;  // when the callback last had something to play
};

// Never destroyed: a worker detached at shutdown may still be using it.
Service& TheService() {
    static Service* const service = new Service;
    return *service;
}

}  // namespace

void PlaySound(const std::string& path) {
    try {
        TheService().Request(&path);
    } catch (...) {
    }
}

void NameSound(const std::string& name) {
    try {
        TheService().Name(name);
    } catch (...) {
    }
}

void WarmUpSound() {
    try {
        TheService().Request(nullptr);
    } catch (...) {
    }
}

void ShutdownSound() {
    try {
        TheService().Shutdown();
    } catch (...) {
    }
}

}  // namespace platform
