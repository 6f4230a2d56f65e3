#include "draw/model/png_export.h"

#include <fmt/format.h>

#include <QColor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTextLayout>
#include <QTextOption>
#include <QPen>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data_boundary/json_codec.h"
#include "draw/model/errors.h"
#include "draw/model/png_stream.h"
#include "platform/platform.h"

namespace kestrova::draw {

namespace {

QImage allocate_rgb32(int width, int height) { return QImage(width, height, QImage::Format_RGB32); }

// The image's resolution as the PNG keeps it (Qt's own writer did the same).
std::uint32_t per_metre(int dots) { return dots > 0 ? static_cast<std::uint32_t>(dots) : 0; }

std::span<const std::uint32_t> image_row(const QImage& image, int y) {
    return {reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)), static_cast<std::size_t>(image.width())};
}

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

// Pens of a pixel or less go to Qt's cosmetic line drawer, whose
// antialiasing depends on where the image's edges lie. Such outlines are
// made into a shape here and filled, so that the whole page and any strip of
// it get the same pixels; wider pens are stroked that way by Qt itself.
bool thin(std::int64_t width) { return width <= 1; }

void fill_stroke_of(QPainter& painter, const QPainterPath& path, const QColor& color, std::int64_t width) {
    QPainterPathStroker stroker(stroke_pen(color, width));
    painter.fillPath(stroker.createStroke(path), color);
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
    if (!fills && thin(width)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(box);
        QPainterPath path;
        path.addEllipse(box);
        fill_stroke_of(painter, path, outline, width);
        return;
    }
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

// The drawing prepared for painting: colours read, and for every shape that
// can reach the page what to paint and the page area it may touch, so that
// each strip paints only the shapes that meet it.
class PageRaster {
public:
    explicit PageRaster(const Drawing& drawing)
        : width_(static_cast<int>(drawing.width)), height_(static_cast<int>(drawing.height)) {
        background_ = color_(drawing.background);
    }

    // The rest of the colours are read after the strip is had, as before.
    void plan(const Drawing& drawing, int strip_rows) {
        strip_rows_ = strip_rows;
        const QRectF page(0, 0, width_, height_);
        for (const Shape& shape : drawing.shapes) {
            const QRectF box(std::min(shape.x1, shape.x2), std::min(shape.y1, shape.y2),
                             std::fabs(shape.x2 - shape.x1), std::fabs(shape.y2 - shape.y1));
            // What lies beyond the page plus a stroke's width cannot reach a
            // pixel: shapes there are skipped, lines are clipped to that margin
            // and an ellipse around the whole page is painted as its fill, so a
            // shape far larger than the page costs no more than one that fills
            // it. The margin keeps a cut end's stroke off the page.
            const auto stroke = static_cast<qreal>(std::max<std::int64_t>(shape.width, 0));
            const QRectF reach = page.adjusted(-stroke - 2, -stroke - 2, stroke + 2, stroke + 2);
            const QRectF stroked = box.adjusted(-stroke - 2, -stroke - 2, stroke + 2, stroke + 2);
            Step step;
            step.shape = &shape;
            if (shape.kind == "rectangle" || shape.kind == "ellipse") {
                step.fill = &color_(shape.fill);
                step.outline = &color_(shape.outline);
                if (!box.adjusted(-stroke, -stroke, stroke, stroke).intersects(page)) continue;
                step.box = box;
                step.bounds = stroked;
                if (shape.kind == "rectangle") {
                    step.op = Op::Rectangle;
                } else if (inside_ellipse(reach, box, stroke / 2 + 1)) {
                    // The page lies wholly within the fill: the outline, however
                    // long, is nowhere on it.
                    step.op = Op::PageFill;
                    step.bounds = page;
                } else {
                    step.op = Op::Ellipse;
                }
            } else if (shape.kind == "line" || shape.kind == "arrow") {
                step.outline = &color_(shape.outline);
                QPointF from(shape.x1, shape.y1);
                QPointF to(shape.x2, shape.y2);
                if (!clip_segment(from, to, reach)) continue;
                step.op = Op::Line;
                step.from = from;
                step.to = to;
                step.bounds = QRectF(from, to).normalized().adjusted(-stroke - 2, -stroke - 2, stroke + 2, stroke + 2);
            } else if (shape.kind == "text") {
                step.outline = &color_(shape.outline);
                if (shape.text.empty()) continue;
                // Fonts come from the GUI application; without one Qt would abort.
                if (!has_gui_application()) throw DrawExportError(std::string(draw_messages::TEXT_NEEDS_GUI));
                // Text runs right and down from its anchor: anchored beyond the
                // page's right or bottom edge it shows nothing and is not laid out.
                if (shape.x1 >= width_ || shape.y1 >= height_) continue;
                step.op = Op::Text;
                if (!plan_text(step)) continue;
            } else {
                continue;
            }
            steps_.push_back(std::move(step));
        }
    }

    // Paints page rows [top, top + strip height) into `strip`, which is the
    // page's width wide: the page is moved up by `top` (whole pixels, so each
    // pixel is painted as the whole page's would be) and the strip's edges clip.
    void paint(QImage& strip, int top) const {
        strip.fill(background_);
        QPainter painter(&strip);
        if (!painter.isActive()) throw DrawExportError(std::string(draw_messages::PAINT_FAILED));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.translate(0, -top);
        const QRectF rows(0, top, width_, strip.height());
        for (const Step& step : steps_) {
            if (!step.bounds.intersects(rows)) continue;
            const Shape& shape = *step.shape;
            switch (step.op) {
                case Op::Rectangle:
                    if (thin(shape.width)) {
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(*step.fill);
                        painter.drawRect(step.box);
                        QPainterPath path;
                        path.addRect(step.box);
                        fill_stroke_of(painter, path, *step.outline, shape.width);
                        break;
                    }
                    painter.setPen(stroke_pen(*step.outline, shape.width));
                    painter.setBrush(*step.fill);
                    painter.drawRect(step.box);
                    break;
                case Op::Ellipse:
                    draw_ellipse(painter, step.box, *step.fill, *step.outline, shape.width);
                    break;
                case Op::PageFill:
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(*step.fill);
                    painter.drawRect(QRectF(0, 0, width_, height_));
                    break;
                case Op::Line:
                    painter.setPen(stroke_pen(*step.outline, shape.width));
                    painter.setBrush(Qt::NoBrush);
                    if (thin(shape.width)) {
                        QPainterPath path(step.from);
                        path.lineTo(step.to);
                        fill_stroke_of(painter, path, *step.outline, shape.width);
                    } else {
                        // A polyline, not drawLine: Qt's own line rasterizer
                        // also steps from the image's top edge.
                        const QPointF ends[2] = {step.from, step.to};
                        painter.drawPolyline(ends, 2);
                    }
                    break;
                case Op::Text: {
                    painter.setPen(QPen(*step.outline));
                    if (step.chunks.empty()) {
                        painter.drawText(QRectF(shape.x1, shape.y1, 0, 0), TEXT_FLAGS, utf8_text(shape.text));
                        break;
                    }
                    const int strip = top / strip_rows_;
                    const auto chunk = std::lower_bound(step.chunks.begin(), step.chunks.end(), strip,
                                                        [](const TextChunk& c, int s) { return c.strip < s; });
                    if (chunk == step.chunks.end() || chunk->strip != strip) break;
                    painter.drawText(QRectF(shape.x1, shape.y1 + chunk->offset, 0, 0), TEXT_FLAGS,
                                     utf8_text(std::string_view(shape.text).substr(chunk->start, chunk->length)));
                    break;
                }
            }
        }
        if (!painter.end()) throw DrawExportError(std::string(draw_messages::PAINT_FAILED));
    }

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t painted_shapes() const { return steps_.size(); }

private:
    static constexpr int TEXT_FLAGS = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
    enum class Op { Rectangle, Ellipse, PageFill, Line, Text };
    // The lines of a text that meet one strip, drawn on their own at their
    // place in the whole text: bytes of the shape's text, and the offset of
    // the first line from the text's top.
    struct TextChunk {
        int strip = 0;
        std::size_t start = 0;
        std::size_t length = 0;
        qreal offset = 0;
    };
    struct Step {
        const Shape* shape = nullptr;
        Op op = Op::Rectangle;
        // Colours live in the cache, whose entries stay put.
        const QColor* fill = nullptr;
        const QColor* outline = nullptr;
        QRectF box;
        QPointF from;
        QPointF to;
        std::vector<TextChunk> chunks;  // none: the text is drawn whole
        QRectF bounds;  // page area the shape may touch, antialiasing included
    };

    // Lays the text out once, as QPainter::drawText does (lines at the text's
    // line separators, each placed on a whole pixel below the one before), to
    // find its extent and, for each strip, the lines that meet it: a strip
    // then lays out only those, not a text of a million lines each time. A
    // text with right-to-left or embedding characters is drawn whole, as the
    // order within a line can depend on characters lines away. False when no
    // line meets the page.
    bool plan_text(Step& step) {
        const Shape& shape = *step.shape;
        const QString text = utf8_text(shape.text);
        // Chunks keep byte offsets into the shape's own text, not a copy;
        // text that was not UTF-8 has no such offsets and is drawn whole.
        Utf8Offsets starts(text);
        Utf8Offsets ends(text);
        bool whole = Utf8Offsets(text).at(text.size()) != shape.text.size();
        QString prepared = text;
        for (qsizetype i = 0; i < prepared.size(); ++i) {
            QChar& c = prepared[i];
            if (c == u'\n') c = QChar::LineSeparator;
            else if (c == u'\r' || c == u'\t') c = u' ';
            else if (!whole) whole = right_to_left_or_embedding(prepared, i);
        }
        const QFont font(QGuiApplication::font(), &metrics_device_);
        const QFontMetricsF metrics(font);
        QTextLayout layout(prepared, font);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::ManualWrap);
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        const qreal leading = metrics.leading();
        // Glyphs may reach beyond their line's box: a line's height around it.
        const qreal margin = metrics.height() + 2;
        qreal height = -leading;
        qreal width = 0;
        const qreal top = shape.y1;
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(0);
            height = std::ceil(height + leading);
            const qreal line_top = height;
            // Lines run down: the rest lie below the page.
            if (top + line_top - margin >= height_) break;
            height += line.ascent() + line.descent();
            width = std::max(width, line.naturalTextWidth());
            // The strips this line meets, with its margin, on the page.
            const qreal from = std::max<qreal>(top + line_top - margin, 0);
            const qreal to = std::min<qreal>(top + height + margin, height_);
            if (from >= to) continue;
            const int first = static_cast<int>(from) / strip_rows_;
            const int last = static_cast<int>(std::ceil(to) - 1) / strip_rows_;
            // Lines come top to bottom, so the strips' chunks stay in order:
            // a strip already begun takes this line too.
            const std::size_t end = ends.at(line.textStart() + line.textLength());
            for (int strip = first; strip <= last; ++strip) {
                if (step.chunks.empty() || step.chunks.back().strip < strip) {
                    step.chunks.push_back({strip, starts.at(line.textStart()), 0, line_top});
                }
            }
            for (auto chunk = std::lower_bound(step.chunks.begin(), step.chunks.end(), first,
                                               [](const TextChunk& c, int s) { return c.strip < s; });
                 chunk != step.chunks.end(); ++chunk) {
                chunk->length = end - chunk->start;
            }
        }
        layout.endLayout();
        if (step.chunks.empty()) return false;
        step.bounds = QRectF(shape.x1, top, width, height).adjusted(-margin, -margin, margin, margin);
        if (whole) step.chunks.clear();
        return true;
    }

    // UTF-8 offsets of UTF-16 offsets into a text, asked in increasing order
    // and counted in one pass.
    class Utf8Offsets {
    public:
        explicit Utf8Offsets(const QString& text) : text_(text) {}
        std::size_t at(qsizetype unit) {
            for (; unit_ < unit; ++unit_) {
                const char16_t c = text_[unit_].unicode();
                // A surrogate pair is four bytes, two for each half.
                byte_ += c < 0x80 ? 1 : c < 0x800 ? 2 : QChar::isSurrogate(c) ? 2 : 3;
            }
            return byte_;
        }

    private:
        const QString& text_;
        qsizetype unit_ = 0;
        std::size_t byte_ = 0;
    };

    static QString utf8_text(std::string_view text) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }

    static bool right_to_left_or_embedding(const QString& text, qsizetype i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        }
        switch (QChar::direction(c)) {
            case QChar::DirR:
            case QChar::DirAL:
            case QChar::DirAN:
            case QChar::DirRLE:
            case QChar::DirRLO:
            case QChar::DirLRE:
            case QChar::DirLRO:
            case QChar::DirPDF:
            case QChar::DirRLI:
            case QChar::DirLRI:
            case QChar::DirFSI:
            case QChar::DirPDI:
                return true;
            default:
                return false;
        }
    }

    int width_;
    int height_;
    ColorCache color_;
    QColor background_;
    std::vector<Step> steps_;
    int strip_rows_ = 1;
    // Text is measured on an image like the strips (same resolution).
    QImage metrics_device_{1, 1, QImage::Format_RGB32};
};

