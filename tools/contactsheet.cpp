// kavelo-contactsheet: renders 16-colour icon files for inspection, and
// exports one as hicolor theme PNGs.
//
//   kavelo-contactsheet OUT.png ICON.ico...
//       every icon's 32x32 and 16x16 images enlarged 8 times (nearest
//       neighbour) plus both at actual size, named, on button-face grey
//   kavelo-contactsheet --hicolor OUTDIR ICON.ico
//       OUTDIR/NxN/apps/kavelo.png for N = 16 (the 16x16 image) and
//       32, 64, 128, 256 (the 32x32 image enlarged by whole factors)

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Thrown by the helpers below and caught in main, which prints the message and exits with 1.
struct Failure {
    std::string message;
};

// Checks the range before touching the data, so a short file ends in a Failure. Bytes are taken
// from the highest down, each pushing the earlier ones up; four is the most the result can hold.
std::uint32_t ReadLe(const QByteArray& data, qsizetype at, int bytes) {
    if (at < 0 || at + bytes > data.size()) throw Failure{"truncated icon file"};
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    }
    return value;
}

// Decodes the 4-bit images of an icon file, keyed by their size. Pixels
// with the mask bit set and a non-zero colour would be drawn inverted by
// Windows; they are shown as opaque pink so they stand out.
std::map<int, QImage> DecodeIcon(const QByteArray& data) {
    std::map<int, QImage> images;
    // An icon file starts with a zero word, then type 1, then the number of images.
    if (ReadLe(data, 0, 2) != 0 || ReadLe(data, 2, 2) != 1) throw Failure{"not an icon file"};
    const std::uint32_t count = ReadLe(data, 4, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The six-byte file header is followed by directory entries of 16 bytes each, with the
        // image's offset at byte 12 of its entry.
        const qsizetype entry = 6 + 16 * static_cast<qsizetype>(i);
        const qsizetype offset = ReadLe(data, entry + 12, 4);
        const int width = static_cast<int>(ReadLe(data, offset + 4, 4));
        // The stored height covers the colour rows and the mask rows together, so a 32x32 image
        // says 64.
        const int height = static_cast<int>(ReadLe(data, offset + 8, 4)) / 2;
        if (ReadLe(data, offset + 14, 2) != 4 || width <= 0 || width > 256 || height != width) {
            throw Failure{"only square 4-bit images are supported"};
        }
        // The first field of the bitmap header is its own length, which leads to the 16 palette
        // entries of four bytes.
        const qsizetype palette = offset + ReadLe(data, offset, 4);
        const qsizetype xorStart = palette + 16 * 4;
        // Rows are padded to whole 32-bit words. At width 16 a colour row takes 8 bytes, and a
        // mask row takes 4 although its bits fill only 2.
        const qsizetype xorRow = (width * 4 + 31) / 32 * 4;
        const qsizetype andStart = xorStart + xorRow * height;
        const qsizetype andRow = (width + 31) / 32 * 4;
        // The mask comes last, so reading its final byte proves the palette and pixels before it
        // are present too. The loops below index the data directly and depend on this. For 32x32
        // that is 64 + 512 + 128 bytes after the header.
        ReadLe(data, andStart + andRow * height - 1, 1);  // bounds check
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            // Rows are stored bottom up, so the top row of the picture is the last in the file.
            const int fileRow = height - 1 - y;
            for (int x = 0; x < width; ++x) {
                const unsigned byte = static_cast<unsigned char>(data[xorStart + fileRow * xorRow + x / 2]);
                // Two pixels share a byte, the left one in the high half.
                const unsigned index = x % 2 == 0 ? byte >> 4 : byte & 0x0Fu;
                const unsigned maskByte = static_cast<unsigned char>(data[andStart + fileRow * andRow + x / 8]);
                const bool masked = (maskByte & (0x80u >> (x % 8))) != 0;
                const qsizetype rgb = palette + 4 * static_cast<qsizetype>(index);
                // Palette entries are stored blue, green, red.
                QRgb colour = qRgb(static_cast<unsigned char>(data[rgb + 2]), static_cast<unsigned char>(data[rgb + 1]),
                                   static_cast<unsigned char>(data[rgb]));
                // The choice goes by palette index: a masked pixel with index 0 turns transparent,
                // one with another index pink.
                if (masked) colour = index == 0 ? qRgba(0, 0, 0, 0) : qRgb(255, 128, 192);
                image.setPixel(x, y, colour);
            }
        }
        // If two images have the same width, the later one replaces the earlier.
        images[width] = image;
    }
    return images;
}

// Puts the path in front of any decoding error, since DecodeIcon sees only bytes and cannot say
// which of several icons failed.
std::map<int, QImage> LoadIcon(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Failure{"cannot open " + path.toStdString()};
    try {
        return DecodeIcon(file.readAll());
    } catch (const Failure& failure) {
        throw Failure{path.toStdString() + ": " + failure.message};
    }
}

// The fast transformation takes the nearest pixel, so with a whole factor each pixel becomes a
// sharp square block.
QImage Enlarged(const QImage& image, int factor) {
    return image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Does not create directories; RunHicolor makes its own before calling this.
void Save(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) throw Failure{"cannot write " + path.toStdString()};
}

