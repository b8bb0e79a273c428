// The embedded pictures are well-formed 16-colour icons, and the icon
// generator encodes what it is given and refuses malformed sources.

#include "kavelo_assets.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// These names become the gtest parameter names unchanged, so a new one may hold only letters,
// digits and underscores. They also feed the pairwise comparison further down.
const std::array<std::string, 14> kNames = {"question", "face01", "face02", "face03", "face04", "face05", "face06",
                                            "face07",   "face08", "face09", "face10", "face11", "face12", "bulb"};

// A character's position here is its palette index: 'k' is 0, 's' is 8 and 'W' is 15. The dot for
// a transparent pixel is left out, so a search for it would find nothing and Grid and the encoding
// test handle it separately.
constexpr std::string_view kLegend = "kmgonptxsRGYBMCW";
// Entries are red, green, blue, while the file stores blue first; the palette test therefore
// compares against elements 2, 1, 0. The order must match kLegend.
constexpr std::array<std::array<unsigned, 3>, 16> kPalette = {{{0, 0, 0},
                                                               {128, 0, 0},
                                                               {0, 128, 0},
                                                               {128, 128, 0},
                                                               {0, 0, 128},
                                                               {128, 0, 128},
                                                               {0, 128, 128},
                                                               {128, 128, 128},
                                                               {192, 192, 192},
                                                               {255, 0, 0},
                                                               {0, 255, 0},
                                                               {255, 255, 0},
                                                               {0, 0, 255},
                                                               {255, 0, 255},
                                                               {0, 255, 255},
                                                               {255, 255, 255}}};

// Byte positions of one image inside the icon file. The readers below trust these numbers and do
// no bounds checks, so a test has to confirm the file size before it uses them.
struct Layout {
    int size;
    std::size_t offset;  // of the BITMAPINFOHEADER
    std::size_t bytes;   // of the whole image resource
    // Four bits a pixel: 32 pixels take 16 bytes, 16 pixels take 8.
    std::size_t xorRow;
    // One bit a pixel, with rows padded to a multiple of four bytes: 32 pixels fill 4 bytes
    // exactly, while 16 pixels need 2 and still take 4.
    std::size_t andRow;
};
// The first image starts after the 6-byte header and two 16-byte entries, 6 + 32 = 38. Its size is
// 40 header + 64 palette + 32 * 16 colour + 32 * 4 mask = 744, so the second starts at 38 + 744 =
// 782. That one takes 40 + 64 + 16 * 8 + 16 * 4 = 296 bytes, and the file ends at 1078.
constexpr std::array<Layout, 2> kLayouts = {{{32, 38, 744, 16, 4}, {16, 782, 296, 8, 4}}};

// Reads a little-endian number by starting at its highest byte and shifting down: the bytes 36 04
// (hex) give 4, then 4 * 256 + 0x36 = 1078. Up to four bytes fit the result.
unsigned Le(std::span<const unsigned char> data, std::size_t at, int bytes) {
    unsigned value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[at + static_cast<std::size_t>(i)];
    return value;
}

// Pixel access in top-down coordinates, on a file laid out as kLayouts says.
struct Pixel {
    // Palette index, 0 to 15, because it comes from half a byte.
    unsigned index;
    // True where the mask bit is set, which makes the pixel transparent as long as its index is 0.
    bool masked;
};
// Example for the 32-pixel image at x = 5, y = 0: the top row is stored last, so row is 31.
// Colours start at 38 + 104 = 142 and the mask at 142 + 512 = 654. The colour byte is 142 + 31 *
// 16 + 2 = 640, and the mask byte is 654 + 31 * 4 = 778.
Pixel PixelAt(std::span<const unsigned char> data, const Layout& l, int x, int y) {
    const std::size_t row = static_cast<std::size_t>(l.size - 1 - y);
    const std::size_t xorStart = l.offset + 40 + 64;
    const std::size_t andStart = xorStart + l.xorRow * static_cast<std::size_t>(l.size);
    const unsigned byte = data[xorStart + row * l.xorRow + static_cast<std::size_t>(x / 2)];
    const unsigned mask = data[andStart + row * l.andRow + static_cast<std::size_t>(x / 8)];
    // The left pixel of a pair sits in the high half of its byte, and the leftmost of eight mask
    // pixels in the top bit. For x = 5 that means the low half and mask bit 0x04.
    return {x % 2 == 0 ? byte >> 4 : byte & 0x0Fu, (mask & (0x80u >> (x % 8))) != 0};
}

