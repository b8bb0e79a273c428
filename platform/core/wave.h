#pragma once
#include <cstddef>
#include <span>

namespace platform {

// Readies a RIFF wave file for a decoder that believes its chunk sizes, as SDL's does: it
// allocates what a chunk declares before reading it, and decodes all of the data. Every chunk
// up to the data is cut to what the file holds, and the data to the whole blocks that hold
// maxSeconds of sound; the sizes are rewritten in place. Returns how many bytes from the start
// to hand over, or 0 when there is no data chunk after a format chunk to play.
std::size_t PrepareWave(std::span<unsigned char> wave, unsigned maxSeconds);

}  // namespace platform
