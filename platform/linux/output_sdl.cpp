#include "sdl_api.h"
#include "sound_clip.h"
#include "sound_output.h"

namespace platform::sound {
namespace {

using sdl::api;

constexpr Uint16 kBufferFrames = 512;  // ~12 ms: a click must follow the mouse

// An open device keeps SDL's and the sound server's threads waking hundreds of times a second,
// even in silence, so it is closed whenever it rests.
class SdlOutput final : public Output {
public:
    explicit SdlOutput(SDL_AudioDeviceID device) : device_(device) {}
    ~SdlOutput() override {
        api.SDL_CloseAudioDevice(device_);
        api.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void Lock() override { api.SDL_LockAudioDevice(device_); }
    void Unlock() override { api.SDL_UnlockAudioDevice(device_); }
    bool Lost() override { return api.SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }
    void Resume() override {}
    bool Rest() override { return false; }

private:
    SDL_AudioDeviceID device_;
};

void SDLCALL Pull(void* source, Uint8* stream, int len) {
    static_cast<Source*>(source)->Fill(reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / sizeof(float));
}

}  // namespace

std::unique_ptr<Output> OpenSdl(Source& source, const Names& names, std::string& driver) {
    api.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Qt owns the signals
    api.SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, names.application.empty() ? nullptr : names.application.c_str());
    api.SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Click");
    api.SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.empty() ? nullptr : driver.c_str());
    if (api.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = kBufferFrames;
    want.callback = &Pull;
    want.userdata = &source;
    const SDL_AudioDeviceID device = api.SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        api.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    auto out = std::make_unique<SdlOutput>(device);
    api.SDL_PauseAudioDevice(device, 0);
    if (const char* name = api.SDL_GetCurrentAudioDriver()) driver = name;
    return out;
}

}  // namespace platform::sound
