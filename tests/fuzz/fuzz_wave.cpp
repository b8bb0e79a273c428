// A Click.wav as the sound worker reads it, from the file's bytes to the clip it would play: the
// core's checks, SDL's loader and the conversion to the output's format.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "linux/sdl_api.h"
#include "linux/sound_clip.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!platform::sdl::Load()) {
        std::fprintf(stderr, "fuzz_wave: libSDL2-2.0.so.0 cannot be loaded\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    if (platform::sound::ClipPtr clip = platform::sound::DecodeClip(bytes)) {
        // The mixer takes whole frames of the output's format, every sample of them.
        if (clip->samples.empty() || clip->samples.size() % platform::sound::kChannels != 0) std::abort();
        volatile float last = clip->samples.back();
        (void)last;
    }
    return 0;
}
