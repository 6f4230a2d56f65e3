#pragma once
// The PNG picture of a drawing: a 32-bit RGB image of the page's size filled
// with the background, every shape in list order in page coordinates, drawn
// with QPainter (offscreen; text needs a QGuiApplication for its fonts).

#include <QImage>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "draw/model/drawing.h"

namespace kestrova::draw {

// Makes the blank image (QImage::Format_RGB32); a null image means the
// memory could not be had. Tests pass one that fails.
using ImageAllocator = std::function<QImage(int width, int height)>;

// The painted image. Colours are handed to QColor as stored; one it cannot
// read, a failed allocation, or text without a QGuiApplication throws
// DrawExportError. Shapes that cannot reach the page are skipped; how many
// were painted goes to `painted_shapes` when given (a work count).
QImage render_drawing(const Drawing& drawing, const ImageAllocator& allocate = {},
                      std::size_t* painted_shapes = nullptr);
// The image encoded as an RGB PNG (no alpha channel).
std::string encode_png(const QImage& image);
// Renders and writes the PNG file at `path` (not atomically: see export_png).
void write_png(const Drawing& drawing, const std::filesystem::path& path, const ImageAllocator& allocate = {});

}  // namespace kestrova::draw