QImage allocate_strip(const ImageAllocator& allocate, int width, int rows) {
    QImage image = allocate ? allocate(width, rows) : allocate_rgb32(width, rows);
    if (image.isNull()) {
        throw DrawExportError(fmt::format(fmt::runtime(draw_messages::IMAGE_ALLOCATION_FAILED), width, rows,
                                          static_cast<std::int64_t>(width) * rows * 4));
    }
    return image;
}

}  // namespace

QImage render_drawing(const Drawing& drawing, const ImageAllocator& allocate, std::size_t* painted_shapes) {
    PageRaster raster(drawing);
    QImage image = allocate_strip(allocate, raster.width(), raster.height());
    raster.plan(drawing, std::max(raster.height(), 1));
    raster.paint(image, 0);
    if (painted_shapes != nullptr) *painted_shapes = raster.painted_shapes();
    return image;
}

void render_strips(const Drawing& drawing, int strip_rows, const StripSink& sink, const ImageAllocator& allocate,
                   std::size_t* painted_shapes) {
    PageRaster raster(drawing);
    // A page without rows gets the null strip the whole image would be.
    const int rows = std::min(std::max(strip_rows, 1), raster.height());
    QImage strip = allocate_strip(allocate, raster.width(), rows);
    raster.plan(drawing, rows);
    if (painted_shapes != nullptr) *painted_shapes = raster.painted_shapes();
    for (int top = 0; top < raster.height(); top += rows) {
        // The last strip is the rows that are left: a view of the same pixels.
        const int height = std::min(rows, raster.height() - top);
        if (height < strip.height()) strip = strip.copy(0, 0, raster.width(), height);
        raster.paint(strip, top);
        sink(strip, top);
    }
}

