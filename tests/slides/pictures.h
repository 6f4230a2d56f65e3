#pragma once
// Pictures for the tests: PNG files built chunk by chunk (colour types and
// palettes the image library would not write itself), and other formats as
// the image library writes them.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrova_slides_test {

inline std::uint32_t crc32_of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

inline std::string chunk(const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32_of(type + data));
}

struct PngLayout {
    std::uint32_t width = 2;
    std::uint32_t height = 2;
    int colour_type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bit_depth = 8;
    std::string pixels;  // every row's bytes, without the filter byte
    std::string palette; // PLTE data
    std::string trns;    // tRNS data
    std::string extra;   // chunks placed before IDAT
};

inline std::string png(const PngLayout& layout);
inline std::string png(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth, std::string pixels,
                       std::string palette = {}, std::string trns = {}, std::string extra = {}) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colour_type = colour_type;
    layout.bit_depth = bit_depth;
    layout.pixels = std::move(pixels);
    layout.palette = std::move(palette);
    layout.trns = std::move(trns);
    layout.extra = std::move(extra);
    return png(layout);
}

inline std::string png(const PngLayout& layout) {
    std::string raw;
    const std::size_t row = layout.pixels.size() / layout.height;
    for (std::uint32_t y = 0; y < layout.height; ++y) raw += '\0' + layout.pixels.substr(y * row, row);
    const QByteArray packed = qCompress(QByteArray(raw.data(), static_cast<qsizetype>(raw.size())), 6);
    std::string ihdr = be32(layout.width) + be32(layout.height);
    ihdr += static_cast<char>(layout.bit_depth);
    ihdr += static_cast<char>(layout.colour_type);
    ihdr += std::string(3, '\0');
    std::string out = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + layout.extra;
    if (!layout.palette.empty()) out += chunk("PLTE", layout.palette);
    if (!layout.trns.empty()) out += chunk("tRNS", layout.trns);
    // qCompress puts the length in front of the zlib stream.
    out += chunk("IDAT", std::string(packed.constData() + 4, static_cast<std::size_t>(packed.size() - 4)));
    return out + chunk("IEND", "");
}

// A one-bit grey PNG whose header promises width x height pixels but whose
// data holds only the first row: it passes the header checks and its decode
// fails at once, so it costs a load its pixels without the time. `tag`
// (a text chunk) makes each one a picture of its own; `trailer` bytes of
// text after the pixel data make the file longer.
inline std::string hollow_png(std::uint32_t width, std::uint32_t height, const std::string& tag,
                              std::size_t trailer = 0) {
    const std::string row = std::string(1, '\0') + std::string((width + 7) / 8, '\0');
    const QByteArray packed = qCompress(QByteArray(row.data(), static_cast<qsizetype>(row.size())), 9);
    std::string ihdr = be32(width) + be32(height) + std::string{'\x01', '\0', '\0', '\0', '\0'};
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("tEXt", std::string("k\0", 2) + tag) +
           chunk("IDAT", std::string(packed.constData() + 4, static_cast<std::size_t>(packed.size() - 4))) +
           (trailer ? chunk("tEXt", std::string("t\0", 2) + std::string(trailer, 't')) : "") + chunk("IEND", "");
}

inline std::string encode(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) return {};
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A small picture with some detail, so that lossy formats keep their size.
inline QImage sample(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(x * 7 % 256, y * 11 % 256, (x * y) % 256, 255));
    }
    return image;
}

// The colour type byte of a PNG's header.
inline int png_colour_type(const std::string& png) { return png.size() > 25 ? static_cast<unsigned char>(png[25]) : -1; }

inline QImage decode(const std::string& bytes) {
    return QImage::fromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace kestrova_slides_test
