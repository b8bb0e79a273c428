#pragma once
// Clips as the mixer plays them, decoded once from wave files.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::sound {

// Every clip is converted once to the output format, so the mixer only adds.
constexpr int kRate = 44100;
constexpr int kChannels = 2;

struct Clip {
    std::vector<float> samples;  // interleaved, output format
};
using ClipPtr = std::shared_ptr<const Clip>;

// Reads and decodes the wave file at path; null for anything that is not a playable wave, however
// it fails. Plain PCM at the output's rate is decoded here; anything else loads SDL (sdl::Load)
// for its decoders and resampler.
ClipPtr ReadClip(const std::string& path);

// The decoding half of ReadClip, on a file's bytes (which it may rewrite).
ClipPtr DecodeClip(std::vector<unsigned char>& bytes);

// Its two decoders, on a wave already readied by PrepareWave: 8- and 16-bit PCM, mono or stereo,
// at kRate (null for anything else); and SDL's, for every format SDL reads.
ClipPtr DecodePlainPcm(std::span<const unsigned char> wave);
ClipPtr DecodeWithSdl(std::span<const unsigned char> wave);

struct Voice {
    ClipPtr clip;
    std::size_t pos = 0;
    std::size_t wait = 0;  // samples of silence first
};

// Fills out (n interleaved samples) with the voices added up and clamped, and drops the voices
// that have ended. Returns whether any voice was playing.
bool MixVoices(std::vector<Voice>& voices, float* out, std::size_t n);

}  // namespace platform::sound