// Lays the icons out four to a row, in the order given. Drawing the names needs the
// QGuiApplication that main creates first. One unreadable icon throws before anything is saved.
int RunSheet(const QString& out, const QStringList& inputs) {
    constexpr int kZoom = 8;
    constexpr int kColumns = 4;
    constexpr int kPad = 12;
    constexpr int kLabel = 22;
    const QColor buttonFace(240, 240, 240);
    const QColor classicFace(192, 192, 192);
    // Comes to 12 + 256 + 12 + 128 + 12 = 420 pixels, and the height below to 290. Five icons need
    // two rows, giving a sheet of 1680 by 592.
    const int cellW = kPad + 32 * kZoom + kPad + 16 * kZoom + kPad;
    const int cellH = kLabel + 32 * kZoom + kPad;
    const int rows = (static_cast<int>(inputs.size()) + kColumns - 1) / kColumns;
    QImage sheet(cellW * kColumns, cellH * rows + kPad, QImage::Format_ARGB32);
    sheet.fill(buttonFace);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    for (int i = 0; i < inputs.size(); ++i) {
        const std::map<int, QImage> images = LoadIcon(inputs[i]);
        const int x = (i % kColumns) * cellW + kPad;
        const int y = (i / kColumns) * cellH + kPad;
        painter.setPen(Qt::black);
        painter.drawText(x, y + 12, QFileInfo(inputs[i]).completeBaseName());
        // Either size may be missing; its frame is then left empty. Other sizes in the file are
        // not shown.
        const auto big = images.find(32);
        const auto small = images.find(16);
        const int top = y + kLabel;
        const int right = x + 32 * kZoom + kPad;
        painter.setPen(QColor(210, 210, 210));
        // The frames lie one pixel outside the enlarged images, so drawing those does not cover
        // them.
        painter.drawRect(x - 1, top - 1, 32 * kZoom + 1, 32 * kZoom + 1);
        painter.drawRect(right - 1, top - 1, 16 * kZoom + 1, 16 * kZoom + 1);
        if (big != images.end()) painter.drawImage(x, top, Enlarged(big->second, kZoom));
        if (small != images.end()) painter.drawImage(right, top, Enlarged(small->second, kZoom));
        // Actual size, on both the modern and the classic button face.
        const int actualTop = top + 16 * kZoom + kPad;
        // Starts 200 pixels below `top` and is 56 high, so it ends level with the large image at
        // 256.
        painter.fillRect(right, actualTop + 60, 16 * kZoom, 56, classicFace);
        // The offsets 12 and 20 centre the 32 and 16 pixel images on the same line within each
        // band.
        for (const int band : {actualTop + 8, actualTop + 68}) {
            if (big != images.end()) painter.drawImage(right + 24, band + 12, big->second);
            if (small != images.end()) painter.drawImage(right + 80, band + 20, small->second);
        }
    }
    // Painting must be finished before the sheet is written out.
    painter.end();
    Save(sheet, out);
    return 0;
}

int RunHicolor(const QString& outDir, const QString& input) {
    const std::map<int, QImage> images = LoadIcon(input);
    // Checked before any directory is made, so an unsuitable icon leaves no partial output.
    if (!images.contains(16) || !images.contains(32)) {
        throw Failure{input.toStdString() + ": needs a 16x16 and a 32x32 image"};
    }
    for (const int size : {16, 32, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
        if (!QDir().mkpath(dir)) throw Failure{"cannot create " + dir.toStdString()};
        // Sizes from 32 up use whole factors 1, 2, 4 and 8; 16 has its own drawing and is not
        // scaled down.
        const QImage image = size == 16 ? images.at(16) : Enlarged(images.at(32), size / 32);
        Save(image, dir + QStringLiteral("/kavelo.png"));
    }
    return 0;
}

int Usage() {
    std::cerr << "usage: kavelo-contactsheet OUT.png ICON.ico...\n"
                 "       kavelo-contactsheet --hicolor OUTDIR ICON.ico\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Copied before Qt sees argv, because QGuiApplication may remove options it recognises.
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // This mode draws no text, so it returns before an application object is needed.
        if (args.size() == 3 && args[0] == "--hicolor") {
            return RunHicolor(QString::fromStdString(args[1]), QString::fromStdString(args[2]));
        }
        // Also catches --hicolor with the wrong number of arguments, so it is not taken for an
        // output name.
        if (args.size() < 2 || args[0].starts_with("--")) return Usage();
        // Text needs a GUI application, but no display.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The platform is chosen during construction, so the variable has to be set before this
        // line; a value already set by the user is kept.
        QGuiApplication app(argc, argv);
        QStringList inputs;
        for (std::size_t i = 1; i < args.size(); ++i) inputs << QString::fromStdString(args[i]);
        return RunSheet(QString::fromStdString(args[0]), inputs);
    } catch (const Failure& failure) {
        std::cerr << "kavelo-contactsheet: " << failure.message << "\n";
        return 1;
    }
}
