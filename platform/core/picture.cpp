/*
 * Turns the bytes of an icon file into bitmaps held in storage that copies of a picture share.
 * DecodeIcon reads the directory, refuses overlapping images, then has decodeImage unpack each
 * entry through Reader, which throws on a read past the end. The helpers report bad input by
 * throwing; DecodeIcon catches that and returns nullopt, so one bad image refuses the whole file.
 */
#include "core/picture.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

Picture::Picture(std::vector<Bitmap> images) : data_(std::make_shared<const std::vector<Bitmap>>(std::move(images))) {}

const std::vector<Bitmap>& Picture::images() const {
    // Static, so the reference given for an empty picture stays valid.
    static const std::vector<Bitmap> none;
    return data_ ? *data_ : none;
}

const Bitmap* Picture::image(int size) const {
    // The pointer returned below stays good only while some Picture still shares the data.
    if (!data_ || data_->empty()) return nullptr;
    for (const Bitmap& b : *data_)
        if (b.width == size && b.height == size) return &b;
    return &data_->front();
}

namespace {

struct Reader {
    std::span<const unsigned char> bytes;
    unsigned u8(size_t at) const {
        if (at >= bytes.size()) throw std::runtime_error("file is truncated");
        return bytes[at];
    }
    // Little-endian: the bytes 28 00 (hex) read as 40.
    unsigned u16(size_t at) const { return u8(at) | (u8(at + 1) << 8); }
    std::uint32_t u32(size_t at) const { return u16(at) | (static_cast<std::uint32_t>(u16(at + 2)) << 16); }
};

Bitmap decodeImage(const Reader& r, size_t offset, size_t length, int width, int height) {
    // Compares with what is left after offset instead of adding the two, since a sum could wrap.
    if (offset > r.bytes.size() || length > r.bytes.size() - offset)
        throw std::runtime_error("image lies outside the file");
    if (r.u32(offset) != 40) throw std::runtime_error("unsupported bitmap header");
    const auto bw = static_cast<std::int32_t>(r.u32(offset + 4));
    const auto bh = static_cast<std::int32_t>(r.u32(offset + 8));
    // The header's height counts colour rows and mask rows together: a 32 by 32 entry needs 64
    // here. A negative height fails too.
    if (bw != width || bh != 2 * height) throw std::runtime_error("bitmap size differs from directory");
    if (r.u16(offset + 12) != 1 || r.u16(offset + 14) != 4) throw std::runtime_error("not a 16-colour image");
    if (r.u32(offset + 16) != 0) throw std::runtime_error("compressed image");

    const size_t palette = offset + 40;
    // Rows are padded to whole 32-bit units: at width 20, 80 colour bits take 12 bytes and 20 mask
    // bits take 4.
    const size_t xorRow = ((static_cast<size_t>(width) * 4 + 31) / 32) * 4;
    const size_t andRow = ((static_cast<size_t>(width) + 31) / 32) * 4;
    const size_t xorBits = palette + 16 * 4;
    const size_t andBits = xorBits + xorRow * height;
    if (andBits + andRow * height > offset + length) throw std::runtime_error("image data is truncated");

    Bitmap b;
    b.width = width;
    b.height = height;
    b.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(height - 1 - y);  // stored bottom-up
        for (int x = 0; x < width; ++x) {
            const unsigned byte = r.u8(xorBits + row * xorRow + x / 2);
            // The left pixel of each pair sits in the high four bits; likewise the mask's leftmost
            // pixel is its byte's top bit.
            const unsigned index = (x % 2 == 0) ? (byte >> 4) : (byte & 0x0f);
            const bool masked = (r.u8(andBits + row * andRow + x / 8) >> (7 - x % 8)) & 1;
            const size_t p = palette + index * 4;
            // Palette entries are stored blue, green, red.
            const std::uint32_t rgb = (r.u8(p + 2) << 16) | (r.u8(p + 1) << 8) | r.u8(p);
            b.pixels[static_cast<size_t>(y) * width + x] = masked ? 0u : (0xff000000u | rgb);
        }
    }
    return b;
}

}  // namespace

std::optional<Picture> DecodeIcon(std::span<const unsigned char> bytes, std::string* error) {
    try {
        const Reader r{bytes};
        if (r.u16(0) != 0 || r.u16(2) != 1) throw std::runtime_error("not an icon file");
        const unsigned count = r.u16(4);
        if (count == 0) throw std::runtime_error("icon holds no image");
        struct Entry {
            int width, height;
            size_t offset, length;
        };
        std::vector<Entry> entries;
        for (unsigned i = 0; i < count; ++i) {
            const size_t entry = 6 + 16 * static_cast<size_t>(i);
            // The size has one byte, so 0 stands for 256.
            const int w = r.u8(entry) ? static_cast<int>(r.u8(entry)) : 256;
            const int h = r.u8(entry + 1) ? static_cast<int>(r.u8(entry + 1)) : 256;
            entries.push_back({w, h, r.u32(entry + 12), r.u32(entry + 8)});
        }
        // Every image has bytes of its own: entries pointing at one image would each cost its
        // decoded size again, many times what the file holds.
        std::vector<Entry> byOffset = entries;
        // Sorts a copy, because image() falls back to the first image in file order. Once sorted,
        // comparing neighbours is enough to find an overlap.
        std::sort(byOffset.begin(), byOffset.end(), [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
        for (size_t i = 1; i < byOffset.size(); ++i)
            if (std::uint64_t{byOffset[i - 1].offset} + byOffset[i - 1].length > byOffset[i].offset)
                throw std::runtime_error("images share their bytes");
        std::vector<Bitmap> images;
        for (const Entry& e : entries) images.push_back(decodeImage(r, e.offset, e.length, e.width, e.height));
        return Picture(std::move(images));
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

}  // namespace platform
