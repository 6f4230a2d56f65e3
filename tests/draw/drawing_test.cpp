// The drawing records and the .kdraw file: every check in order with its
// message, versions, extension members, the written layout and saving.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "data_boundary/errors.h"
#include "data_boundary/json_codec.h"
#include "draw/files/draw_export.h"
#include "draw/model/drawing.h"
#include "platform/platform.h"
#include "save_policy/save_policy.h"
#include "support/temp_dir.h"

namespace {

using namespace kestrova::draw;
namespace json = kestrova::json;
namespace fs = std::filesystem;

// Returns from_dict's message, "loaded" on success, and prefixes "future: " to an
// UnsupportedSchemaVersion; that handler comes first, so the prefix applies however the two types
// relate. Any other exception escapes and fails the test.
std::string load_error(const std::string& text) {
    try {
        Drawing::from_dict(kestrova::strict_json_loads(text));
    } catch (const kestrova::UnsupportedSchemaVersion& e) {
        return std::string("future: ") + e.what();
    } catch (const kestrova::DataCorruptionError& e) {
        return e.what();
    }
    return "loaded";
}

// A drawing holding one line with the given members (and the identifier
// "s" unless they give one).
std::string with_shape(const std::string& members) {
    // Puts the identifier "s" ahead of the kind unless the members name one:
    // with_shape(R"("width": 1)") gives {"shapes": [{"shape_id": "s", "kind": "line", "width":
    // 1}]}.
    const std::string id = members.find("\"shape_id\"") == std::string::npos ? R"("shape_id": "s", )" : "";
    return R"({"shapes": [{)" + id + R"("kind": "line")" + (members.empty() ? "" : ", " + members) + "}]}";
}

// repeat_shapes(3, "5") gives [5,5,5].
std::string repeat_shapes(std::size_t n, const std::string& shape) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + shape;
    return out + "]";
}

std::string chars(std::size_t n, const std::string& ch) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += ch;
    return out;
}

// Bad members are paired with later bad ones to fix the order: version, both dimension types
// before either range, title, background, the shape collection, extra, and only then the shapes.
// format_version wins when present, so a stray schema_version beside it is ignored, and a future
// version beyond 64 bits is reported with all its digits.
TEST(DrawingLoad, EveryDrawingCheckInOrderWithItsMessage) {
    // Dimensions run from 64 to 20000 inclusive, the title allows 4096 characters, the background
    // 128 (128 euro signs pass) and the collection 20000 shapes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([])", "Drawing payload is not an object."},
        {R"("drawing")", "Drawing payload is not an object."},
        {R"({})", "loaded"},
        // The version: format_version, else schema_version, else 1.
        {R"({"format_version": 0})", "Drawing format version is invalid."},
        {R"({"format_version": true})", "Drawing format version is invalid."},
        {R"({"format_version": 1.0})", "Drawing format version is invalid."},
        {R"({"format_version": null})", "Drawing format version is invalid."},
        {R"({"format_version": "1"})", "Drawing format version is invalid."},
        {R"({"format_version": -99999999999999999999999})", "Drawing format version is invalid."},
        {R"({"schema_version": false})", "Drawing format version is invalid."},
        {R"({"format_version": 2})", "future: Unsupported future schema version 2; this build supports 1."},
        {R"({"schema_version": 2})", "future: Unsupported future schema version 2; this build supports 1."},
        {R"({"format_version": 99999999999999999999999})",
         "future: Unsupported future schema version 99999999999999999999999; this build supports 1."},
        {R"({"schema_version": 1})", "loaded"},
        {R"({"format_version": 1, "schema_version": 7})", "loaded"},
        {R"({"format_version": 1, "schema_version": "x"})", "loaded"},
        {R"({"format_version": 0, "width": true})", "Drawing format version is invalid."},
        // Dimensions: both types before either range.
        {R"({"width": 800.0})", "Drawing dimensions are invalid."},
        {R"({"height": true})", "Drawing dimensions are invalid."},
        {R"({"width": 10, "height": "760"})", "Drawing dimensions are invalid."},
        {R"({"width": 63})", "Drawing dimensions exceed safe limits."},
        {R"({"height": 20001})", "Drawing dimensions exceed safe limits."},
        {R"({"width": 99999999999999999999})", "Drawing dimensions exceed safe limits."},
        {R"({"width": 64, "height": 20000})", "loaded"},
        {R"({"width": 20000, "height": 64})", "loaded"},
        {R"({"width": 63, "title": 5})", "Drawing dimensions exceed safe limits."},
        // Title, background, shapes, extra, then the shapes themselves.
        {R"({"title": 5, "background": 5})", "Drawing title is invalid."},
        {R"({"title": ")" + chars(4097, "t") + R"("})", "Drawing title is invalid."},
        {R"({"title": ")" + chars(4096, "\u00e9") + R"("})", "loaded"},
        {R"({"background": null})", "Drawing background is invalid."},
        {R"({"background": ")" + chars(129, "b") + R"("})", "Drawing background is invalid."},
        {R"({"background": ")" + chars(128, "\u20ac") + R"(", "shapes": 5})", "Drawing shape collection is invalid or too large."},
        {R"({"shapes": {}})", "Drawing shape collection is invalid or too large."},
        {R"({"shapes": )" + repeat_shapes(20001, "5") + "}", "Drawing shape collection is invalid or too large."},
        {R"({"shapes": )" + repeat_shapes(20000, R"({"kind":"arrow","shape_id":"a"})") + "}", "loaded"},
        {R"({"extra": [], "shapes": [5]})", "Drawing extension data is invalid."},
        {R"({"extra": {}, "shapes": [5]})", "Drawing shape is not an object."},
    };
    // Failure output keeps only 200 characters, since some inputs hold 20000 shapes.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(load_error(text), expected) << text.substr(0, 200);
    }
}

