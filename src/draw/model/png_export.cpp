#include "draw/model/png_export.h"

#include <fmt/format.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "data_boundary/json_codec.h"
#include "draw/model/errors.h"
#include "platform/platform.h"

namespace kestrova::draw {

namespace {

QImage allocate_rgb32(int width, int height) { return QImage(width, height, QImage::Format_RGB32); }

// Colour texts parsed once each: a drawing repeats a handful of colours over
// thousands of shapes.
class ColorCache {
public:
    const QColor& operator()(std::string_view text) {
        const auto found = colors_.find(text);
        if (found != colors_.end()) return found->second;
        const QColor color = QColor::fromString(QAnyStringView(QUtf8StringView(text.data(), text.size())));
        if (!color.isValid()) {
            throw DrawExportError(fmt::format(fmt::runtime(draw_messages::UNKNOWN_COLOR), quoted_literal(text)));
        }
        return colors_.emplace(text, color).first->second;
    }

private:
    // Keys view the drawing's own strings, which outlive the cache.
    std::unordered_map<std::string_view, QColor> colors_;
};

// Strokes as SVG draws them: centred on the outline, butt ends, mitred
// corners, so that the PNG and the SVG of one drawing agree.
QPen stroke_pen(const QColor& color, std::int64_t width) {
    QPen pen(QBrush(color), static_cast<qreal>(width), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(4.0);
    return pen;
}

// An ellipse filled and outlined as SVG draws it. Stroking a wide curve is
// the costly part of painting, so where it looks the same an opaque ellipse
// takes two fills instead: the ellipse grown by half the line width in the
// outline colour, then the one shrunk by it in the fill colour. The stroke's
// true edges are offset curves, not ellipses; with semi-axes a >= b and half
// width d they stray from the grown and shrunk ellipses by about
// d (a - b) / b^2 pixels, so only ellipses where that stays under a fifth of
// a pixel (circles always) take the fills.
void draw_ellipse(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& outline,
                  std::int64_t width) {
    const qreal half = static_cast<qreal>(width) / 2;
    const qreal a = std::max(box.width(), box.height()) / 2;
    const qreal b = std::min(box.width(), box.height()) / 2;
    const bool fills = fill.alpha() == 255 && outline.alpha() == 255 && b > half && half * (a - b) <= 0.2 * b * b;
    if (!fills) {
        painter.setPen(stroke_pen(outline, width));
        painter.setBrush(fill);
        painter.drawEllipse(box);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(outline);
    painter.drawEllipse(box.adjusted(-half, -half, half, half));
    painter.setBrush(fill);
    painter.drawEllipse(box.adjusted(half, half, -half, -half));
}

bool has_gui_application() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

QImage render_drawing(const Drawing& drawing, const ImageAllocator& allocate) {
    ColorCache color;
    const QColor background = color(drawing.background);
    const int width = static_cast<int>(drawing.width);
    const int height = static_cast<int>(drawing.height);
    QImage image = allocate ? allocate(width, height) : allocate_rgb32(width, height);
    if (image.isNull()) {
        throw DrawExportError(fmt::format(fmt::runtime(draw_messages::IMAGE_ALLOCATION_FAILED), width, height,
                                          static_cast<std::int64_t>(width) * height * 4));
    }
    image.fill(background);

    QPainter painter(&image);
    if (!painter.isActive()) throw DrawExportError(std::string(draw_messages::PAINT_FAILED));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const Shape& shape : drawing.shapes) {
        const QRectF box(std::min(shape.x1, shape.x2), std::min(shape.y1, shape.y2), std::fabs(shape.x2 - shape.x1),
                         std::fabs(shape.y2 - shape.y1));
        if (shape.kind == "rectangle") {
            const QColor& fill = color(shape.fill);
            painter.setPen(stroke_pen(color(shape.outline), shape.width));
            painter.setBrush(fill);
            painter.drawRect(box);
        } else if (shape.kind == "ellipse") {
            const QColor& fill = color(shape.fill);
            draw_ellipse(painter, box, fill, color(shape.outline), shape.width);
        } else if (shape.kind == "line" || shape.kind == "arrow") {
            painter.setPen(stroke_pen(color(shape.outline), shape.width));
            painter.drawLine(QPointF(shape.x1, shape.y1), QPointF(shape.x2, shape.y2));
        } else if (shape.kind == "text") {
            const QColor& ink = color(shape.outline);
            if (shape.text.empty()) continue;
            // Fonts come from the GUI application; without one Qt would abort.
            if (!has_gui_application()) throw DrawExportError(std::string(draw_messages::TEXT_NEEDS_GUI));
            painter.setPen(QPen(ink));
            painter.drawText(QRectF(shape.x1, shape.y1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                             QString::fromUtf8(shape.text.data(), static_cast<qsizetype>(shape.text.size())));
        }
    }
    painter.end();
    return image;
}

std::string encode_png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        throw DrawExportError(
            fmt::format(fmt::runtime(draw_messages::PNG_WRITE_FAILED), writer.errorString().toStdString()));
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void write_png(const Drawing& drawing, const std::filesystem::path& path, const ImageAllocator& allocate) {
    const std::string bytes = encode_png(render_drawing(drawing, allocate));
    platform::File file = platform::link_status(path).exists() ? platform::File::open_write_truncate(path)
                                                                : platform::File::create_exclusive(path);
    file.write_all(bytes);
}

}  // namespace kestrova::draw
