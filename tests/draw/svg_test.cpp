// The SVG text of a drawing: exact lines, number forms, escaping, and
// well-formed XML whatever the texts and colours hold.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "draw/model/drawing.h"
#include "draw/model/svg_export.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/draw_shapes.h"
#include "support/temp_dir.h"

namespace {

using namespace kestrova::draw;
namespace fs = std::filesystem;

// Builds a shape with the fixed id "id". The defaults give a filled shape with a width-2 outline
// and no text, so each case names only what it checks.
Shape make(std::string kind, double x1, double y1, double x2, double y2, std::string fill = "#5f8dff",
           std::string outline = "#f4f1ea", std::int64_t width = 2, std::string text = "") {
    return kestrova::test::shape_of("id", std::move(kind), x1, y1, x2, y2, std::move(fill), std::move(outline), width,
                                    std::move(text));
}

// The output is the svg header and a background rect, then one line per shape in list order. Boxes
// are normalised: the rectangle drawn from (300,200) to (100,50) becomes x 100, y 50, width 200,
// height 150. The ellipse box 10..91 by 10..60 gives centre (50.5, 35.0) and radii 40.5 and 25.0.
// Lines and arrows both become a plain line with no fill. The text sits 20 below y1 and is filled
// with its outline colour.
TEST(DrawingSvg, EveryKindAsItsLineWithAttributesInOrder) {
    Drawing drawing;
    drawing.width = 300;
    drawing.height = 200;
    // The title is set only to show that it does not appear in the expected text.
    drawing.title = "not exported";
    drawing.shapes = {
        make("rectangle", 300, 200, 100, 50, "#ff0000", "#0000ff", 4),
        make("ellipse", 91, 60, 10, 10, "#00ff00", "#000000", 3),
        make("line", 0.00001, 190, 290, -0.5, "#ignored", "#123456", 5),
        make("arrow", 1e6, 2, -1e6, 3.25, "", "#abc", 128),
        make("text", 20, 120, 0, 0, "", "#000000", 2, "a<b & c\nline 2 'q' \"d\" >"),
    };
    // Extra properties are left out of the output as well.
    drawing.shapes[0].extra.set("note", "ignored");
    const std::string expected =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\" viewBox=\"0 0 300 200\">\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"#fdfcf8\"/>\n"
        "<rect x=\"100.0\" y=\"50.0\" width=\"200.0\" height=\"150.0\" fill=\"#ff0000\" stroke=\"#0000ff\" "
        "stroke-width=\"4\"/>\n"
        "<ellipse cx=\"50.5\" cy=\"35.0\" rx=\"40.5\" ry=\"25.0\" fill=\"#00ff00\" stroke=\"#000000\" "
        "stroke-width=\"3\"/>\n"
        "<line x1=\"1e-05\" y1=\"190.0\" x2=\"290.0\" y2=\"-0.5\" stroke=\"#123456\" stroke-width=\"5\"/>\n"
        "<line x1=\"1000000.0\" y1=\"2.0\" x2=\"-1000000.0\" y2=\"3.25\" stroke=\"#abc\" stroke-width=\"128\"/>\n"
        "<text x=\"20.0\" y=\"140.0\" fill=\"#000000\" font-family=\"Segoe UI\" font-size=\"16\">a&lt;b &amp; c\n"
        "line 2 &#x27;q&#x27; &quot;d&quot; &gt;</text>\n"
        "</svg>";
    EXPECT_EQ(to_svg(drawing), expected);
}

// The default page is 1200 by 760. The background is escaped as an attribute, just like shape
// colours.
TEST(DrawingSvg, EmptyDrawingIsThreeLines) {
    Drawing drawing;
    drawing.background = "a&b";
    EXPECT_EQ(to_svg(drawing),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"760\" viewBox=\"0 0 1200 760\">\n"
              "<rect width=\"100%\" height=\"100%\" fill=\"a&amp;b\"/>\n"
              "</svg>");
}

TEST(DrawingSvg, NumbersAreTheShortestFormThatReadsBack) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.1 + 0.2, "0.30000000000000004"}, {-0.0, "-0.0"},       {1.0 / 3.0, "0.3333333333333333"},
        {123456.75, "123456.75"},           {0.0001, "0.0001"},    {0.00001234, "1.234e-05"},
    };
    for (const auto& [value, text] : cases) {
        Drawing drawing;
        drawing.shapes = {make("line", value, 0, 0, 0)};
        EXPECT_NE(to_svg(drawing).find("<line x1=\"" + text + "\" y1=\"0.0\""), std::string::npos) << text;
    }
    // The box takes the smaller corner; the centre is computed from it.
    Drawing drawing;
    // The box runs 0.1..0.4 by 0.2..0.7. So ry is (0.7 - 0.2) / 2 = 0.24999999999999997, and cy is
    // 0.2 plus that, 0.44999999999999996, not the plain midpoint 0.45.
    drawing.shapes = {make("ellipse", 0.1, 0.2, 0.4, 0.7)};
    EXPECT_NE(to_svg(drawing).find("<ellipse cx=\"0.25\" cy=\"0.44999999999999996\" rx=\"0.15000000000000002\" "
                                   "ry=\"0.24999999999999997\""),
              std::string::npos)
        << to_svg(drawing);
}