std::vector<Pixel> Pixels(std::span<const unsigned char> data, const Layout& l) {
    std::vector<Pixel> pixels;
    for (int y = 0; y < l.size; ++y) {
        for (int x = 0; x < l.size; ++x) pixels.push_back(PixelAt(data, l, x, y));
    }
    return pixels;
}

class EmbeddedPicture : public ::testing::TestWithParam<std::string> {
protected:
    // gtest sets the parameter before it constructs the fixture, so this initialiser can already
    // use it.
    std::span<const unsigned char> data_ = assets::Icon(GetParam());
};

TEST_P(EmbeddedPicture, HasTheIconDirectoryOfTwo16ColourImages) {
    // A fatal check, because the reads below go through the span without bounds checks; a short or
    // empty picture must stop here.
    ASSERT_EQ(data_.size(), 1078u);
    EXPECT_EQ(Le(data_, 0, 2), 0u);  // reserved
    EXPECT_EQ(Le(data_, 2, 2), 1u);  // icon
    EXPECT_EQ(Le(data_, 4, 2), 2u);  // image count
    for (std::size_t i = 0; i < kLayouts.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const Layout& l = kLayouts[i];
        // Directory entries are 16 bytes each after the 6-byte header, so they begin at 6 and 22.
        const std::size_t e = 6 + 16 * i;
        EXPECT_EQ(Le(data_, e + 0, 1), static_cast<unsigned>(l.size));
        EXPECT_EQ(Le(data_, e + 1, 1), static_cast<unsigned>(l.size));
        EXPECT_EQ(Le(data_, e + 2, 1), 16u);
        EXPECT_EQ(Le(data_, e + 3, 1), 0u);
        // One colour plane, then four bits a pixel, which agrees with the 16 colours given above.
        EXPECT_EQ(Le(data_, e + 4, 2), 1u);
        EXPECT_EQ(Le(data_, e + 6, 2), 4u);
        EXPECT_EQ(Le(data_, e + 8, 4), l.bytes);
        EXPECT_EQ(Le(data_, e + 12, 4), l.offset);
    }
}

TEST_P(EmbeddedPicture, ImagesHaveBitmapHeadersAndThePaletteInOrder) {
    ASSERT_EQ(data_.size(), 1078u);
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE("size " + std::to_string(l.size));
        const std::size_t h = l.offset;
        EXPECT_EQ(Le(data_, h + 0, 4), 40u);
        EXPECT_EQ(Le(data_, h + 4, 4), static_cast<unsigned>(l.size));
        // Icon bitmaps declare twice their real height, since the colour rows and the mask rows
        // count as one stacked image: 64 for the 32-pixel picture.
        EXPECT_EQ(Le(data_, h + 8, 4), static_cast<unsigned>(2 * l.size));
        EXPECT_EQ(Le(data_, h + 12, 2), 1u);
        EXPECT_EQ(Le(data_, h + 14, 2), 4u);
        EXPECT_EQ(Le(data_, h + 16, 4), 0u);
        // Colour and mask data together, without header and palette: (16 + 4) * 32 = 640 and (8 +
        // 4) * 16 = 192.
        EXPECT_EQ(Le(data_, h + 20, 4), static_cast<unsigned>((l.xorRow + l.andRow) * l.size));
        // The resolution and colour-count fields at 24, 28, 32 and 36. A zero count of used
        // colours means the full palette for the bit depth, here 16.
        for (std::size_t field = 24; field < 40; field += 4) EXPECT_EQ(Le(data_, h + field, 4), 0u);
        for (std::size_t c = 0; c < 16; ++c) {
            // The palette follows the 40-byte header directly, four bytes a colour.
            const std::size_t q = h + 40 + 4 * c;
            EXPECT_EQ(data_[q + 0], kPalette[c][2]) << "blue of colour " << c;
            EXPECT_EQ(data_[q + 1], kPalette[c][1]) << "green of colour " << c;
            EXPECT_EQ(data_[q + 2], kPalette[c][0]) << "red of colour " << c;
            EXPECT_EQ(data_[q + 3], 0u) << "reserved of colour " << c;
        }
    }
}

