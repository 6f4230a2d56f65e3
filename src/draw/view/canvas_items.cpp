/*
 * Turns a drawing's shapes and page into Qt graphics items placed at page coordinates plus a
 * margin. It also makes the selection frame and the rubber-band preview. CanvasColors parses
 * colour texts once each and supplies a grey fallback, so shapes with unreadable colours stay
 * visible. The item subclasses override shape() so that unfilled rectangles and ellipses are hit
 * only on their outline, and arrows on shaft and head. EllipseItem and ArrowItem also override
 * painting, and TextItem lays its text out once when it is built. The frame can report where its
 * frame rectangle is now, after it has been moved.
 */
#include "draw/view/canvas_items.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QPolygonF>
#include <QStyleOptionGraphicsItem>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/palette.h"

namespace kestrova::draw {

namespace {

// Used for the fixed hex constants PAGE_OUTLINE and DEFAULT_BACKGROUND, which are plain Latin-1
// text.
QColor hex(std::string_view text) { return QColor(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()))); }

// Strokes as the PNG export draws them: butt ends and mitred corners.
QPen stroke_pen(const QColor& color, double width) {
    // A miter limit of 4 makes very sharp corners fall back to a bevel instead of a long spike.
    QPen pen(QBrush(color), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(4.0);
    return pen;
}

// Corners in any order give the same box, shifted by the margin. For example, (30,40) and (10,50)
// with margin 60 give x 70, y 100, width 20 and height 10.
QRectF box_of(const Shape& shape, double margin) {
    return QRectF(std::min(shape.x1, shape.x2) + margin, std::min(shape.y1, shape.y2) + margin,
                  std::fabs(shape.x2 - shape.x1), std::fabs(shape.y2 - shape.y1));
}

// Only the painted band of an unfilled outline catches the pointer.
QPainterPath outline_only(const QPainterPath& path, const QPen& pen) {
    QPainterPathStroker stroker;
    // At least 1 px wide, so a zero-width pen still leaves a band the pointer can hit.
    stroker.setWidth(std::max<qreal>(pen.widthF(), 1.0));
    stroker.setJoinStyle(pen.joinStyle());
    return stroker.createStroke(path);
}

class RectItem final : public QGraphicsRectItem {
public:
    using QGraphicsRectItem::QGraphicsRectItem;
    QPainterPath shape() const override {
        // A brush means a fill, so the whole area counts. Without one, only the stroked outline of
        // the rectangle counts.
        if (brush().style() != Qt::NoBrush) return QGraphicsRectItem::shape();
        QPainterPath path;
        path.addRect(rect());
        return outline_only(path, pen());
    }
};

class EllipseItem final : public QGraphicsEllipseItem {
public:
    using QGraphicsEllipseItem::QGraphicsEllipseItem;
    // Stroking a wide curve is the costly part of painting a dense canvas;
    // where it looks the same (as the PNG export decides) an opaque ellipse
    // takes two fills instead: grown by half the line width in the outline
    // colour, then shrunk by it in the fill colour.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override {
        // a and b are the larger and smaller semi-axes. The two-fill path needs an opaque solid
        // fill and an opaque outline. It also needs b > half, so the shrunk ellipse keeps a size,
        // and half*(a-b) ≤ 0.2*b². For example, a 100×60 box with width 2 gives half 1, a 50 and b
        // 30: 1×20 = 20 ≤ 180, so two fills. A 200×20 box with width 6 gives 3×90 = 270 > 20, so
        // the normal stroke is used.
        const QRectF box = rect();
        const QColor outline = pen().color();
        const qreal half = pen().widthF() / 2;
        const qreal a = std::max(box.width(), box.height()) / 2;
        const qreal b = std::min(box.width(), box.height()) / 2;
        const bool filled = brush().style() == Qt::SolidPattern && brush().color().alpha() == 255;
        if (!filled || outline.alpha() != 255 || b <= half || half * (a - b) > 0.2 * b * b) {
            QGraphicsEllipseItem::paint(painter, option, widget);
            return;
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(outline);
        painter->drawEllipse(box.adjusted(-half, -half, half, half));
        painter->setBrush(brush());
        painter->drawEllipse(box.adjusted(half, half, -half, -half));
    }
    QPainterPath shape() const override {
        // Same rule as RectItem: filled means the whole area, unfilled means the outline band
        // only.
        if (brush().style() != Qt::NoBrush) return QGraphicsEllipseItem::shape();
        QPainterPath path;
        path.addEllipse(rect());
        return outline_only(path, pen());
    }
};

// A head at the line's end: the tip, wings 10 px back and 3 px beyond the
// stroke, a neck 8 px back; the stroke stops at the neck.
QPolygonF arrow_head(const QLineF& line, double width) {
    // A zero-length line has no direction and gets no head. For example, (0,0) to (100,0) at width
    // 2 gives unit (1,0), normal (0,1), half 1 and wing 4. The points are the tip (100,0), (90,4),
    // (92,1), (92,-1) and (90,-4).
    const double length = line.length();
    if (length <= 0.0) return {};
    const QPointF unit = (line.p2() - line.p1()) / length;
    const QPointF normal(-unit.y(), unit.x());
    const double half = width / 2.0;
    const double wing = 3.0 + half;
    const QPointF tip = line.p2();
    return QPolygonF({tip, tip - unit * 10.0 + normal * wing, tip - unit * 8.0 + normal * half,
                      tip - unit * 8.0 - normal * half, tip - unit * 10.0 - normal * wing});
}

class ArrowItem final : public QGraphicsLineItem {
public:
    ArrowItem(const QLineF& line, const QPen& pen) : QGraphicsLineItem(line) {
        setPen(pen);
        head_ = arrow_head(line, pen.widthF());
        const double length = line.length();
        shaft_ = length > 8.0 ? QLineF(line.p1(), line.pointAt((length - 8.0) / length)) : QLineF();
    }
    // The wings reach beyond the line's own bounds, so they are added in, or repaints and hit
    // searches would clip the head.
    QRectF boundingRect() const override { return QGraphicsLineItem::boundingRect().united(head_.boundingRect()); }
    QPainterPath shape() const override {
        // Hits count on the stroked line and also anywhere inside the head.
        QPainterPath path = QGraphicsLineItem::shape();
        path.addPolygon(head_);
        path.closeSubpath();
        return path;
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setPen(pen());
        if (!shaft_.isNull()) painter->drawLine(shaft_);
        painter->setPen(Qt::NoPen);
        // The head is filled in the pen's colour with no pen, so no outline makes it larger than
        // its polygon.
        painter->setBrush(pen().brush());
        painter->drawPolygon(head_);
    }

private:
    QPolygonF head_;
    QLineF shaft_;
};

// A text anchored at its top-left corner, laid out once: wrapped at word
// boundaries, and inside a word that is wider than the line.
class TextItem final : public QGraphicsItem {
public:
    TextItem(const QPointF& anchor, const QString& text, const QFont& font, double wrap, const QColor& ink)
        : ink_(ink) {
        setPos(anchor);
        // The layout is owned by the item and lives as long as it does; paint reuses it without
        // laying the text out again.
        layout_ = std::make_unique<QTextLayout>(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_->setTextOption(option);
        layout_->setCacheEnabled(true);
        layout_->beginLayout();
        double y = 0.0;
        for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
            // Every line gets the same wrap width. Lines stack downward by their heights, and the
            // width of 1 below keeps an empty line hittable.
            line.setLineWidth(wrap);
            line.setPosition(QPointF(0.0, y));
            // The text as set, not the wrap width, is what the pointer hits.
            bounds_ = bounds_.united(QRectF(0.0, y, std::max(line.naturalTextWidth(), 1.0), line.height()));
            y += line.height();
        }
        layout_->endLayout();
    }
    QRectF boundingRect() const override { return bounds_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setPen(ink_);
        layout_->draw(painter, QPointF(0.0, 0.0));
    }

private:
    QColor ink_;
    std::unique_ptr<QTextLayout> layout_;
    QRectF bounds_;
};

class PageItem final : public QGraphicsRectItem {
public:
    PageItem(const QRectF& rect, const QColor& background) : QGraphicsRectItem(rect), background_(background) {}
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->fillRect(rect(), background_);
        // A crisp one-pixel outline on the page's first and last rows and columns.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        // Width 0 is Qt's cosmetic one-pixel pen. Without antialiasing, drawRect covers one pixel
        // beyond width and height, so shrinking by 1 keeps the outline on the page's own last row
        // and column.
        painter->setPen(QPen(hex(PAGE_OUTLINE), 0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect().adjusted(0, 0, -1, -1));
        painter->restore();
    }

private:
    QColor background_;
};

}  // namespace