std::string encode_png(const QImage& image) {
    std::string bytes;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    PngStream png(static_cast<std::uint32_t>(rgb.width()), static_cast<std::uint32_t>(rgb.height()),
                  [&bytes](std::string_view piece) { bytes += piece; }, per_metre(rgb.dotsPerMeterX()),
                  per_metre(rgb.dotsPerMeterY()));
    for (int y = 0; y < rgb.height(); ++y) png.add_row(image_row(rgb, y));
    png.finish();
    return bytes;
}

void stream_png(const Drawing& drawing, const PngStream::Sink& sink, const ImageAllocator& allocate, int strip_rows) {
    std::optional<PngStream> png;
    render_strips(
        drawing, strip_rows,
        [&](const QImage& strip, int) {
            // Begun once the first strip is painted: a drawing that cannot be
            // painted sends nothing.
            if (!png) {
                png.emplace(static_cast<std::uint32_t>(strip.width()), static_cast<std::uint32_t>(drawing.height), sink,
                            per_metre(strip.dotsPerMeterX()), per_metre(strip.dotsPerMeterY()));
            }
            for (int y = 0; y < strip.height(); ++y) png->add_row(image_row(strip, y));
        },
        allocate);
    if (png) png->finish();
}

void write_png(const Drawing& drawing, const std::filesystem::path& path, const ImageAllocator& allocate,
               int strip_rows) {
    platform::File file = platform::link_status(path).exists() ? platform::File::open_write_truncate(path)
                                                                : platform::File::create_exclusive(path);
    stream_png(drawing, [&file](std::string_view bytes) { file.write_all(bytes); }, allocate, strip_rows);
}

}  // namespace kestrova::draw