// Windows combines an icon with the screen in two steps: a set mask bit keeps the screen pixel,
// then the colour is XORed in. Only black leaves the screen as it was, so a masked pixel must have
// index 0.
TEST_P(EmbeddedPicture, NoPixelIsInvertedAndBothImagesShowSomething) {
    ASSERT_EQ(data_.size(), 1078u);
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE("size " + std::to_string(l.size));
        int opaque = 0;
        std::array<bool, 16> used{};
        for (const Pixel& p : Pixels(data_, l)) {
            if (p.masked) {
                EXPECT_EQ(p.index, 0u) << "transparent pixel with a colour is drawn inverted";
            } else {
                ++opaque;
                used[p.index] = true;
            }
        }
        // A real picture covers a fair part of its square, in more than one colour.
        EXPECT_GE(opaque, l.size * l.size / 4);
        // Index 0 counts as a colour here when the pixel is opaque, so black plus one other is
        // enough.
        EXPECT_GE(std::count(used.begin(), used.end(), true), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(All, EmbeddedPicture, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return info.param; });

// Compares colour and mask bytes only. Headers and palettes are the same by design, and including
// them would not help tell two pictures apart. Both sizes are compared separately, so a face that
// was redrawn at 32 pixels but copied at 16 is still caught.
TEST(EmbeddedPictures, AreAllDifferentAtBothSizes) {
    for (const Layout& l : kLayouts) {
        const std::size_t begin = l.offset + 40 + 64;
        const std::size_t end = l.offset + l.bytes;
        for (std::size_t a = 0; a < kNames.size(); ++a) {
            for (std::size_t b = a + 1; b < kNames.size(); ++b) {
                const auto da = assets::Icon(kNames[a]);
                const auto db = assets::Icon(kNames[b]);
                // The three-iterator std::equal reads as many bytes from the second picture as the
                // first range holds, so both sizes must be confirmed first.
                ASSERT_EQ(da.size(), 1078u);
                ASSERT_EQ(db.size(), 1078u);
                EXPECT_FALSE(std::equal(da.begin() + static_cast<std::ptrdiff_t>(begin),
                                        da.begin() + static_cast<std::ptrdiff_t>(end),
                                        db.begin() + static_cast<std::ptrdiff_t>(begin)))
                    << kNames[a] << " and " << kNames[b] << " have the same " << l.size << "x" << l.size << " image";
            }
        }
    }
}

TEST(EmbeddedPictures, CardBackHasTransparentCornersAndAnOpaqueCentre) {
    const auto data = assets::Icon("question");
    ASSERT_EQ(data.size(), 1078u);
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE("size " + std::to_string(l.size));
        const int last = l.size - 1;
        const std::array<std::pair<int, int>, 4> corners = {{{0, 0}, {last, 0}, {0, last}, {last, last}}};
        for (const auto& [x, y] : corners) {
            const Pixel p = PixelAt(data, l, x, y);
            EXPECT_TRUE(p.masked) << "corner " << x << "," << y;
            EXPECT_EQ(p.index, 0u) << "corner " << x << "," << y;
        }
        // For an even size this is the pixel just right of and below the middle: 16,16 and 8,8.
        EXPECT_FALSE(PixelAt(data, l, l.size / 2, l.size / 2).masked);
    }
}

// Lookup is exact: numbers just outside face01 to face12, another letter case, a file extension
// and a trailing space all give an empty result instead of an error.
TEST(EmbeddedPictures, UnknownNamesGiveNothing) {
    for (const char* name : {"", "face00", "face13", "Question", "bulb.ico", "question "}) {
        EXPECT_TRUE(assets::Icon(name).empty()) << "'" << name << "'";
    }
}