// The kind is checked before everything, even an empty identifier, and printed with single quotes
// unless it holds an apostrophe, with None and True for null and true. The identifier must then be
// non-empty, at most 256 characters, with nothing below U+0020, so tab and U+001F fail while
// U+007F passes.
TEST(DrawingLoad, EveryShapeCheckInOrderWithItsMessage) {
    // Coordinate types come first, then the width's type, then coordinate ranges, then the width's
    // range: with x1 at 1e7, a float width is reported but a zero width is not. Coordinates must
    // be finite and within ±1000000, the width an integer from 1 to 128, colours strings of at
    // most 128 characters, and text at most 1000000 characters, which 500000 pairs of é reach
    // exactly.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"shapes": [{}]})", "Unsupported drawing shape kind: ''"},
        {R"({"shapes": [{"kind": "circle", "shape_id": ""}]})", "Unsupported drawing shape kind: 'circle'"},
        {R"({"shapes": [{"kind": "Rectangle"}]})", "Unsupported drawing shape kind: 'Rectangle'"},
        {R"({"shapes": [{"kind": "it's"}]})", "Unsupported drawing shape kind: \"it's\""},
        {R"({"shapes": [{"kind": 5}]})", "Unsupported drawing shape kind: 5"},
        {R"({"shapes": [{"kind": 2.5}]})", "Unsupported drawing shape kind: 2.5"},
        {R"({"shapes": [{"kind": null}]})", "Unsupported drawing shape kind: None"},
        {R"({"shapes": [{"kind": true}]})", "Unsupported drawing shape kind: True"},
        {R"({"shapes": [{"kind": ["line", {"a": false}]}]})",
         "Unsupported drawing shape kind: ['line', {'a': False}]"},
        {R"({"shapes": [{"kind": "line"}]})", "Drawing shape identifier is invalid."},
        {with_shape(R"("shape_id": "")"), "Drawing shape identifier is invalid."},
        {with_shape(R"("shape_id": 7)"), "Drawing shape identifier is invalid."},
        {with_shape(R"("shape_id": "a\tb")"), "Drawing shape identifier is invalid."},
        {with_shape(R"("shape_id": "\u001f")"), "Drawing shape identifier is invalid."},
        {with_shape(R"("shape_id": ")" + chars(257, "i") + "\""), "Drawing shape identifier is invalid."},
        {with_shape(R"("shape_id": ")" + chars(256, "\u00e9") + "\""), "loaded"},
        {with_shape(R"("shape_id": "a\u007fb")"), "loaded"},
        {with_shape(R"("shape_id": "", "x1": true)"), "Drawing shape identifier is invalid."},
        // Coordinates: types, then the width's type, then the ranges.
        {with_shape(R"("x1": true)"), "Drawing shape coordinates are invalid."},
        {with_shape(R"("y2": "3")"), "Drawing shape coordinates are invalid."},
        {with_shape(R"("x2": null)"), "Drawing shape coordinates are invalid."},
        {with_shape(R"("x1": true, "width": 2.0)"), "Drawing shape coordinates are invalid."},
        {with_shape(R"("x1": 1e7, "width": 2.0)"), "Drawing line width is invalid."},
        {with_shape(R"("x1": 1e7, "width": 0)"), "Drawing shape coordinates exceed safe limits."},
        {with_shape(R"("x1": 1000000, "y1": -1000000, "x2": 1000000.0, "y2": -999999.5)"), "loaded"},
        {with_shape(R"("x1": 1000000.5)"), "Drawing shape coordinates exceed safe limits."},
        {with_shape(R"("y1": -1000001)"), "Drawing shape coordinates exceed safe limits."},
        {with_shape(R"("x2": NaN)"), "Drawing shape coordinates exceed safe limits."},
        {with_shape(R"("y2": -Infinity)"), "Drawing shape coordinates exceed safe limits."},
        {with_shape(R"("x1": 99999999999999999999999)"), "Drawing shape coordinates exceed safe limits."},
        {with_shape(R"("width": 0)"), "Drawing line width is invalid."},
        {with_shape(R"("width": 129)"), "Drawing line width is invalid."},
        {with_shape(R"("width": 2.0)"), "Drawing line width is invalid."},
        {with_shape(R"("width": true)"), "Drawing line width is invalid."},
        {with_shape(R"("width": 99999999999999999999)"), "Drawing line width is invalid."},
        {with_shape(R"("width": 1)"), "loaded"},
        {with_shape(R"("width": 128)"), "loaded"},
        {with_shape(R"("width": 0, "fill": 5)"), "Drawing line width is invalid."},
        // Colours, text, extension data.
        {with_shape(R"("fill": 5)"), "Drawing shape colors are invalid."},
        {with_shape(R"("outline": null)"), "Drawing shape colors are invalid."},
        {with_shape(R"("outline": ")" + chars(129, "c") + "\""), "Drawing shape colors are invalid."},
        {with_shape(R"("fill": ")" + chars(128, "\u00e9") + R"(", "outline": "not a colour")"), "loaded"},
        {with_shape(R"("fill": 5, "text": 5)"), "Drawing shape colors are invalid."},
        {with_shape(R"("text": 5)"), "Drawing shape text is invalid or too large."},
        {with_shape(R"("text": ")" + chars(1000001, "t") + "\""), "Drawing shape text is invalid or too large."},
        {with_shape(R"("text": ")" + chars(500000, "\u00e9\u00e9") + "\""), "loaded"},
        {with_shape(R"("text": 5, "extra": [])"), "Drawing shape text is invalid or too large."},
        {with_shape(R"("extra": [])"), "Drawing shape extension data is invalid."},
        {with_shape(R"("extra": "x")"), "Drawing shape extension data is invalid."},
        // The first failing shape stops the load.
        {R"({"shapes": [{"kind": "text", "shape_id": "a"}, {"kind": "circle"}, 5]})",
         "Unsupported drawing shape kind: 'circle'"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(load_error(text), expected) << text.substr(0, 200);
    }
}