std::optional<QColor> CanvasColors::parse(const std::string& text) {
    // The cache holds failures as nullopt too, so an unreadable text is parsed only once.
    const auto found = cache_.find(text);
    if (found != cache_.end()) return found->second;
    std::optional<QColor> color;
    const QColor parsed = QColor::fromString(QAnyStringView(QUtf8StringView(text.data(), static_cast<qsizetype>(text.size()))));
    if (parsed.isValid()) color = parsed;
    cache_.emplace(text, color);
    return color;
}

// An unreadable colour falls back to the page outline grey.
QColor CanvasColors::ink(const std::string& text) { return parse(text).value_or(hex(PAGE_OUTLINE)); }

// For example, width 2 gives 12 points, and width 1 gives 6, which is raised to 8.
double text_point_size(std::int64_t width) { return std::max(8.0, std::floor(6.0 * static_cast<double>(width))); }

// A text made by a click spans 240 px, so it wraps at 240.
double text_wrap_width(const Shape& shape) { return std::max(50.0, std::fabs(shape.x2 - shape.x1)); }

QGraphicsItem* make_shape_item(const Shape& shape, CanvasColors& colors, double margin) {
    const double width = static_cast<double>(shape.width);
    // Anything other than these four kinds falls through to the text item at the end.
    if (shape.kind == "rectangle" || shape.kind == "ellipse") {
        const QRectF box = box_of(shape, margin);
        const std::optional<QColor> fill = colors.parse(shape.fill);
        // A fill that is unreadable or has alpha 0 becomes NoBrush, which makes the item's shape()
        // hit only on the outline.
        const QBrush brush = fill && fill->alpha() > 0 ? QBrush(*fill) : QBrush(Qt::NoBrush);
        const QPen pen = stroke_pen(colors.ink(shape.outline), width);
        if (shape.kind == "rectangle") {
            auto* item = new RectItem(box);
            item->setPen(pen);
            item->setBrush(brush);
            return item;
        }
        auto* item = new EllipseItem(box);
        item->setPen(pen);
        item->setBrush(brush);
        return item;
    }
    if (shape.kind == "line" || shape.kind == "arrow") {
        const QLineF line(shape.x1 + margin, shape.y1 + margin, shape.x2 + margin, shape.y2 + margin);
        const QPen pen = stroke_pen(colors.ink(shape.outline), width);
        if (shape.kind == "arrow") return new ArrowItem(line, pen);
        auto* item = new QGraphicsLineItem(line);
        item->setPen(pen);
        return item;
    }
    // Text.
    return new TextItem(QPointF(shape.x1 + margin, shape.y1 + margin),
                        QString::fromUtf8(shape.text.data(), static_cast<qsizetype>(shape.text.size())),
                        suite_font(text_point_size(shape.width)), text_wrap_width(shape), colors.ink(shape.outline));
}

