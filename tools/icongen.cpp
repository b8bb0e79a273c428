// kavelo_icongen: turns a picture text source into a 16-colour Windows icon
// file, and embeds icon files into a generated C++ source.
//
//   kavelo_icongen ico   SOURCE.txt OUT.ico
//   kavelo_icongen embed OUT.cpp NAME=FILE.ico...
//
// Source format: optional '#' comment lines at the top, then a 32x32 grid
// (32 lines of 32 characters), one blank line, then a 16x16 grid (16 lines
// of 16 characters). One character per pixel:
//
//   .  transparent                  x  grey       (128,128,128)
//   k  black        (  0,  0,  0)   s  silver     (192,192,192)
//   m  dark red     (128,  0,  0)   R  red        (255,  0,  0)
//   g  dark green   (  0,128,  0)   G  green      (  0,255,  0)
//   o  olive        (128,128,  0)   Y  yellow     (255,255,  0)
//   n  navy         (  0,  0,128)   B  blue       (  0,  0,255)
//   p  purple       (128,  0,128)   M  magenta    (255,  0,255)
//   t  teal         (  0,128,128)   C  cyan       (  0,255,255)
//                                   W  white      (255,255,255)
//
// The icon palette lists these 16 colours in the order k m g o n p t x s R G
// Y B M C W (indices 0..15). Transparent pixels are written as index 0 with
// mask bit 1, so no pixel is ever drawn inverted.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kLegend = "kmgonptxsRGYBMCW";
constexpr unsigned char kPalette[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                           {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                           {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                           {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
constexpr int kTransparent = -1;

struct Image {
    int size = 0;
    std::vector<int> pixels;  // row-major, top row first; kTransparent or 0..15
};

struct Failure {
    std::string message;
};

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{path + ": cannot open for reading"};
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Reads one square grid starting at lines[first]; numbers in messages are
// 1-based file line numbers.
Image ParseGrid(const std::string& path, const std::vector<std::string>& lines, std::size_t first, int size) {
    Image image;
    image.size = size;
    for (int row = 0; row < size; ++row) {
        const std::size_t index = first + static_cast<std::size_t>(row);
        const std::string where = path + ":" + std::to_string(index + 1) + ": ";
        if (index >= lines.size() || lines[index].empty()) {
            throw Failure{where + "the " + std::to_string(size) + "x" + std::to_string(size) + " grid has " +
                          std::to_string(row) + " rows, expected " + std::to_string(size)};
        }
        const std::string& text = lines[index];
        if (text.size() != static_cast<std::size_t>(size)) {
            throw Failure{where + "row has " + std::to_string(text.size()) + " characters, expected " +
                          std::to_string(size)};
        }
        for (int col = 0; col < size; ++col) {
            const char c = text[static_cast<std::size_t>(col)];
            if (c == '.') {
                image.pixels.push_back(kTransparent);
                continue;
            }
            const std::size_t colour = kLegend.find(c);
            if (colour == std::string_view::npos) {
                throw Failure{path + ":" + std::to_string(index + 1) + ":" + std::to_string(col + 1) +
                              ": unknown colour character '" + std::string(1, c) + "'"};
            }
            image.pixels.push_back(static_cast<int>(colour));
        }
    }
    return image;
}

std::vector<Image> ParseSource(const std::string& path) {
    const std::vector<std::string> lines = ReadLines(path);
    std::size_t at = 0;
    while (at < lines.size() && !lines[at].empty() && lines[at][0] == '#') ++at;
    std::vector<Image> images;
    images.push_back(ParseGrid(path, lines, at, 32));
    at += 32;
    if (at >= lines.size() || !lines[at].empty()) {
        throw Failure{path + ":" + std::to_string(at + 1) + ": expected one blank line after the 32x32 grid"};
    }
    ++at;
    images.push_back(ParseGrid(path, lines, at, 16));
    at += 16;
    if (at < lines.size()) {
        throw Failure{path + ":" + std::to_string(at + 1) + ": unexpected line after the 16x16 grid"};
    }
    return images;
}

void PutU8(std::vector<unsigned char>& out, unsigned v) { out.push_back(static_cast<unsigned char>(v & 0xFFu)); }
void PutU16(std::vector<unsigned char>& out, unsigned v) {
    PutU8(out, v);
    PutU8(out, v >> 8);
}
void PutU32(std::vector<unsigned char>& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFFu);
    PutU16(out, v >> 16);
}

unsigned XorRowBytes(int size) { return ((static_cast<unsigned>(size) * 4 + 31) / 32) * 4; }
unsigned AndRowBytes(int size) { return ((static_cast<unsigned>(size) + 31) / 32) * 4; }
unsigned ImageBytes(int size) {
    return 40 + 16 * 4 + (XorRowBytes(size) + AndRowBytes(size)) * static_cast<unsigned>(size);
}

void PutImage(std::vector<unsigned char>& out, const Image& image) {
    const int n = image.size;
    PutU32(out, 40);
    PutU32(out, static_cast<std::uint32_t>(n));
    PutU32(out, static_cast<std::uint32_t>(n * 2));  // colour rows + mask rows
    PutU16(out, 1);
    PutU16(out, 4);
    PutU32(out, 0);
    PutU32(out, (XorRowBytes(n) + AndRowBytes(n)) * static_cast<unsigned>(n));
    for (int i = 0; i < 4; ++i) PutU32(out, 0);
    for (const auto& rgb : kPalette) {
        PutU8(out, rgb[2]);
        PutU8(out, rgb[1]);
        PutU8(out, rgb[0]);
        PutU8(out, 0);
    }
    for (int y = n - 1; y >= 0; --y) {
        std::vector<unsigned char> row(XorRowBytes(n), 0);
        for (int x = 0; x < n; ++x) {
            const int p = image.pixels[static_cast<std::size_t>(y * n + x)];
            const unsigned index = p == kTransparent ? 0u : static_cast<unsigned>(p);
            row[static_cast<std::size_t>(x / 2)] |= static_cast<unsigned char>(x % 2 == 0 ? index << 4 : index);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = n - 1; y >= 0; --y) {
        std::vector<unsigned char> row(AndRowBytes(n), 0);
        for (int x = 0; x < n; ++x) {
            if (image.pixels[static_cast<std::size_t>(y * n + x)] == kTransparent) {
                row[static_cast<std::size_t>(x / 8)] |= static_cast<unsigned char>(0x80u >> (x % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
}

std::vector<unsigned char> EncodeIcon(const std::vector<Image>& images) {
    std::vector<unsigned char> out;
    PutU16(out, 0);
    PutU16(out, 1);
    PutU16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const Image& image : images) {
        PutU8(out, static_cast<unsigned>(image.size));
        PutU8(out, static_cast<unsigned>(image.size));
        PutU8(out, 16);
        PutU8(out, 0);
        PutU16(out, 1);
        PutU16(out, 4);
        PutU32(out, ImageBytes(image.size));
        PutU32(out, offset);
        offset += ImageBytes(image.size);
    }
    for (const Image& image : images) PutImage(out, image);
    return out;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw Failure{path + ": cannot write"};
}

std::string ReadBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{path + ": cannot open for reading"};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsIdentifier(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

int RunIco(const std::string& source, const std::string& target) {
    const std::vector<unsigned char> bytes = EncodeIcon(ParseSource(source));
    WriteFile(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return 0;
}

int RunEmbed(const std::string& target, const std::vector<std::string>& specs) {
    std::ostringstream code;
    code << "// Generated by kavelo_icongen from the picture sources; do not edit.\n"
            "#include \"kavelo_assets.h\"\n\n"
            "namespace assets {\nnamespace {\n\n";
    std::vector<std::string> names;
    for (const std::string& spec : specs) {
        const std::size_t eq = spec.find('=');
        if (eq == std::string::npos || !IsIdentifier(spec.substr(0, eq))) {
            throw Failure{"embed: expected NAME=FILE with NAME made of letters, digits, '_', got '" + spec + "'"};
        }
        const std::string name = spec.substr(0, eq);
        const std::string data = ReadBinary(spec.substr(eq + 1));
        code << "constexpr unsigned char k_" << name << "[" << data.size() << "] = {";
        for (std::size_t i = 0; i < data.size(); ++i) {
            code << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(data[i])) << ",";
        }
        code << "\n};\n\n";
        names.push_back(name);
    }
    code << "struct Entry {\n  std::string_view name;\n  std::span<const unsigned char> data;\n};\n\n"
            "constexpr Entry kEntries[] = {\n";
    for (const std::string& name : names) code << "    {\"" << name << "\", k_" << name << "},\n";
    code << "};\n\n}  // namespace\n\n"
            "std::span<const unsigned char> Icon(std::string_view name) {\n"
            "  for (const Entry& entry : kEntries) {\n"
            "    if (entry.name == name) return entry.data;\n"
            "  }\n"
            "  return {};\n"
            "}\n\n}  // namespace assets\n";
    WriteFile(target, code.str());
    return 0;
}

int Usage() {
    std::cerr << "usage: kavelo_icongen ico SOURCE.txt OUT.ico\n"
                 "       kavelo_icongen embed OUT.cpp NAME=FILE.ico...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "ico") return RunIco(args[1], args[2]);
        if (args.size() >= 2 && args[0] == "embed") {
            return RunEmbed(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
        }
        return Usage();
    } catch (const Failure& failure) {
        std::cerr << "kavelo_icongen: " << failure.message << "\n";
        return 1;
    }
}
