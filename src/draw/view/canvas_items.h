#pragma once
// The canvas items of a drawing: the page, one item per shape and the
// selection frame, in canvas coordinates (page coordinates plus the margin).

#include <QColor>
#include <QGraphicsItem>
#include <QRectF>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "draw/model/drawing.h"

class QGraphicsScene;

namespace kestrova::draw {

// Where the page starts on the canvas, on both axes.
inline constexpr double PAGE_MARGIN = 60.0;
inline constexpr std::string_view PAGE_OUTLINE = "#6d7480";
inline constexpr std::string_view CANVAS_BACKGROUND = "#2a3140";

// Colour texts as the canvas reads them (the reader the PNG export uses),
// parsed once each. A text it cannot read is no colour: the canvas then
// leaves a fill out and draws an outline, line or text in the page outline
// grey, so that the shape stays visible and can be selected and recoloured.
class CanvasColors {
public:
    std::optional<QColor> parse(const std::string& text);
    QColor ink(const std::string& text);

private:
    std::unordered_map<std::string, std::optional<QColor>> cache_;
};

// Item data key under which a shape item keeps its place in the list.
inline constexpr int SHAPE_INDEX_KEY = 0;

// The canvas item of one shape (not yet in a scene). Rectangles and ellipses
// without a fill (an empty or unreadable fill colour, or a transparent one)
// are hit only on their outline, so that what lies under them stays
// clickable.
QGraphicsItem* make_shape_item(const Shape& shape, CanvasColors& colors, double margin = PAGE_MARGIN);

// The page: the background colour outlined in #6d7480.
QGraphicsItem* make_page_item(const Drawing& drawing, CanvasColors& colors);

// The box the selection frame surrounds, in canvas coordinates: the corners,
// or for a text (x1, y1) to (x1 + max(80, |x2 - x1|), y1 + 45).
QRectF selection_box(const Shape& shape, double margin = PAGE_MARGIN);
// The dashed cobalt frame 5 px outside that box.
QGraphicsItem* make_selection_item(const Shape& shape);
// The rectangle a selection frame item draws, where it is now.
QRectF selection_frame_rect(const QGraphicsItem* item);

// Canvas text: Segoe UI of max(8, floor(6 x width)) points, wrapped at
// max(50, |x2 - x1|) pixels.
double text_point_size(std::int64_t width);
double text_wrap_width(const Shape& shape);

// The rubber band of a shape being created: for rectangles and ellipses the
// outline colour over a 50 % stipple of the fill; for lines and arrows a
// 2-px line, with a head for arrows.
QGraphicsItem* make_preview_item(std::string_view tool, const QPointF& from, const QPointF& to, const QColor& fill,
                                 const QColor& outline);

}  // namespace kestrova::draw
