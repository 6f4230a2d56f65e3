#pragma once
// Structure walks of pictures: each reads a picture's blocks, their lengths
// and its dimensions straight through once, without decoding a pixel. A walk
// answers false for a picture that is cut short, whose lengths point past
// its end or past each other, or whose dimensions exceed the pixel limit.
// Bytes after a picture's end marker are not read (as picture readers
// ignore them).

#include <QIODevice>

#include <cstdint>

namespace kestrova::backup_detail {

// Pixel memory one picture may claim, in MiB (four bytes a pixel).
inline constexpr std::uint64_t PICTURE_ALLOCATION_LIMIT_MB = 256;

// Width and height both positive and within the allocation limit.
bool picture_pixels_fit(std::uint64_t width, std::uint64_t height);

// Signature, IHDR first, every chunk within the file with its CRC-32 right,
// at least one IDAT, through IEND.
bool png_chunks_sound(QIODevice& in);
// Start of image, marker segments whose lengths stay within the file, one
// frame header with its dimensions before the first scan, each scan's
// entropy-coded data through to the next marker, through the end of image.
bool jpeg_segments_sound(QIODevice& in);
// Header, logical screen and colour tables, then images (descriptor, local
// table, code size, data sub-blocks) and extensions (sub-blocks) through the
// trailer, with at least one image.
bool gif_blocks_sound(QIODevice& in);
// File header, a known DIB header size, dimensions, planes, bit depth and
// compression that go together, and the pixel array (or compressed data)
// between the headers and the end of the file.
bool bmp_layout_sound(QIODevice& in);
// RIFF container within the file, chunks within it, and a lossy, lossless or
// extended image whose bitstream headers give dimensions within the canvas;
// an animation's frames each hold an image within the canvas.
bool webp_chunks_sound(QIODevice& in);

}  // namespace kestrova::backup_detail
