#pragma once
// SDL is loaded by the sound worker on first use, so its libraries (and the sound server's client
// libraries behind them) cost the start-up nothing.

#include <SDL.h>

namespace platform::sdl {

// clang-format off
#define KAVELO_SDL_FUNCTIONS(X)                                                                  \
    X(SDL_BuildAudioCVT) X(SDL_CloseAudioDevice) X(SDL_ConvertAudio) X(SDL_GetAudioDeviceStatus) \
    X(SDL_GetCurrentAudioDriver)                                                                 \
    X(SDL_InitSubSystem) X(SDL_LockAudioDevice) X(SDL_LogGetOutputFunction)                      \
    X(SDL_LogSetOutputFunction) X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice)                   \
    X(SDL_QuitSubSystem) X(SDL_RWFromConstMem) X(SDL_SetHint) X(SDL_TLSCleanup)                  \
    X(SDL_UnlockAudioDevice) X(SDL_LoadWAV_RW) X(SDL_FreeWAV)
// clang-format on

struct Api {
#define KAVELO_SDL_POINTER(name) decltype(&::name) name = nullptr;
    KAVELO_SDL_FUNCTIONS(KAVELO_SDL_POINTER)
#undef KAVELO_SDL_POINTER
};

// Filled by Load; every pointer is null until then.
extern Api api;

// Worker thread only. The library stays loaded for the rest of the run; the first call also
// keeps SDL's audio backends from announcing themselves on stderr.
bool Load();

}  // namespace platform::sdl
