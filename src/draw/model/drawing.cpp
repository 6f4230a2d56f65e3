/*
 * Reads and writes the native drawing file. Bytes are parsed as strict JSON, then
 * drawing_from_dict and shape_from_dict check each known member against the limits in drawing.h
 * and throw DataCorruptionError at the first failure, keeping unknown members in each record's
 * extra object. Both readers are templates over the payload's constness: the rvalue from_dict
 * overloads move texts and unknown members out, while the const ones copy them. to_dict writes
 * extension members first and known ones over them. write_drawing refuses what the reader would
 * refuse before writing atomically.
 */
#include "draw/model/drawing.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "core/atomic_write.h"
#include "data_boundary/boundary.h"
#include "data_boundary/json_codec.h"
#include "draw/model/errors.h"

namespace kestrova::draw {

namespace {

constexpr std::array<std::string_view, 5> SHAPE_KINDS = {"line", "text", "arrow", "ellipse", "rectangle"};
// Members the reader interprets itself; any other top-level member ends up in Drawing::extra. Both
// version names are listed, so neither is carried as extension data.
constexpr std::array<std::string_view, 8> DRAWING_KNOWN = {"extra",      "title",          "width",
                                                           "height",     "shapes",         "background",
                                                           "format_version", "schema_version"};
constexpr std::array<std::string_view, 11> SHAPE_KNOWN = {"x1",   "x2",   "y1",    "y2",      "fill",    "kind",
                                                          "text", "extra", "width", "outline", "shape_id"};

// It never returns, so read_version can end on it without a return statement.
[[noreturn]] void corrupt(std::string_view message) { throw DataCorruptionError(std::string(message)); }

template <std::size_t N>
bool is_known(const std::array<std::string_view, N>& known, std::string_view key) {
    for (std::string_view k : known) {
        if (k == key) return true;
    }
    return false;
}

// Characters are code points: every byte that does not continue a sequence.
// The parser has already refused text that is not UTF-8.
bool at_most_chars(std::string_view text, std::size_t limit) {
    // Byte length bounds the code point count, so text whose bytes fit needs no scan.
    if (text.size() <= limit) return true;
    std::size_t count = 0;
    for (const char c : text) {
        // Counting stops as soon as the limit is passed. Example: limit 2 with "aéb" (4 bytes)
        // counts a, the lead byte of é, then b, making 3 > 2, so the result is false.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++count > limit) return false;
    }
    return true;
}

bool is_text_within(const json::Value* value, std::size_t limit) {
    // Non-strings are refused before the length test, so one call checks both type and size.
    return value->is_string() && at_most_chars(value->as_string(), limit);
}

// The literal form of any JSON value in a message: texts quoted, numbers as
// written, true/false/null as True/False/None, containers in brackets.
void append_literal(std::string& out, const json::Value& value) {
    // This feeds the UNSUPPORTED_KIND message. Example: kind true gives True, null gives None, and
    // [1, 2] gives [1, 2].
    switch (value.type()) {
        case json::Type::Null: out += "None"; return;
        case json::Type::Bool: out += value.as_bool() ? "True" : "False"; return;
        case json::Type::Int: out += std::to_string(value.as_int()); return;
        case json::Type::BigInt: out += value.as_bigint().digits; return;
        case json::Type::Float: {
            const double d = value.as_float();
            if (std::isnan(d)) out += "nan";
            else if (std::isinf(d)) out += d > 0 ? "inf" : "-inf";
            else out += format_float(d);
            return;
        }
        case json::Type::String: out += quoted_literal(value.as_string()); return;
        case json::Type::Array: {
            out += '[';
            bool first = true;
            for (const json::Value& item : value.as_array()) {
                if (!first) out += ", ";
                first = false;
                append_literal(out, item);
            }
            out += ']';
            return;
        }
        case json::Type::Object: {
            out += '{';
            bool first = true;
            for (const json::Member& member : value.as_object()) {
                if (!first) out += ", ";
                first = false;
                out += quoted_literal(member.key);
                out += ": ";
                append_literal(out, member.value);
            }
            out += '}';
            return;
        }
    }
}

// A payload's part for the model: moved out of a payload given to consume,
// copied out of one to keep.
template <typename T>
std::remove_const_t<T> take(T& value) {
    // A const payload yields a copy and stays untouched; otherwise the value is moved and its
    // source left moved-from.
    if constexpr (std::is_const_v<T>) {
        return value;
    } else {
        return std::move(value);
    }
}

// `extra` as loaded: the "extra" object's members, then every unknown member
// of the payload, an unknown member replacing an "extra" one of its name in
// place. Keys are indexed so that wide objects stay linear. `Members` is
// const json::Object to copy them, json::Object to move them.
template <typename Members, std::size_t N>
json::Object merge_extension(Members* extra, Members& payload, const std::array<std::string_view, N>& known) {
    json::Object merged = extra ? take(*extra) : json::Object{};
    // Without an extra object, or with an empty one, no key can collide, so unknown members are
    // appended in payload order and no index is built.
    if (merged.empty()) {
        for (auto& member : payload) {
            if (!is_known(known, member.key)) merged.append(take(member.key), take(member.value));
        }
        return merged;
    }
    // Keys point into `merged`, reserved first so that appending moves none.
    merged.reserve(merged.size() + payload.size());
    std::unordered_map<std::string_view, std::size_t> index;
    // Example: extra {"a":1,"b":2} with unknown payload members "b":3 and "c":4 gives
    // {"a":1,"b":3,"c":4}; b keeps its slot and c goes last.
    for (std::size_t i = 0; i < merged.members().size(); ++i) index.emplace(merged.members()[i].key, i);
    for (auto& member : payload) {
        // Known members, "extra" included, are skipped here, so their moved-from values never
        // enter the result.
        if (is_known(known, member.key)) continue;
        const auto found = index.find(member.key);
        if (found != index.end()) {
            (merged.begin() + static_cast<std::ptrdiff_t>(found->second))->value = take(member.value);
        } else {
            merged.append(take(member.key), take(member.value));
        }
    }
    return merged;
}

// A member named "extra" cannot be written among the extension members:
// the reader takes "extra" for the extension object and would refuse it or
// unpack it. So all of them go into such an object, which the reader merges
// first and whole: `extra` reads back the same, in its order, and no member
// can meet a known one of the same name. `extra` must hold a member of that
// name.
json::Object nest_extra_member(const json::Object& extra) {
    json::Object written;
    written.append("extra", extra);
    return written;
}

// A version above 2^63 - 1: the message names it with all its digits.
class UnsupportedLargeVersion final : public UnsupportedSchemaVersion {
public:
    // The base is given the largest 64-bit value because the read version cannot fit; the message
    // carries the full digits instead.
    explicit UnsupportedLargeVersion(const std::string& digits)
        : UnsupportedSchemaVersion(std::numeric_limits<std::int64_t>::max(), DRAWING_FORMAT_VERSION),
          message_(fmt::format(fmt::runtime(kestrova::data_boundary_messages::UNSUPPORTED_VERSION), digits,
                               DRAWING_FORMAT_VERSION)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

std::int64_t read_version(const json::Object& payload) {
    // format_version takes precedence over schema_version, and a file with neither is read as the
    // current version.
    const json::Value* version = payload.find("format_version");
    if (version == nullptr) version = payload.find("schema_version");
    if (version == nullptr) return DRAWING_FORMAT_VERSION;
    if (version->is_int()) {
        // Example: 0 or -3 is corrupt, 1 is accepted, and 2 throws UnsupportedSchemaVersion
        // because DRAWING_FORMAT_VERSION is 1.
        if (version->as_int() < 1) corrupt(draw_messages::INVALID_FORMAT_VERSION);
        if (version->as_int() > DRAWING_FORMAT_VERSION) {
            throw UnsupportedSchemaVersion(version->as_int(), DRAWING_FORMAT_VERSION);
        }
        return version->as_int();
    }
    if (version->type() == json::Type::BigInt) {
        // A negative big integer is corrupt like any version below 1; a positive one lies above
        // the supported version.
        if (version->as_bigint().digits.starts_with('-')) corrupt(draw_messages::INVALID_FORMAT_VERSION);
        throw UnsupportedLargeVersion(version->as_bigint().digits);
    }
    // Floats, strings and other types are corrupt, so 1.0 is refused.
    corrupt(draw_messages::INVALID_FORMAT_VERSION);
}

// An integer member within [low, high]; a big integer is always outside.
bool int_within(const json::Value& value, std::int64_t low, std::int64_t high) {
    return value.is_int() && value.as_int() >= low && value.as_int() <= high;
}

double as_double(const json::Value& value) {
    switch (value.type()) {
        case json::Type::Int: return static_cast<double>(value.as_int());
        case json::Type::Float: return value.as_float();
        // Beyond 64 bits: far outside the coordinate limit either way.
        case json::Type::BigInt:
            // Infinities make the later isfinite check in shape_from_dict report
            // COORDINATES_TOO_LARGE.
            return value.as_bigint().digits.starts_with('-') ? -std::numeric_limits<double>::infinity()
                                                             : std::numeric_limits<double>::infinity();
        default: return std::numeric_limits<double>::quiet_NaN();
    }
}

}  // namespace

bool is_shape_kind(std::string_view kind) {
    for (std::string_view k : SHAPE_KINDS) {
        if (k == kind) return true;
    }
    return false;
}

namespace {

template <typename Payload>
Shape shape_from_dict(Payload& payload) {
    if (!payload.is_object()) corrupt(draw_messages::SHAPE_NOT_OBJECT);
    auto& object = payload.as_object();
    Shape shape;

    const json::Value* kind = object.find("kind");
    if (kind == nullptr || !kind->is_string() || !is_shape_kind(kind->as_string())) {
        std::string literal;
        // A missing kind is shown as '' so the message always names something.
        if (kind == nullptr) literal = "''";
        else append_literal(literal, *kind);
        throw DataCorruptionError(fmt::format(fmt::runtime(draw_messages::UNSUPPORTED_KIND), literal));
    }
    shape.kind = kind->as_string();

    const json::Value* id = object.find("shape_id");
    // A UTF-8 multi-byte character's bytes are all 0x80 or above, so only ASCII control bytes fail
    // the loop below.
    if (id == nullptr || !id->is_string() || id->as_string().empty() ||
        !at_most_chars(id->as_string(), MAX_SHAPE_ID_LENGTH)) {
        corrupt(draw_messages::INVALID_SHAPE_ID);
    }
    for (const char c : id->as_string()) {
        if (static_cast<unsigned char>(c) < 0x20) corrupt(draw_messages::INVALID_SHAPE_ID);
    }
    shape.shape_id = id->as_string();

    const std::array<const json::Value*, 4> corners = {object.find("x1"), object.find("y1"), object.find("x2"),
                                                       object.find("y2")};
    // All four corner types are checked before any value is converted, so a string corner reports
    // INVALID_COORDINATES even when another corner is out of range.
    for (const json::Value* corner : corners) {
        if (corner != nullptr && !corner->is_number()) corrupt(draw_messages::INVALID_COORDINATES);
    }
    const json::Value* width = object.find("width");
    // Width's type is checked before the coordinate ranges, so a float width reports
    // INVALID_LINE_WIDTH ahead of an out-of-range corner.
    if (width != nullptr && !width->is_integer()) corrupt(draw_messages::INVALID_LINE_WIDTH);

    std::array<double, 4> values{};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // An absent corner becomes 0. Example: x1 = 1e7 exceeds MAX_COORDINATE (1e6) and is
        // refused.
        values[i] = corners[i] == nullptr ? 0.0 : as_double(*corners[i]);
        if (!std::isfinite(values[i]) || std::fabs(values[i]) > MAX_COORDINATE) {
            corrupt(draw_messages::COORDINATES_TOO_LARGE);
        }
    }
    shape.x1 = values[0];
    shape.y1 = values[1];
    shape.x2 = values[2];
    shape.y2 = values[3];