TEST(DrawingLoad, DefaultsAndValuesAsRead) {
    const Drawing empty = Drawing::from_dict(kestrova::strict_json_loads("{}"));
    EXPECT_EQ(empty.title, "Untitled Drawing");
    EXPECT_EQ(empty.width, 1200);
    EXPECT_EQ(empty.height, 760);
    EXPECT_EQ(empty.background, "#fdfcf8");
    EXPECT_TRUE(empty.shapes.empty());
    EXPECT_EQ(empty.format_version, 1);
    EXPECT_TRUE(empty.extra.empty());

    // Integer coordinates become doubles, -0.0 keeps its sign (signbit, since -0.0 == 0.0),
    // missing y2 is zero, and an empty fill string is kept, not replaced by the default.
    const Drawing drawing = Drawing::from_dict(kestrova::strict_json_loads(
        R"({"shapes": [{"kind": "rectangle", "shape_id": "r", "x1": 300, "y1": 200.5, "x2": -0.0},
                       {"kind": "text", "shape_id": "t", "text": "hi", "fill": "", "width": 7}]})"));
    ASSERT_EQ(drawing.shapes.size(), 2u);
    const Shape& rect = drawing.shapes[0];
    EXPECT_EQ(rect.kind, "rectangle");
    EXPECT_EQ(rect.x1, 300.0);
    EXPECT_EQ(rect.y1, 200.5);
    EXPECT_TRUE(std::signbit(rect.x2));
    EXPECT_EQ(rect.y2, 0.0);
    EXPECT_EQ(rect.fill, "#5f8dff");
    EXPECT_EQ(rect.outline, "#f4f1ea");
    EXPECT_EQ(rect.width, 2);
    EXPECT_EQ(rect.text, "");
    EXPECT_EQ(drawing.shapes[1].fill, "");
    EXPECT_EQ(drawing.shapes[1].width, 7);
    EXPECT_EQ(drawing.shapes[1].text, "hi");
}

