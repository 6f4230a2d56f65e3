#pragma once
// The SVG text of a drawing: one element per line, page coordinates as SVG
// user units, shapes in list order.

#include <string>

#include "draw/model/drawing.h"

namespace kestrova::draw {

inline constexpr std::string_view SVG_NAMESPACE = "http://www.w3.org/2000/svg";

// Lines joined by LF, none after the last. Texts and colours pass the XML
// text gate (forbidden characters become U+FFFD) and are escaped, so the
// result is well-formed XML for every drawing. Cannot fail.
std::string to_svg(const Drawing& drawing);

}  // namespace kestrova::draw