QGraphicsItem* make_page_item(const Drawing& drawing, CanvasColors& colors) {
    // The page rectangle starts at the margin on both axes and has the drawing's size.
    const QColor background = colors.parse(drawing.background).value_or(hex(DEFAULT_BACKGROUND));
    return new PageItem(QRectF(PAGE_MARGIN, PAGE_MARGIN, static_cast<double>(drawing.width),
                               static_cast<double>(drawing.height)),
                        background);
}

QRectF selection_box(const Shape& shape, double margin) {
    if (shape.kind == "text") {
        // Text has no drawn box, so the frame gets a fixed height of 45 and a width of at least 80
        // from the anchor.
        return QRectF(shape.x1 + margin, shape.y1 + margin, std::max(80.0, std::fabs(shape.x2 - shape.x1)), 45.0);
    }
    return box_of(shape, margin);
}

namespace {

// The frame's four sides as children of one empty item: adding, removing or
// moving it repaints only thin strips, not everything inside the frame.
class SelectionFrame final : public QGraphicsItem {
public:
    explicit SelectionFrame(const QRectF& frame) : frame_(frame) {
        // The pen is cosmetic, so it stays 1 px at any zoom; the dashes are 4 px on and 3 px off.
        QPen pen(COLORS.color("cobalt"), 1);
        pen.setCosmetic(true);
        pen.setDashPattern({4, 3});
        const QLineF sides[] = {{frame.topLeft(), frame.topRight()},
                                {frame.topRight(), frame.bottomRight()},
                                {frame.bottomRight(), frame.bottomLeft()},
                                {frame.bottomLeft(), frame.topLeft()}};
        for (const QLineF& side : sides) {
            auto* line = new QGraphicsLineItem(side, this);
            line->setPen(pen);
        }
        // The parent paints nothing and has empty bounds. Deleting it also deletes the four side
        // lines it owns.
        setFlag(QGraphicsItem::ItemHasNoContents);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    // The frame as drawn: 5 px outside the selected shape's box.
    QRectF frame() const { return frame_; }

private:
    QRectF frame_;
};

}  // namespace

QGraphicsItem* make_selection_item(const Shape& shape) {
    // The frame uses the default page margin and sits 5 px outside the box on every side.
    return new SelectionFrame(selection_box(shape).adjusted(-5, -5, 5, 5));
}

QRectF selection_frame_rect(const QGraphicsItem* item) {
    const auto* frame = dynamic_cast<const SelectionFrame*>(item);
    // frame_ is kept in the item's own coordinates. Adding pos() follows any moveBy made during a
    // drag. Any other item gives an empty rect.
    return frame ? frame->frame().translated(frame->pos()) : QRectF();
}

QGraphicsItem* make_preview_item(std::string_view tool, const QPointF& from, const QPointF& to, const QColor& fill,
                                 const QColor& outline) {
    if (tool == "rectangle" || tool == "ellipse") {
        // normalized() gives a positive size when the drag goes up or left.
        const QRectF box = QRectF(from, to).normalized();
        QAbstractGraphicsShapeItem* item =
            tool == "rectangle" ? static_cast<QAbstractGraphicsShapeItem*>(new QGraphicsRectItem(box))
                                : static_cast<QAbstractGraphicsShapeItem*>(new QGraphicsEllipseItem(box));
        item->setPen(QPen(outline, 1));
        // Dense4Pattern paints every other pixel, which is the 50 % stipple.
        item->setBrush(QBrush(fill, Qt::Dense4Pattern));
        return item;
    }
    // Every tool that is not a rectangle, ellipse or arrow gets a plain 2-px line.
    const QPen pen = stroke_pen(outline, 2.0);
    if (tool == "arrow") return new ArrowItem(QLineF(from, to), pen);
    auto* item = new QGraphicsLineItem(QLineF(from, to));
    item->setPen(pen);
    return item;
}

}  // namespace kestrova::draw