// Runs the generator on files in a fresh temporary directory.
class IconGen : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // real directory name is known only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "kavelo-icongen-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    struct Result {
        int status;
        std::string errors;
    };
    // Writes the source, runs the generator through the shell and collects its exit status and
    // error output. The file is always called in.txt, which the expected messages rely on.
    Result Run(const std::string& source) {
        const auto src = dir_ / "in.txt";
        // The temporary stream is closed at the end of this statement, so the generator sees the
        // whole file. Binary mode keeps "\r\n" as given.
        std::ofstream(src, std::ios::binary) << source;
        const std::string command = std::string("'") + KAVELO_ICONGEN + "' ico '" + src.string() + "' '" +
                                    (dir_ / "out.ico").string() + "' 2>'" + (dir_ / "err").string() + "'";
        const int raw = std::system(command.c_str());
        std::ifstream err(dir_ / "err");
        // A status of -1 means the command did not exit normally, which no test mistakes for
        // success or for an orderly refusal.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(std::istreambuf_iterator<char>(err), {})};
    }
    // Gives an empty vector when there is no output file, so callers check the size before they
    // look at pixels.
    std::vector<unsigned char> Output() {
        std::ifstream in(dir_ / "out.ico", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path dir_;
};

// Every legend character in a scattered pattern, so packing, row order and
// the mask are all exercised.
std::vector<std::string> Grid(int size) {
    // The dot comes first, so index 0 is transparent and index n is legend character n - 1, 17
    // characters in all.
    const std::string chars = "." + std::string(kLegend);
    std::vector<std::string> rows;
    for (int y = 0; y < size; ++y) {
        std::string row;
        // The top row starts with indices 0, 7 and 14, which are '.', 't' and 'M'. The x * y term
        // changes the step from row to row, so swapped or flipped rows do not go unnoticed.
        for (int x = 0; x < size; ++x) row += chars[static_cast<std::size_t>((x * 7 + y * 3 + x * y) % 17)];
        rows.push_back(row);
    }
    return rows;
}

std::string Join(const std::vector<std::string>& big, const std::vector<std::string>& small,
                 const std::string& header = "") {
    std::string text = header;
    for (const auto& row : big) text += row + "\n";
    text += "\n";
    for (const auto& row : small) text += row + "\n";
    return text;
}

TEST_F(IconGen, EncodesEveryPixelOfBothImages) {
    const std::vector<std::vector<std::string>> grids = {Grid(32), Grid(16)};
    const Result result = Run(Join(grids[0], grids[1], "# a comment\n#\n"));
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::vector<unsigned char> ico = Output();
    ASSERT_EQ(ico.size(), 1078u);
    for (std::size_t i = 0; i < kLayouts.size(); ++i) {
        const Layout& l = kLayouts[i];
        for (int y = 0; y < l.size; ++y) {
            for (int x = 0; x < l.size; ++x) {
                const char c = grids[i][static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
                const Pixel p = PixelAt(ico, l, x, y);
                // 'k' and '.' both have index 0, so only the mask check below tells black from
                // transparent.
                const unsigned expected = c == '.' ? 0u : static_cast<unsigned>(kLegend.find(c));
                EXPECT_EQ(p.index, expected) << l.size << ": " << x << "," << y << " '" << c << "'";
                EXPECT_EQ(p.masked, c == '.') << l.size << ": " << x << "," << y << " '" << c << "'";
            }
        }
    }
}

TEST_F(IconGen, AcceptsWindowsLineEndings) {
    std::string text = Join(Grid(32), Grid(16));
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Result result = Run(crlf);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(Output().size(), 1078u);
}

TEST_F(IconGen, RefusesMalformedSources) {
    const auto big = Grid(32);
    const auto small = Grid(16);
    // Both helpers take the rows by value, so each case starts from the intact grids.
    auto with = [](std::vector<std::string> rows, std::size_t row, const std::string& text) {
        rows[row] = text;
        return rows;
    };
    auto without = [](std::vector<std::string> rows, std::size_t row) {
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
        return rows;
    };
    struct Case {
        const char* what;
        std::string source;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"short row", Join(with(big, 5, big[5].substr(1)), small), "in.txt:6: row has 31 characters, expected 32"},
        {"long row", Join(big, with(small, 15, small[15] + ".")), "in.txt:49: row has 17 characters, expected 16"},
        {"unknown colour", Join(with(big, 2, "z" + big[2].substr(1)), small),
         "in.txt:3:1: unknown colour character 'z'"},
        {"lower-case white", Join(big, with(small, 0, small[0].substr(0, 15) + "w")), "in.txt:34:16: unknown colour"},
        {"comment below the top", Join(big, with(small, 3, "#" + small[3].substr(1))), "in.txt:37:1: unknown colour"},
        {"31 rows", Join(without(big, 0), small), "the 32x32 grid has 31 rows"},
        {"15 rows", Join(big, without(small, 0)), "the 16x16 grid has 15 rows"},
        {"no blank line", Join(big, small).erase(32 * 33, 1), "expected one blank line after the 32x32 grid"},
        {"trailing line", Join(big, small) + "\n", "in.txt:50: unexpected line after the 16x16 grid"},
        {"empty file", "", "the 32x32 grid has 0 rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result result = Run(c.source);
        // Exactly 1, so a crash or a generator the shell could not find does not pass as a
        // refusal.
        EXPECT_EQ(result.status, 1);
        // A substring search, since the message may carry the directory before in.txt and some
        // cases give only its beginning.
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    }
}

}  // namespace
