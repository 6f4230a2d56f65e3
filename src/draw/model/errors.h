#pragma once
// Error kinds and messages of the drawing model, its file and its exports.

#include <stdexcept>
#include <string>
#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova::draw {

// The PNG export could not make its picture: the image could not be
// allocated, a colour is unreadable, or the encoder failed.
class DrawExportError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    std::string_view kind() const noexcept override { return "DrawExportError"; }
};

namespace draw_messages {
// Loading a drawing (DataCorruptionError).
inline constexpr std::string_view PAYLOAD_NOT_OBJECT = "Drawing payload is not an object.";
inline constexpr std::string_view INVALID_FORMAT_VERSION = "Drawing format version is invalid.";
inline constexpr std::string_view INVALID_DIMENSIONS = "Drawing dimensions are invalid.";
inline constexpr std::string_view DIMENSIONS_TOO_LARGE = "Drawing dimensions exceed safe limits.";
inline constexpr std::string_view INVALID_TITLE = "Drawing title is invalid.";
inline constexpr std::string_view INVALID_BACKGROUND = "Drawing background is invalid.";
inline constexpr std::string_view INVALID_SHAPES = "Drawing shape collection is invalid or too large.";
inline constexpr std::string_view INVALID_EXTRA = "Drawing extension data is invalid.";

// Loading a shape (DataCorruptionError).
inline constexpr std::string_view SHAPE_NOT_OBJECT = "Drawing shape is not an object.";
inline constexpr std::string_view UNSUPPORTED_KIND = "Unsupported drawing shape kind: {}";
inline constexpr std::string_view INVALID_SHAPE_ID = "Drawing shape identifier is invalid.";
inline constexpr std::string_view INVALID_COORDINATES = "Drawing shape coordinates are invalid.";
inline constexpr std::string_view INVALID_LINE_WIDTH = "Drawing line width is invalid.";
inline constexpr std::string_view COORDINATES_TOO_LARGE = "Drawing shape coordinates exceed safe limits.";
inline constexpr std::string_view INVALID_COLORS = "Drawing shape colors are invalid.";
inline constexpr std::string_view INVALID_TEXT = "Drawing shape text is invalid or too large.";
inline constexpr std::string_view INVALID_SHAPE_EXTRA = "Drawing shape extension data is invalid.";

// Exports: the view's sentence, then a blank line and the failure's message.
inline constexpr std::string_view SVG_EXPORT_FAILED = "SVG export failed.";
inline constexpr std::string_view PNG_EXPORT_FAILED = "PNG export failed.";
// Reasons of a failed PNG export (DrawExportError).
inline constexpr std::string_view IMAGE_ALLOCATION_FAILED =
    "Could not allocate an image of {} by {} pixels ({} bytes).";
inline constexpr std::string_view PAINT_FAILED = "The image could not be painted.";
inline constexpr std::string_view UNKNOWN_COLOR = "Unknown color specifier: {}";
inline constexpr std::string_view PNG_WRITE_FAILED = "Could not write the PNG image: {}";
inline constexpr std::string_view TEXT_NEEDS_GUI = "Text shapes need a running QGuiApplication to be drawn.";
}  // namespace draw_messages

}  // namespace kestrova::draw
