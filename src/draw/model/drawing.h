#pragma once
// A drawing: a fixed page with a background colour and an ordered list of
// shapes (later ones on top); its native ".kdraw" file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data_boundary/json.h"

namespace kestrova::draw {

inline constexpr std::int64_t DRAWING_FORMAT_VERSION = 1;
inline constexpr std::uint64_t DRAWING_FILE_LIMIT = 134217728;
inline constexpr std::int64_t MIN_PAGE_SIZE = 64;
inline constexpr std::int64_t MAX_PAGE_SIZE = 20000;
inline constexpr std::size_t MAX_SHAPES = 20000;
inline constexpr std::size_t MAX_TITLE_LENGTH = 4096;
inline constexpr std::size_t MAX_COLOR_LENGTH = 128;
inline constexpr std::size_t MAX_SHAPE_ID_LENGTH = 256;
inline constexpr std::size_t MAX_TEXT_LENGTH = 1000000;
inline constexpr double MAX_COORDINATE = 1000000.0;
inline constexpr std::int64_t MIN_LINE_WIDTH = 1;
inline constexpr std::int64_t MAX_LINE_WIDTH = 128;

inline constexpr std::string_view DEFAULT_FILL = "#5f8dff";
inline constexpr std::string_view DEFAULT_OUTLINE = "#f4f1ea";
inline constexpr std::string_view DEFAULT_BACKGROUND = "#fdfcf8";
inline constexpr std::string_view DEFAULT_TITLE = "Untitled Drawing";

// "rectangle", "ellipse", "line", "arrow" or "text".
bool is_shape_kind(std::string_view kind);

// One shape, defined by two corner points kept exactly as drawn: (x1, y1) may
// lie right of or below (x2, y2). Lengths are counted in characters.
struct Shape {
    std::string shape_id;
    std::string kind;
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    std::string fill{DEFAULT_FILL};
    std::string outline{DEFAULT_OUTLINE};
    std::int64_t width = 2;
    std::string text;
    json::Object extra;

    // Strict reading; throws DataCorruptionError with the first failed check.
    static Shape from_dict(const json::Value& payload);
    // The same, taking texts and unknown members out of the payload.
    static Shape from_dict(json::Value&& payload);
    // The extension members first, then the known ones (which win).
    json::Object to_dict() const;

    bool operator==(const Shape&) const = default;
};

struct Drawing {
    std::string title{DEFAULT_TITLE};
    std::int64_t width = 1200;
    std::int64_t height = 760;
    std::string background{DEFAULT_BACKGROUND};
    std::vector<Shape> shapes;
    std::int64_t format_version = DRAWING_FORMAT_VERSION;  // as read; written as 1
    json::Object extra;

    // Strict reading; throws DataCorruptionError or UnsupportedSchemaVersion.
    static Drawing from_dict(const json::Value& payload);
    static Drawing from_dict(json::Value&& payload);
    json::Object to_dict() const;

    bool operator==(const Drawing&) const = default;
};

// Reads a ".kdraw" file whatever its name: at most 128 MiB, strict JSON,
// from_dict.
Drawing read_drawing(const std::filesystem::path& path);
// Parses the bytes of a drawing file (UTF-8, optional byte-order mark).
Drawing load_drawing_bytes(std::string_view data);
// The file's text: two-space indentation, record order, no final line end.
std::string encode_drawing(const Drawing& drawing);
// Writes atomically. A drawing its own reader would refuse (more shapes than
// a file may hold, or a file over the read limit) is refused with the
// reader's message (InvalidValueError) and the old file kept, so that a save
// never leaves a file that cannot be opened again.
void write_drawing(const std::filesystem::path& path, const Drawing& drawing);

}  // namespace kestrova::draw