// Bytes that XML cannot carry are each replaced by the same three-byte sequence, in the
// background, in colours and in text. Tab and carriage return pass through unchanged.
TEST(DrawingSvg, CharactersXmlForbidsBecomeReplacementCharacters) {
    Drawing drawing;
    drawing.background = std::string("#ff\x01", 4);
    // The text holds a vertical tab, a tab, a carriage return, a unit separator and a trailing
    // three-byte sequence. The outline begins with another such sequence.
    drawing.shapes = {make("text", 0, 0, 0, 0, "", "\xEF\xBF\xBEred", 2, std::string("a\x0b\tb\r\x1f\xEF\xBF\xBF", 9))};
    const std::string svg = to_svg(drawing);
    EXPECT_NE(svg.find("fill=\"#ff\xEF\xBF\xBD\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("fill=\"\xEF\xBF\xBDred\""), std::string::npos) << svg;
    // The vertical tab, the unit separator and the trailing sequence each become one replacement.
    // Tab and carriage return stay as they are.
    EXPECT_NE(svg.find("\">a\xEF\xBF\xBD\tb\r\xEF\xBF\xBD\xEF\xBF\xBD</text>"), std::string::npos) << svg;
}

// Gives each test its own temporary directory, dir_.
class SvgWellFormed : public kestrova::test::TempDirTest {};

TEST_F(SvgWellFormed, XmllintAcceptsEverySvgWhateverTheTextsHold) {
    std::string every_control;
    // Every control character from 1 to 31; NUL is left out.
    for (int c = 1; c < 0x20; ++c) every_control.push_back(static_cast<char>(c));
    const std::vector<std::string> nasty = {
        every_control,
        "\xEF\xBF\xBE\xEF\xBF\xBF",
        "]]> <!-- --> <![CDATA[ x ]]> &amp; &#0; &#xFFFE; <?pi?>",
        "\"'<>&",
        "\xF0\x9F\x8E\xA8 \xE2\x80\xA8 \xC2\x85",
        "",
    };
    std::vector<std::string> files;
    for (std::size_t i = 0; i < nasty.size(); ++i) {
        Drawing drawing;
        drawing.background = nasty[i];
        // Each string reaches every place the exporter writes text: the background, the
        // rectangle's fill and stroke, the ellipse's fill, the line's stroke, and the text's
        // colour and body.
        drawing.shapes = {make("rectangle", 1, 2, 3, 4, nasty[i], nasty[i]), make("ellipse", 1, 2, 3, 4, nasty[i]),
                          make("line", 1, 2, 3, 4, "", nasty[i]),
                          make("text", 1, 2, 3, 4, nasty[i], nasty[i], 2, nasty[i])};
        const fs::path path = dir_ / ("case" + std::to_string(i) + ".svg");
        // Binary mode writes the exporter's bytes unchanged.
        std::ofstream(path, std::ios::binary) << to_svg(drawing);
        files.push_back(path.string());
    }
    const auto xmllint = kestrova::platform::find_program("xmllint");
    // A missing tool fails the test rather than skipping it.
    ASSERT_TRUE(xmllint) << "xmllint (libxml2-utils, scripts/setup) is needed";
    std::vector<std::string> arguments = {"--noout"};
    // All files go to one xmllint run. With --noout, good files print nothing, so any output on
    // stderr counts as a failure.
    arguments.insert(arguments.end(), files.begin(), files.end());
    const auto run = kestrova::platform::run_process(*xmllint, arguments, {}, std::chrono::seconds(60));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The check itself refuses what the gate removes.
    const fs::path bad = dir_ / "bad.svg";
    // A raw control byte inside an element must make xmllint fail. This shows the check above can
    // catch such bytes.
    std::ofstream(bad, std::ios::binary) << "<svg>\x01</svg>";
    EXPECT_NE(kestrova::platform::run_process(*xmllint, {"--noout", bad.string()}, {}, std::chrono::seconds(60)).exit_code,
              0);
}

}  // namespace
