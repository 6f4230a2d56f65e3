/*
 * Builds a draw::Shape from positional arguments, so a test can state a whole shape on one line.
 * The text argument is optional and defaults to empty, and width is a whole number.
 */
#pragma once
// Builds a drawing's shape field by field, for the Draw tests.

#include <cstdint>
#include <string>
#include <utility>

#include "draw/model/drawing.h"

namespace kestrova::test {

// Each field is set from the argument of the same name, and string arguments are moved in.
inline draw::Shape shape_of(std::string id, std::string kind, double x1, double y1, double x2, double y2,
                            std::string fill, std::string outline, std::int64_t width, std::string text = "") {
    draw::Shape shape;
    shape.shape_id = std::move(id);
    shape.kind = std::move(kind);
    shape.x1 = x1;
    shape.y1 = y1;
    shape.x2 = x2;
    shape.y2 = y2;
    shape.fill = std::move(fill);
    shape.outline = std::move(outline);
    shape.width = width;
    shape.text = std::move(text);
    return shape;
}

}  // namespace kestrova::test
