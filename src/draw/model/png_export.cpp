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

// Clips the segment p-q to `area` (Liang-Barsky); false when nothing of it
// lies inside.
bool clip_segment(QPointF& p, QPointF& q, const QRectF& area) {
    double t0 = 0;
    double t1 = 1;
    const double dx = q.x() - p.x();
    const double dy = q.y() - p.y();
    const double edges[4][2] = {{-dx, p.x() - area.left()},
                                {dx, area.right() - p.x()},
                                {-dy, p.y() - area.top()},
                                {dy, area.bottom() - p.y()}};
    for (const auto& [step, room] : edges) {
        if (step == 0) {
            if (room < 0) return false;
            continue;
        }
        const double t = room / step;
        if (step < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return false;
    }
    const QPointF start = p;
    p = start + QPointF(dx, dy) * t0;
    q = start + QPointF(dx, dy) * t1;
    return true;
}

// Whether `area` lies within the ellipse inscribed in `box` shrunk by
// `inset`: the ellipse is convex, so its four corners decide.
bool inside_ellipse(const QRectF& area, const QRectF& box, qreal inset) {
    const qreal a = box.width() / 2 - inset;
    const qreal b = box.height() / 2 - inset;
    if (a <= 0 || b <= 0) return false;
    const QPointF centre = box.center();
    for (const QPointF& corner : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()}) {
        const qreal u = (corner.x() - centre.x()) / a;
        const qreal v = (corner.y() - centre.y()) / b;
        if (u * u + v * v > 1) return false;
    }
    return true;
}

bool has_gui_application() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

QImage render_drawing(const Drawing& drawing, const ImageAllocator& allocate, std::size_t* painted_shapes) {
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
    const QRectF page(0, 0, width, height);
    std::size_t painted = 0;
    for (const Shape& shape : drawing.shapes) {
        const QRectF box(std::min(shape.x1, shape.x2), std::min(shape.y1, shape.y2), std::fabs(shape.x2 - shape.x1),
                         std::fabs(shape.y2 - shape.y1));
        // What lies beyond the page plus a stroke's width cannot reach a
        // pixel: shapes there are skipped, lines are clipped to that margin
        // and an ellipse around the whole page is painted as its fill, so a
        // shape far larger than the page costs no more than one that fills
        // it. The margin keeps a cut end's stroke off the page.
        const auto stroke = static_cast<qreal>(std::max<std::int64_t>(shape.width, 0));
        const QRectF reach = page.adjusted(-stroke - 2, -stroke - 2, stroke + 2, stroke + 2);
        if (shape.kind == "rectangle") {
            const QColor& fill = color(shape.fill);
            const QColor& outline = color(shape.outline);
            if (!box.adjusted(-stroke, -stroke, stroke, stroke).intersects(page)) continue;
            painter.setPen(stroke_pen(outline, shape.width));
            painter.setBrush(fill);
            painter.drawRect(box);
            ++painted;
        } else if (shape.kind == "ellipse") {
            const QColor& fill = color(shape.fill);
            const QColor& outline = color(shape.outline);
            if (!box.adjusted(-stroke, -stroke, stroke, stroke).intersects(page)) continue;
            if (inside_ellipse(reach, box, stroke / 2 + 1)) {
                // The page lies wholly within the fill: the outline, however
                // long, is nowhere on it.
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                painter.drawRect(page);
            } else {
                draw_ellipse(painter, box, fill, outline, shape.width);
            }
            ++painted;
        } else if (shape.kind == "line" || shape.kind == "arrow") {
            const QColor& outline = color(shape.outline);
            QPointF from(shape.x1, shape.y1);
            QPointF to(shape.x2, shape.y2);
            if (!clip_segment(from, to, reach)) continue;
            painter.setPen(stroke_pen(outline, shape.width));
            painter.drawLine(from, to);
            ++painted;
        } else if (shape.kind == "text") {
            const QColor& ink = color(shape.outline);
            if (shape.text.empty()) continue;
            // Fonts come from the GUI application; without one Qt would abort.
            if (!has_gui_application()) throw DrawExportError(std::string(draw_messages::TEXT_NEEDS_GUI));
            // Text runs right and down from its anchor: anchored beyond the
            // page's right or bottom edge it shows nothing and is not laid out.
            if (shape.x1 >= width || shape.y1 >= height) continue;
            painter.setPen(QPen(ink));
            painter.drawText(QRectF(shape.x1, shape.y1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                             QString::fromUtf8(shape.text.data(), static_cast<qsizetype>(shape.text.size())));
            ++painted;
        }
    }
    if (painted_shapes != nullptr) *painted_shapes = painted;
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
