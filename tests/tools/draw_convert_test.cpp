// kestrova-convert on drawings: --check, and the SVG and PNG exports with
// the save policy's refusals worded as the Draw view words them.

#include <gtest/gtest.h>

#include "support/tool_fixture.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrova_tools_test::ToolRun;

class DrawConvert : public kestrova_tools_test::ToolTest {
protected:
    // Width and height from a PNG's header, and its colour type.
    static void png_header(const std::string& png, unsigned& width, unsigned& height, int& color_type) {
        // A PNG begins with an 8-byte signature and then the IHDR chunk: its length at 8, its type
        // at 12, 13 data bytes from 16 and a 4-byte CRC, 33 bytes in all, so a shorter file cannot
        // hold the fields read below.
        ASSERT_GT(png.size(), 33u);
        ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
        ASSERT_EQ(png.substr(12, 4), "IHDR");
        const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(png[i])); };
        // The fields are big-endian 32-bit values. For width 320 the bytes 0, 0, 1, 64 give 1 << 8
        // | 64 = 320. Byte 24 is the bit depth and byte 25 the colour type.
        width = byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
        height = byte(20) << 24 | byte(21) << 16 | byte(22) << 8 | byte(23);
        color_type = static_cast<int>(byte(25));
    }
};

// The rectangle's first corner is the larger one, so the export shows whether corners are
// normalized. The text holds & and < to test escaping.
const std::string DRAWING = R"json({"title": "Plan", "width": 320, "height": 240, "background": "#ffffff",
  "shapes": [
    {"shape_id": "r", "kind": "rectangle", "x1": 300, "y1": 200, "x2": 100, "y2": 50, "fill": "#ff0000",
     "outline": "#0000ff", "width": 4},
    {"shape_id": "t", "kind": "text", "x1": 10, "y1": 10, "x2": 250, "y2": 70, "fill": "", "outline": "#000000",
     "text": "Tom & Jerry <3"}]})json";

TEST_F(DrawConvert, CheckReportsOkOrTheLoadFailure) {
    // Width 63 is refused as beyond the limits, while shapes.kdraw exports at width 64 in the PNG
    // test.
    expect_checks({
        {"good.kdraw", DRAWING, 0, "ok\n", ""},
        {"upper.KDRAW", R"({"schema_version": 1})", 0, "ok\n", ""},
        {"kind.kdraw", R"({"shapes": [{"kind": "circle"}]})", 1, "",
         "DataCorruptionError: Unsupported drawing shape kind: 'circle'\n"},
        {"future.kdraw", R"({"schema_version": 2})", 1, "",
         "UnsupportedSchemaVersion: Unsupported future schema version 2; this build supports 1.\n"},
        {"size.kdraw", R"({"width": 63})", 1, "", "DataCorruptionError: Drawing dimensions exceed safe limits.\n"},
    });
}

TEST_F(DrawConvert, ExportsSvgText) {
    write("plan.kdraw", DRAWING);
    const ToolRun r = run(path("plan.kdraw") + " " + path("plan.svg"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The background rect comes first and fills the page. The rectangle is drawn from the smaller
    // corner, 100 and 50, sized 300 − 100 = 200 by 200 − 50 = 150.
    EXPECT_EQ(slurp(dir_ / "plan.svg"),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"240\" viewBox=\"0 0 320 240\">\n"
              "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
              "<rect x=\"100.0\" y=\"50.0\" width=\"200.0\" height=\"150.0\" fill=\"#ff0000\" stroke=\"#0000ff\" "
              "stroke-width=\"4\"/>\n"
              "<text x=\"10.0\" y=\"30.0\" fill=\"#000000\" font-family=\"Segoe UI\" font-size=\"16\">"
              "Tom &amp; Jerry &lt;3</text>\n"
              "</svg>");
}

TEST_F(DrawConvert, ExportsAnRgbPngOfThePageSize) {
    write("plan.kdraw", DRAWING);
    // With text (a GUI application for the fonts) and without.
    write("shapes.kdraw", R"({"width": 64, "height": 100, "shapes": [
        {"shape_id": "l", "kind": "arrow", "x1": 0, "y1": 0, "x2": 64, "y2": 100}]})");
    for (const auto& [in, width, height] : {std::tuple{"plan", 320u, 240u}, std::tuple{"shapes", 64u, 100u}}) {
        const ToolRun r = run(path(std::string(in) + ".kdraw") + " " + path(std::string(in) + ".PNG"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "") << in;
        // A failed ASSERT in png_header returns only from that helper, so these starting values,
        // which no page has, make the checks below fail too.
        unsigned w = 0;
        unsigned h = 0;
        int color_type = -1;
        png_header(slurp(dir_ / (std::string(in) + ".PNG")), w, h, color_type);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        // PNG colour type 2 is truecolour RGB with no alpha channel.
        EXPECT_EQ(color_type, 2) << "RGB without alpha";
    }
}

TEST_F(DrawConvert, FailedExportsSayWhichExportFailedAndWriteNothing) {
    write("plan.kdraw", DRAWING);
    write("ink.kdraw", R"({"shapes": [{"shape_id": "l", "kind": "line", "outline": "nope"}]})");
    write("old.png", "old picture");
    // A directory named like the SVG output makes the save refuse its destination.
    fs::create_directory(dir_ / "folder.svg");
    struct Case {
        std::string in;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"plan.kdraw", "folder.svg",
         "SavePolicyError: SVG export failed.\n\nThe selected destination is a folder, not a file.\n"},
        {"ink.kdraw", "old.png", "DrawExportError: PNG export failed.\n\nUnknown color specifier: 'nope'\n"},
    };
    // Each refusal exits 1 and reads: which export failed, a blank line, then the cause. The
    // unknown outline colour is found while exporting, and old.png keeps its bytes.
    for (const Case& c : cases) {
        const ToolRun r = run(path(c.in) + " " + path(c.out));
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(slurp(dir_ / "old.png"), "old picture");

    // No route writes a drawing over a drawing.
    const ToolRun r = run(path("ink.kdraw") + " " + path("plan.kdraw"));
    // A .kdraw output is a usage error, exit 2, and the target keeps its text.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(slurp(dir_ / "plan.kdraw"), DRAWING);
    // The listing admits only the inputs, the folder, old.png and the stdout and stderr files, so
    // a partial or temporary export left behind would show up.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder.svg", "ink.kdraw", "old.png", "plan.kdraw", "stderr", "stdout"}));
}

}  // namespace
