// An icon file decoded as the game decodes its pictures, and every pixel of it read.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "core/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    if (const auto picture = platform::DecodeIcon(std::span<const unsigned char>(data, size), &error)) {
        for (const platform::Bitmap& b : picture->images()) {
            if (b.pixels.size() != static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height)) std::abort();
            for (int y = 0; y < b.height; ++y)
                for (int x = 0; x < b.width; ++x)
                    if (const std::uint32_t alpha = b.at(x, y) >> 24; alpha != 0 && alpha != 255) std::abort();
        }
    } else if (error.empty()) {
        std::abort();  // a refusal always says why
    }
    return 0;
}