// A payload handed over is taken apart, not copied: texts and extension
// members keep the very buffers the parser made, and read back the same.
TEST(DrawingLoad, APayloadHandedOverIsMovedIntoTheDrawing) {
    // At 5000 characters these strings need heap buffers, so an unchanged data pointer proves a
    // buffer was moved, not copied.
    const std::string long_text(5000, 't');
    const std::string unknown(5000, 'u');
    const std::string text = "{\"extra\":{\"a\":\"" + unknown + "\",\"b\":1},\"b\":\"" + unknown +
                             "\",\"c\":[\"" + unknown + "\"],\"shapes\":[{\"shape_id\":\"1b4e28ba-2fa1-4d2e-883f-0016d3cca427\","
                             "\"kind\":\"text\",\"text\":\"" +
                             long_text + "\",\"z\":\"" + unknown + "\"}]}";
    kestrova::json::Value payload = kestrova::strict_json_loads(text);
    kestrova::json::Object& object = payload.as_object();
    kestrova::json::Object& shape = object.find("shapes")->as_array()[0].as_object();
    const char* extra_a = object.find("extra")->as_object().find("a")->as_string().data();
    const char* member_c = object.find("c")->as_array()[0].as_string().data();
    const char* shape_text = shape.find("text")->as_string().data();
    const char* shape_z = shape.find("z")->as_string().data();

    // From an lvalue the payload is copied and the text gets a new buffer; from an rvalue the
    // parser's strings are taken over.
    const Drawing copied = Drawing::from_dict(payload);
    EXPECT_NE(copied.shapes[0].text.data(), shape_text);
    const Drawing drawing = Drawing::from_dict(std::move(payload));
    EXPECT_EQ(drawing, copied);
    EXPECT_EQ(drawing.extra.find("a")->as_string().data(), extra_a);
    EXPECT_EQ(drawing.extra.find("b")->as_string(), unknown) << "the payload's member replaces the extra one";
    EXPECT_EQ(drawing.extra.find("c")->as_array()[0].as_string().data(), member_c);
    EXPECT_EQ(drawing.shapes[0].text.data(), shape_text);
    EXPECT_EQ(drawing.shapes[0].extra.find("z")->as_string().data(), shape_z);
}

// Unknown members of the drawing and of each shape merge into their extra: extra's own members
// keep their places, a same-named outer member replaces the value in place (zoom becomes 3), new
// ones follow, and schema_version is dropped.
TEST(DrawingFile, ExtensionMembersMergeAndAreWrittenAtTheTop) {
    const Drawing drawing = Drawing::from_dict(kestrova::strict_json_loads(R"({
        "extra": {"theme": "dark", "zoom": 2},
        "zoom": 3,
        "schema_version": 1,
        "author": "Ann",
        "shapes": [{"extra": {"note": 1, "tag": "inner"}, "tag": "outer", "kind": "line",
                    "shape_id": "s1", "layer": [1]}]})"));
    const json::Object expected_drawing_extra = {{"theme", "dark"}, {"zoom", 3}, {"author", "Ann"}};
    EXPECT_EQ(json::Value(drawing.extra), json::Value(expected_drawing_extra));
    std::vector<std::string> keys;
    for (const json::Member& m : drawing.extra) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"theme", "zoom", "author"}));

    const Shape& shape = drawing.shapes.at(0);
    keys.clear();
    for (const json::Member& m : shape.extra) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"note", "tag", "layer"}));
    EXPECT_EQ(*shape.extra.find("tag"), json::Value("outer"));

    // No "extra" member or schema_version is written; extension members come first at both levels,
    // and the output reads back equal and encodes to the same bytes.
    const std::string written = encode_drawing(drawing);
    EXPECT_EQ(written.find("\"extra\""), std::string::npos);
    EXPECT_EQ(written.find("schema_version"), std::string::npos);
    EXPECT_LT(written.find("\"theme\""), written.find("\"format_version\""));
    EXPECT_LT(written.find("\"note\""), written.find("\"shape_id\""));
    // Read back, the extension data lands in the same `extra`.
    EXPECT_EQ(load_drawing_bytes(written), drawing);
    EXPECT_EQ(encode_drawing(load_drawing_bytes(written)), written);
}

