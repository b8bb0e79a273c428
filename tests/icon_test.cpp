/*
 * Lays out icon files byte by byte in memory and checks what DecodeIcon makes of them. A
 * well-formed file with two images must come back as bitmaps with the right corner pixels. The
 * same file, spoiled in one way per case or cut short, must be refused, and each spoiled case must
 * also give a message. Offsets, lengths and sizes are plain numbers that depend on each other, so
 * a change to the layout has to be carried through both builders and the cases that patch fixed
 * positions.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/picture.h"

using platform::DecodeIcon;

namespace {

// Stores the low 16 bits with the low byte first, the order icon files use. Nothing here grows the
// vector, so it must already reach at + 1.
void put16(std::vector<unsigned char>& v, size_t at, unsigned x) {
    v[at] = x & 0xff;
    v[at + 1] = (x >> 8) & 0xff;
}
void put32(std::vector<unsigned char>& v, size_t at, std::uint32_t x) {
    put16(v, at, x & 0xffff);
    put16(v, at + 2, x >> 16);
}

// A hand-laid icon: 32x32 and 16x16, 4-bit, standard palette.
// Top-left pixel red (9), bottom-left white (15), top-right masked.
std::vector<unsigned char> fixture() {
    // 6 bytes of header, two entries of 16, then 744 and 296 bytes of image make 1078.
    std::vector<unsigned char> v(1078, 0);
    put16(v, 2, 1);
    put16(v, 4, 2);
    // A length is header, palette, colour rows and mask rows: 40 + 64 + 16 * 32 + 4 * 32 = 744.
    // The second image follows the first directly, at 38 + 744 = 782.
    const unsigned sizes[] = {32, 16}, lengths[] = {744, 296}, offsets[] = {38, 782};
    const unsigned char palette[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                          {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                          {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                          {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 2; ++i) {
        const size_t e = 6 + 16 * i, s = sizes[i], o = offsets[i];
        v[e] = v[e + 1] = static_cast<unsigned char>(s);
        v[e + 2] = 16;
        put16(v, e + 4, 1);
        put16(v, e + 6, 4);
        put32(v, e + 8, lengths[i]);
        put32(v, e + 12, o);
        put32(v, o, 40);
        put32(v, o + 4, s);
        // The stated height counts colour rows and mask rows together, so the 32-pixel image says
        // 64.
        put32(v, o + 8, 2 * s);
        put16(v, o + 12, 1);
        put16(v, o + 14, 4);
        for (int c = 0; c < 16; ++c) {
            // Palette entries are stored blue, green, red, the reverse of the table above.
            v[o + 40 + 4 * c] = palette[c][2];
            v[o + 41 + 4 * c] = palette[c][1];
            v[o + 42 + 4 * c] = palette[c][0];
        }
        // Two pixels share a colour byte, so rows take 16 or 8 bytes. A mask row has one bit per
        // pixel and is padded to four bytes, which fits both sizes.
        const size_t xorBits = o + 40 + 64, xorRow = s / 2, andBits = xorBits + xorRow * s, andRow = 4;
        v[xorBits + (s - 1) * xorRow] = 0x90;                // last stored row is the top: pixel (0,0) = 9
        v[xorBits] = 0xf0;                                   // first stored row is the bottom: pixel (0,s-1) = 15
        v[andBits + (s - 1) * andRow + (s - 1) / 8] = 0x01;  // top-right masked
    }
    return v;
}

// The 105 KB icon that took 1 GB: `count` directory entries pointing at one 256x256 image.
std::vector<unsigned char> sharedImage(unsigned count) {
    const size_t image = 40 + 64 + (128 + 32) * 256, offset = 6 + 16 * static_cast<size_t>(count);
    // With 4,000 entries this is 64,006 + 41,064 = 105,070 bytes, yet decoding every entry
    // separately would fill 4,000 * 256 * 256 * 4 bytes.
    std::vector<unsigned char> v(offset + image, 0);
    put16(v, 2, 1);
    put16(v, 4, count);
    for (unsigned i = 0; i < count; ++i) {
        const size_t e = 6 + 16 * static_cast<size_t>(i);
        // The entry's width and height bytes stay zero, which the format reads as 256.
        put16(v, e + 4, 1);
        put16(v, e + 6, 4);
        put32(v, e + 8, static_cast<std::uint32_t>(image));
        put32(v, e + 12, static_cast<std::uint32_t>(offset));
    }
    put32(v, offset, 40);
    put32(v, offset + 4, 256);
    put32(v, offset + 8, 512);
    put16(v, offset + 12, 1);
    put16(v, offset + 14, 4);
    return v;
}

}  // namespace

TEST(IconTest, DecodesBothImagesTopDownWithTheirMasks) {
    const auto bytes = fixture();
    std::string error;
    auto pic = DecodeIcon(bytes, &error);
    ASSERT_TRUE(pic) << error;
    ASSERT_EQ(pic->images().size(), 2u);
    for (int size : {32, 16}) {
        const platform::Bitmap* b = pic->image(size);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->width, size);
        EXPECT_EQ(b->at(0, 0), 0xffff0000u);
        EXPECT_EQ(b->at(0, size - 1), 0xffffffffu);
        // This pixel and (1, 1) both have colour index 0; only the mask makes one transparent and
        // the other opaque black.
        EXPECT_EQ(b->at(size - 1, 0), 0u);
        EXPECT_EQ(b->at(1, 1), 0xff000000u);
    }
    platform::Picture copy = *pic;  // copies share one image
    EXPECT_TRUE(copy == *pic);
    EXPECT_EQ(copy.image(32), pic->image(32));
}

TEST(IconTest, RefusesMalformedFilesWithAReason) {
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> spoil;
    };
    const Case cases[] = {
        {"empty", [](auto& v) { v.clear(); }},
        {"not an icon", [](auto& v) { put16(v, 2, 2); }},
        {"no image", [](auto& v) { put16(v, 4, 0); }},
        {"directory beyond the file", [](auto& v) { put16(v, 4, 200); }},
        {"offset beyond the file", [](auto& v) { put32(v, 6 + 12, 5000); }},
        {"length beyond the file", [](auto& v) { put32(v, 6 + 8, 0xffffffffu); }},
        {"8-bit image", [](auto& v) { put16(v, 38 + 14, 8); }},
        {"compressed", [](auto& v) { put32(v, 38 + 16, 1); }},
        {"size differs", [](auto& v) { put32(v, 38 + 4, 64); }},
        {"odd header", [](auto& v) { put32(v, 38, 12); }},
        {"truncated", [](auto& v) { v.resize(1000); }},
        {"two entries, one image",
         [](auto& v) {
             // Entry one, bytes 6 to 21, overwrites entry two, so both now point at offset 38.
             std::copy(v.begin() + 6, v.begin() + 22, v.begin() + 22);
         }},
        {"4,000 entries sharing one 256x256 image", [](auto& v) { v = sharedImage(4000); }},
    };
    for (const Case& c : cases) {
        auto bytes = fixture();
        c.spoil(bytes);
        std::string error;
        EXPECT_FALSE(DecodeIcon(bytes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // Every cut of a good file is refused, never read past its end.
    const auto good = fixture();
    // The longest cut, 1077 bytes, lacks just one padding byte of the last mask row and must still
    // fail.
    for (size_t n = 0; n < good.size(); ++n) ASSERT_FALSE(DecodeIcon(std::span(good.data(), n))) << n;
}
