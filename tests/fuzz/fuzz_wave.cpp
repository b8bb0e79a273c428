// A Click.wav as the sound worker reads it, from the file's bytes to the clip it would play: the
// core's checks, SDL's loader and the conversion to the device's format. The worker's source is
// compiled in whole, since its decoding has no other way out.
#include "linux/sound_sdl.cpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!platform::LoadSdl()) {
        std::fprintf(stderr, "fuzz_wave: libSDL2-2.0.so.0 cannot be loaded\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Uint8> bytes(data, data + size);
    if (platform::ClipPtr clip = platform::Decode(bytes)) {
        // The mixer takes whole frames of the device's format, every sample of them.
        if (clip->samples.empty() || clip->samples.size() % platform::kChannels != 0) std::abort();
        volatile float last = clip->samples.back();
        (void)last;
    }
    return 0;
}