// The reader refuses repeated keys, so the file cannot hold both an extension "title" and the
// known one; the reloaded drawing has the known title, version and kind.
TEST(DrawingFile, KnownMembersWinOverExtensionMembersOfTheirName) {
    Drawing drawing;
    drawing.extra.set("title", "from extra");
    drawing.extra.set("format_version", 9);
    Shape shape;
    shape.shape_id = "s";
    shape.kind = "ellipse";
    shape.extra.set("kind", "text");
    drawing.shapes.push_back(shape);
    const Drawing again = load_drawing_bytes(encode_drawing(drawing));
    EXPECT_EQ(again.title, "Untitled Drawing");
    EXPECT_EQ(again.format_version, 1);
    EXPECT_EQ(again.shapes.at(0).kind, "ellipse");
}

// Coordinates always carry a fraction or exponent (120 as 120.0, -3 as -3.0), dimensions and width
// stay integers, and missing colours are written as their defaults.
TEST(DrawingFile, WrittenLayoutIsTheRecordOrderWithFractionalCoordinates) {
    Drawing drawing = Drawing::from_dict(kestrova::strict_json_loads(
        R"({"schema_version": 1, "title": "Plan \u00e9", "width": 640, "height": 480,
            "shapes": [{"shape_id": "s1", "kind": "rectangle", "x1": 120, "y1": 60.5, "x2": 1e-05, "y2": -3,
                        "width": 4, "text": "a\nb", "note": true}]})"));
    const std::string expected = R"({
  "format_version": 1,
  "title": "Plan é",
  "width": 640,
  "height": 480,
  "background": "#fdfcf8",
  "shapes": [
    {
      "note": true,
      "shape_id": "s1",
      "kind": "rectangle",
      "x1": 120.0,
      "y1": 60.5,
      "x2": 1e-05,
      "y2": -3.0,
      "fill": "#5f8dff",
      "outline": "#f4f1ea",
      "width": 4,
      "text": "a\nb"
    }
  ]
})";
    EXPECT_EQ(encode_drawing(drawing), expected);
}

class DrawingFiles : public kestrova::test::TempDirTest {};

// save_drawing returns the path it wrote, matches .kdraw in any case, and writes exactly
// encode_drawing's output.
TEST_F(DrawingFiles, SavedDrawingsReadBackWhateverTheirName) {
    Drawing drawing;
    drawing.title = "Plan";
    Shape shape;
    shape.shape_id = "0b6f7f4c-8b43-4bd4-9b7e-59b3c0c1f1aa";
    shape.kind = "arrow";
    shape.x1 = 10.25;
    shape.y2 = -4;
    drawing.shapes.push_back(shape);

    const fs::path saved = save_drawing(drawing, dir_ / "plan.KDRAW");
    EXPECT_EQ(saved, dir_ / "plan.KDRAW");
    EXPECT_EQ(read_drawing(saved), drawing);
    EXPECT_EQ(slurp(saved), encode_drawing(drawing));

    // Opening works whatever the extension; saving under it does not.
    const fs::path sketch = write("sketch.json", encode_drawing(drawing));
    // read_drawing ignores the extension, but .json, .svg and .png saves are refused with
    // UnsupportedSaveFormatError.
    EXPECT_EQ(read_drawing(sketch), drawing);
    try {
        save_drawing(drawing, sketch);
        FAIL() << "saved as .json";
    } catch (const kestrova::UnsupportedSaveFormatError& e) {
        EXPECT_STREQ(e.what(), "Kestrova Draw cannot write .json.");
    }
    for (const char* name : {"plan.svg", "plan.png"}) {
        EXPECT_THROW(save_drawing(drawing, dir_ / name), kestrova::UnsupportedSaveFormatError) << name;
    }
}

