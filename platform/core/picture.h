#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// One decoded image: 0xAARRGGBB pixels, alpha either 0 (masked) or 255.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A shared, immutable picture: copying one copies a reference.
class Picture {
public:
    Picture() = default;
    explicit Picture(std::vector<Bitmap> images);
    bool empty() const { return !data_; }
    // The image of the given size, or the first one when there is none that size.
    const Bitmap* image(int size = 32) const;
    const std::vector<Bitmap>& images() const;
    bool operator==(const Picture& o) const { return data_ == o.data_; }

private:
    std::shared_ptr<const std::vector<Bitmap>> data_;
};

// Decodes a Windows icon file holding 4-bit images with their 1-bit masks.
// Refuses (nullopt, with a reason) anything malformed instead of guessing, and images that
// share their bytes.
std::optional<Picture> DecodeIcon(std::span<const unsigned char> bytes, std::string* error = nullptr);

}  // namespace platform