    if (width != nullptr) {
        // A big-integer width passes the type check but fails int_within, giving the same message
        // as width 0 or 129.
        if (!int_within(*width, MIN_LINE_WIDTH, MAX_LINE_WIDTH)) corrupt(draw_messages::INVALID_LINE_WIDTH);
        shape.width = width->as_int();
    }

    const json::Value* fill = object.find("fill");
    const json::Value* outline = object.find("outline");
    // Both colours are checked before either is stored, and only their type and length are checked
    // here.
    if ((fill != nullptr && !is_text_within(fill, MAX_COLOR_LENGTH)) ||
        (outline != nullptr && !is_text_within(outline, MAX_COLOR_LENGTH))) {
        corrupt(draw_messages::INVALID_COLORS);
    }
    if (fill != nullptr) shape.fill = fill->as_string();
    if (outline != nullptr) shape.outline = outline->as_string();

    auto* text = object.find("text");
    if (text != nullptr) {
        if (!is_text_within(text, MAX_TEXT_LENGTH)) corrupt(draw_messages::INVALID_TEXT);
        // text is a known member, so merge_extension skips its moved-from value.
        shape.text = take(text->as_string());
    }

    auto* extra = object.find("extra");
    if (extra != nullptr && !extra->is_object()) corrupt(draw_messages::INVALID_SHAPE_EXTRA);
    // The extra object is taken first and its key is known, so it is not merged into itself.
    shape.extra = merge_extension(extra ? &extra->as_object() : nullptr, object, SHAPE_KNOWN);
    return shape;
}

}  // namespace

// Both overloads share one template; the rvalue one passes a non-const lvalue, so take moves.
Shape Shape::from_dict(const json::Value& payload) { return shape_from_dict(payload); }
Shape Shape::from_dict(json::Value&& payload) { return shape_from_dict(payload); }

json::Object Shape::to_dict() const {
    // Every known member is written, defaults included.
    const json::Object known = {
        {"shape_id", shape_id}, {"kind", kind},       {"x1", x1},       {"y1", y1},       {"x2", x2},
        {"y2", y2},             {"fill", fill},       {"outline", outline}, {"width", width}, {"text", text},
    };
    // Example: extra {"z":1} is written flat beside the known members, while extra {"extra":5} is
    // written as {"extra":{"extra":5}}, which the reader unpacks back to {"extra":5}.
    if (!extra.contains("extra")) return merge_known_and_extra(known, &extra);
    const json::Object nested = nest_extra_member(extra);
    return merge_known_and_extra(known, &nested);
}

namespace {

template <typename Payload>
Drawing drawing_from_dict(Payload& payload) {
    if (!payload.is_object()) corrupt(draw_messages::PAYLOAD_NOT_OBJECT);
    auto& object = payload.as_object();
    Drawing drawing;
    // The version is read first, so a newer-version file is refused before its other members are
    // judged.
    drawing.format_version = read_version(object);

    const json::Value* width = object.find("width");
    const json::Value* height = object.find("height");
    // Type errors come before range errors. Example: width "800" gives INVALID_DIMENSIONS, while
    // width 50 (below 64) or 20001 gives DIMENSIONS_TOO_LARGE.
    if ((width != nullptr && !width->is_integer()) || (height != nullptr && !height->is_integer())) {
        corrupt(draw_messages::INVALID_DIMENSIONS);
    }
    if ((width != nullptr && !int_within(*width, MIN_PAGE_SIZE, MAX_PAGE_SIZE)) ||
        (height != nullptr && !int_within(*height, MIN_PAGE_SIZE, MAX_PAGE_SIZE))) {
        corrupt(draw_messages::DIMENSIONS_TOO_LARGE);
    }
    if (width != nullptr) drawing.width = width->as_int();
    if (height != nullptr) drawing.height = height->as_int();

    auto* title = object.find("title");
    if (title != nullptr) {
        if (!is_text_within(title, MAX_TITLE_LENGTH)) corrupt(draw_messages::INVALID_TITLE);
        drawing.title = take(title->as_string());
    }
    auto* background = object.find("background");
    if (background != nullptr) {
        if (!is_text_within(background, MAX_COLOR_LENGTH)) corrupt(draw_messages::INVALID_BACKGROUND);
        drawing.background = take(background->as_string());
    }
    auto* shapes = object.find("shapes");
    // The count is checked before any shape is parsed, so an oversized array costs no per-shape
    // work.
    if (shapes != nullptr && (!shapes->is_array() || shapes->as_array().size() > MAX_SHAPES)) {
        corrupt(draw_messages::INVALID_SHAPES);
    }
    auto* extra = object.find("extra");
    // extra's type is checked before the shapes, so a bad extra is reported ahead of any shape
    // error.
    if (extra != nullptr && !extra->is_object()) corrupt(draw_messages::INVALID_EXTRA);

    if (shapes != nullptr) {
        drawing.shapes.reserve(shapes->as_array().size());
        for (auto& shape : shapes->as_array()) {
            // A const payload yields const elements that are copied; otherwise each element is
            // moved into the rvalue overload.
            if constexpr (std::is_const_v<Payload>) {
                drawing.shapes.push_back(Shape::from_dict(shape));
            } else {
                drawing.shapes.push_back(Shape::from_dict(std::move(shape)));
            }
        }
    }
    drawing.extra = merge_extension(extra ? &extra->as_object() : nullptr, object, DRAWING_KNOWN);
    return drawing;
}

}  // namespace

Drawing Drawing::from_dict(const json::Value& payload) { return drawing_from_dict(payload); }
Drawing Drawing::from_dict(json::Value&& payload) { return drawing_from_dict(payload); }

json::Object Drawing::to_dict() const {
    json::Array shape_list;
    shape_list.reserve(shapes.size());
    for (const Shape& shape : shapes) shape_list.emplace_back(shape.to_dict());
    json::Object known = {
        {"format_version", DRAWING_FORMAT_VERSION},
        {"title", title},
        {"width", width},
        {"height", height},
        {"background", background},
    };
    // The array is appended after construction so it can be moved rather than copied through the
    // initializer list.
    known.append("shapes", std::move(shape_list));
    // merge_known_and_extra's rule (extension members first, known ones
    // winning in place), with the shape list moved rather than copied.
    json::Object merged = extra.contains("extra") ? nest_extra_member(extra) : extra;
    // A known key already present in extra keeps extra's position but takes the model's value;
    // other known keys are appended in order.
    for (json::Member& member : known) merged.set(std::move(member.key), std::move(member.value));
    return merged;
}

Drawing load_drawing_bytes(std::string_view data) { return Drawing::from_dict(strict_json_load_bytes(data)); }

Drawing read_drawing(const std::filesystem::path& path) {
    // The read is capped at DRAWING_FILE_LIMIT, the same bound write_drawing enforces on the
    // encoded text.
    return load_drawing_bytes(read_bounded(path, DRAWING_FILE_LIMIT));
}

std::string encode_drawing(const Drawing& drawing) { return json_dumps_pretty(json::Value(drawing.to_dict())); }

void write_drawing(const std::filesystem::path& path, const Drawing& drawing) {
    // This is checked before encoding, so an oversized shape list fails without building any text.
    if (drawing.shapes.size() > MAX_SHAPES) throw InvalidValueError(std::string(draw_messages::INVALID_SHAPES));
    const std::string text = encode_drawing(drawing);
    // Example: text of 134217729 bytes, one over the limit, is refused because read_drawing could
    // not load it.
    if (text.size() > DRAWING_FILE_LIMIT) {
        throw InvalidValueError(fmt::format(fmt::runtime(kestrova::data_boundary_messages::EXCEEDS_LIMIT),
                                            path.filename().string(), DRAWING_FILE_LIMIT));
    }
    atomic_write_text(path, text);
}

}  // namespace kestrova::draw
