#pragma once
// The PNG picture of a drawing: a 32-bit RGB image of the page's size filled
// with the background, every shape in list order in page coordinates, drawn
// with QPainter (offscreen; text needs a QGuiApplication for its fonts).
// Files are painted in strips of rows and encoded as they come, so a page of
// any size takes the memory of one strip.

#include <QImage>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "draw/model/drawing.h"
#include "draw/model/png_stream.h"

namespace kestrova::draw {

// Rows painted at a time for a file: 256 rows of the widest page are 20 MB.
inline constexpr int PNG_STRIP_ROWS = 256;

// Makes the blank image (QImage::Format_RGB32): the whole page or one strip
// of it. A null image means the memory could not be had. Tests pass one that
// fails, or one that records what was asked.
using ImageAllocator = std::function<QImage(int width, int height)>;
// Receives each painted strip with the page row of its first row.
using StripSink = std::function<void(const QImage& strip, int top)>;

// The painted image. Colours are handed to QColor as stored; one it cannot
// read, a failed allocation, or text without a QGuiApplication throws
// DrawExportError. Shapes that cannot reach the page are skipped; how many
// were painted goes to `painted_shapes` when given (a work count).
QImage render_drawing(const Drawing& drawing, const ImageAllocator& allocate = {},
                      std::size_t* painted_shapes = nullptr);
// The page painted `strip_rows` rows at a time (the last strip may be
// shorter), top to bottom, into one strip image allocated once. Each pixel is
// the one render_drawing paints. Fails as render_drawing does, before the
// first strip reaches `sink`.
void render_strips(const Drawing& drawing, int strip_rows, const StripSink& sink, const ImageAllocator& allocate = {},
                   std::size_t* painted_shapes = nullptr);
// The image encoded as an RGB PNG (no alpha channel).
std::string encode_png(const QImage& image);
// The drawing's PNG, painted in strips and handed to `sink` as it is
// encoded; the bytes are those of encode_png(render_drawing(drawing)).
void stream_png(const Drawing& drawing, const PngStream::Sink& sink, const ImageAllocator& allocate = {},
                int strip_rows = PNG_STRIP_ROWS);
// Streams the PNG file to `path` (not atomically: see export_png).
void write_png(const Drawing& drawing, const std::filesystem::path& path, const ImageAllocator& allocate = {},
               int strip_rows = PNG_STRIP_ROWS);

}  // namespace kestrova::draw