// Extension members named "extra", at either level, whatever they hold: the
// saved file opens again with the same members in the same order.
TEST_F(DrawingFiles, ExtensionMembersNamedExtraSurviveASave) {
    const std::vector<std::string> values = {"5", "\"text\"", "null", "[1, {\"extra\": 2}]", "{}",
                                             "{\"a\": 1, \"extra\": {\"b\": 2}}"};
    const auto keys = [](const json::Object& object) {
        std::vector<std::string> out;
        for (const json::Member& m : object) out.push_back(m.key);
        return out;
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        // The inner "extra" sits between two members and is kept as an ordinary extension member
        // in its place, not merged further.
        const std::string extension = R"({"first": 1, "extra": )" + value + R"(, "last": 2})";
        const Drawing drawing = Drawing::from_dict(kestrova::strict_json_loads(
            R"({"extra": )" + extension + R"(, "shapes": [{"shape_id": "s", "kind": "line", "extra": )" + extension +
            "}]}"));
        ASSERT_EQ(keys(drawing.extra), (std::vector<std::string>{"first", "extra", "last"}));
        ASSERT_EQ(keys(drawing.shapes.at(0).extra), (std::vector<std::string>{"first", "extra", "last"}));

        const fs::path saved = save_drawing(drawing, dir_ / "plan.kdraw");
        const Drawing again = read_drawing(saved);
        EXPECT_EQ(again, drawing);
        EXPECT_EQ(keys(again.extra), keys(drawing.extra));
        EXPECT_EQ(keys(again.shapes.at(0).extra), keys(drawing.shapes.at(0).extra));
        // Re-encoding the reloaded drawing gives the file's exact bytes.
        EXPECT_EQ(encode_drawing(again), slurp(saved));
    }
    // Made in code rather than read, alone or last, or before a member named
    // like a known one, which must not meet it.
    Drawing drawing;
    // The extension "width" holds a string the known width would refuse, yet the saved drawing
    // still reloads equal to this one.
    drawing.extra.set("extra", json::Value(7));
    drawing.extra.set("width", json::Value("kept"));
    Shape shape;
    shape.shape_id = "s";
    shape.kind = "text";
    shape.extra.set("zoom", json::Value(2));
    shape.extra.set("extra", json::Value("x"));
    drawing.shapes.push_back(shape);
    EXPECT_EQ(read_drawing(save_drawing(drawing, dir_ / "made.kdraw")), drawing);
}

// A saved drawing gets what a new file gets under the umask; saved over an
// existing file it keeps that file's permissions.
TEST_F(DrawingFiles, SavingKeepsTheUsersPermissions) {
    // Under umask 022 a new file gets 0666 & ~022 = 0644; re-saving over a file set to 0600 or
    // 0640 keeps that mode.
    const mode_t mask = ::umask(022);
    const fs::path path = dir_ / "plan.kdraw";
    save_drawing(Drawing{}, path);
    const fs::perms fresh = fs::status(path).permissions();
    std::vector<fs::perms> kept;
    for (const unsigned mode : {0600u, 0640u}) {
        fs::permissions(path, static_cast<fs::perms>(mode));
        save_drawing(Drawing{}, path);
        kept.push_back(fs::status(path).permissions());
    }
    ::umask(mask);
    EXPECT_EQ(fresh, static_cast<fs::perms>(0644));
    EXPECT_EQ(kept, (std::vector<fs::perms>{static_cast<fs::perms>(0600), static_cast<fs::perms>(0640)}));
}

// A truncated document fails with a message starting "Invalid JSON data: ", and repeated keys with
// DuplicateKeyError.
TEST_F(DrawingFiles, ReadingRefusesWhatIsNotADrawing) {
    try {
        read_drawing(write("broken.kdraw", "{\"title\": "));
        FAIL();
    } catch (const kestrova::DataCorruptionError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Invalid JSON data: ")) << e.what();
    }
    EXPECT_THROW(read_drawing(write("dup.kdraw", R"({"title": "a", "title": "b"})")), kestrova::DuplicateKeyError);
    // A byte-order mark is allowed.
    EXPECT_EQ(read_drawing(write("bom.kdraw", "\xEF\xBB\xBF{\"title\": \"b\"}")).title, "b");
}

// One shape over MAX_SHAPES fails with InvalidValueError carrying the reader's message for that
// limit, before anything is written.
TEST_F(DrawingFiles, ADrawingItsReaderWouldRefuseIsNotWritten) {
    const fs::path path = write("full.kdraw", "{\"title\": \"old\"}");
    Drawing drawing;
    Shape shape;
    shape.shape_id = "s";
    shape.kind = "line";
    drawing.shapes.assign(MAX_SHAPES + 1, shape);
    try {
        save_drawing(drawing, path);
        FAIL() << "wrote a drawing of 20001 shapes";
    } catch (const kestrova::InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "Drawing shape collection is invalid or too large.");
    }
    // The old file keeps its contents and is the directory's only entry, so no temporary file
    // remains.
    EXPECT_EQ(slurp(path), "{\"title\": \"old\"}");
    EXPECT_EQ(fs::directory_iterator(dir_)->path().filename(), "full.kdraw");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
