// The PNG picture and the two exports: pixels, colours, a failed image
// allocation, the exports' own extensions, and rsvg-convert's rendering of
// our SVG as the peer the PNG must agree with.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "draw/files/draw_export.h"
#include "draw/model/errors.h"
#include "draw/model/png_export.h"
#include "draw/model/svg_export.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "save_policy/save_policy.h"
#include "support/draw_shapes.h"
#include "support/temp_dir.h"
#include "support/error_of.h"

namespace {

using namespace kestrova::draw;
namespace fs = std::filesystem;

// Builds a test shape with the fixed id "id" through shape_of; x1,y1 and x2,y2 are two corners (or
// a start and end point), and text is only set for text shapes.
Shape make(std::string kind, double x1, double y1, double x2, double y2, std::string fill, std::string outline,
           std::int64_t width, std::string text = "") {
    return kestrova::test::shape_of("id", std::move(kind), x1, y1, x2, y2, std::move(fill), std::move(outline), width,
                                    std::move(text));
}

// Leaves the background at the Drawing's default, which the renders below read back as 0xfdfcf8
// wherever no shape reaches.
Drawing page(std::int64_t width, std::int64_t height, std::vector<Shape> shapes) {
    Drawing drawing;
    drawing.width = width;
    drawing.height = height;
    drawing.shapes = std::move(shapes);
    return drawing;
}

// The export's failure message, or "" when it exports.
std::string export_error(const std::function<void()>& action) { return kestrova::test::error_of(action); }

// Masks off the alpha byte so pixels compare as 0xRRGGBB. Format_RGB32 stores alpha as 0xff, so
// without the mask a red pixel would read 0xffff0000 and never equal 0xff0000.
QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

// The rectangle's box is x 20..100, y 10..70 once its corners are sorted; the ellipse inside it
// and the line at y 75 are painted later, so each one shows over what came before.
TEST(DrawingPng, PaintsBackgroundAndShapesInListOrder) {
    const Drawing drawing = page(120, 80, {
                                              make("rectangle", 100, 70, 20, 10, "#ff0000", "#0000ff", 4),
                                              make("ellipse", 40, 20, 80, 60, "#00ff00", "#00ff00", 1),
                                              make("line", 0, 75, 120, 75, "", "#000000", 2),
                                          });
    const QImage image = render_drawing(drawing);
    EXPECT_EQ(image.size(), QSize(120, 80));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(at(image, 2, 2), 0xfdfcf8u);    // background
    EXPECT_EQ(at(image, 25, 15), 0xff0000u);  // the rectangle's fill
    // x 20 is the rectangle's left edge; a 4-pixel outline centred there covers about x 18..22,
    // half outside the box and half inside.
    EXPECT_EQ(at(image, 20, 40), 0x0000ffu);  // its outline, centred on the edge
    EXPECT_EQ(at(image, 60, 40), 0x00ff00u);  // the ellipse drawn over it
    EXPECT_EQ(at(image, 60, 75), 0x000000u);  // the line on top
    EXPECT_EQ(at(image, 110, 40), 0xfdfcf8u);

    // The corners as drawn do not matter: the box is the same.
    Drawing reversed = drawing;
    // Swapping both coordinate pairs turns each shape's corners around; the rendered image must
    // match pixel for pixel.
    for (Shape& shape : reversed.shapes) {
        std::swap(shape.x1, shape.x2);
        std::swap(shape.y1, shape.y2);
    }
    EXPECT_EQ(render_drawing(reversed), image);
}

TEST(DrawingPng, ShapesBeyondThePageAreSkippedAndHugeOnesClipped) {
    const Drawing drawing = page(100, 60, {
                                              make("rectangle", -1e7, -1e7, 1e7, 1e7, "#ff0000", "#0000ff", 4),
                                              make("rectangle", 5000, 5000, 6000, 6000, "#00ff00", "#00ff00", 1),
                                              make("ellipse", -900, -900, -200, -200, "#00ff00", "#00ff00", 50),
                                              make("ellipse", -1e6, -1e6, 1e6, 1e6, "#ffff00", "#0000ff", 30),
                                              make("line", -1e7, 30, 1e7, 30, "", "#000000", 2),
                                              make("line", 200, -1e6, 200, 1e6, "", "#00ff00", 8),
                                              make("text", 500, 10, 0, 0, "", "#00ff00", 1, std::string(2000, 'W')),
                                              make("text", 10, 1e6, 0, 0, "", "#00ff00", 1, "far below"),
                                          });
    // Starts at 99 so the test proves render_drawing wrote the count rather than leaving a value
    // that happens to match.
    std::size_t painted = 99;
    const QImage image = render_drawing(drawing, {}, &painted);
    // Every other shape stays clear of the 100 by 60 page even counting its stroke: the ellipse
    // ending at -200 reaches only -175 with half its 50-wide outline, the vertical line sits at x
    // 200, and the texts start at x 500 and y 1e6.
    EXPECT_EQ(painted, 3u);  // the page-filling rectangle and ellipse, the line across
    // The huge ellipse is painted after the huge rectangle and its yellow fill covers the whole
    // page, so the rectangle's red never shows.
    EXPECT_EQ(at(image, 0, 0), 0xffff00u);  // their outlines lie far off the page
    EXPECT_EQ(at(image, 99, 59), 0xffff00u);
    EXPECT_EQ(at(image, 0, 30), 0x000000u);
    EXPECT_EQ(at(image, 99, 30), 0x000000u);
    EXPECT_EQ(at(image, 50, 10), 0xffff00u);
    // An unreadable colour still fails, on or off the page.
    const Drawing bad = page(10, 10, {make("rectangle", 500, 500, 600, 600, "paper", "#000000", 1)});
    // The rectangle at 500..600 lies off the 10 by 10 page and is skipped, yet its fill "paper" is
    // still read and the render throws.
    EXPECT_EQ(export_error([&] { render_drawing(bad); }), "Unknown color specifier: 'paper'");
}

TEST(DrawingPng, TextIsDrawnInTheOutlineColour) {
    const QImage image =
        render_drawing(page(200, 100, {make("text", 10, 10, 0, 0, "", "#ff0000", 2, "Kestrova\nDraw")}));
    // Counts strongly red pixels; the loose thresholds let antialiased glyph edges count as well.
    int red = 0;
    int below = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) < 120 && qBlue(p) < 120) {
                ++red;
                // Rows below 30 can only come from the second line, so below > 5 shows the newline
                // started a new line rather than being drawn as a glyph.
                if (y > 30) ++below;  // the second line
            }
        }
    }
    EXPECT_GT(red, 20);
    EXPECT_GT(below, 5);
}

TEST(DrawingPng, SavedAsAnRgbPngThatDecodesToTheSamePixels) {
    const QImage image = render_drawing(page(64, 64, {make("ellipse", 5, 5, 60, 40, "#336699", "#993366", 3)}));
    // PNG layout read below: an 8-byte signature, then IHDR with length at 8, type at 12, width
    // and height from 16, bit depth at 24, colour type at 25, and its CRC ending at byte 33.
    const std::string png = encode_png(image);
    // Checks the encoding is longer than the signature and IHDR together, which is the least the
    // byte reads below need.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 2);  // colour type: RGB, no alpha
    // The image's resolution follows the header, in pixels per metre.
    EXPECT_EQ(png.substr(37, 4), "pHYs");
    // Reads a 4-byte big-endian integer, the byte order PNG uses for every number in a chunk.
    const auto be32 = [&png](std::size_t at) {
        return static_cast<int>((static_cast<unsigned char>(png[at]) << 24) |
                                (static_cast<unsigned char>(png[at + 1]) << 16) |
                                (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_GT(image.dotsPerMeterX(), 0);
    EXPECT_EQ(be32(41), image.dotsPerMeterX());
    EXPECT_EQ(be32(45), image.dotsPerMeterY());
    EXPECT_EQ(png[49], 1);  // the metre
    // Decoding through QImage and converting back to RGB32 must reproduce the rendered pixels
    // exactly.
    const QImage decoded = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()));
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), image);
}

// Noise makes every filter win somewhere and output spanning several IDAT
// chunks; libpng (through QImage) checks every chunk's CRC and the stream.
TEST(DrawingPng, EncodedImagesOfAnySizeDecodeToTheirPixels) {
    // A fixed-seed linear congruential generator, so the noise and any failure repeat on every
    // run; the shift drops the low 8 bits.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Sizes span a single pixel, a 3-pixel-wide tall strip, and images large enough to split
    // across IDAT chunks.
    for (const QSize size : {QSize(1, 1), QSize(3, 517), QSize(640, 480), QSize(400, 300)}) {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // Noise in the top half, gradients below.
                const std::uint32_t value = y < size.height() / 2 ? next() : static_cast<std::uint32_t>(x * 3 + y * 65536);
                image.setPixel(x, y, 0xff000000u | (value & 0xffffffu));
            }
        }
        const std::string png = encode_png(image);
        const QImage decoded =
            QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()));
        ASSERT_FALSE(decoded.isNull()) << size.width() << "x" << size.height();
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), image) << size.width() << "x" << size.height();
        std::size_t idat = 0;
        // Counts each "IDAT" type tag; searching again from at + 4 steps past the match just
        // found.
        for (std::size_t at = png.find("IDAT"); at != std::string::npos; at = png.find("IDAT", at + 4)) ++idat;
        // 640 by 480 of half-noise cannot fit one IDAT chunk here, so this size must produce at
        // least two.
        if (size == QSize(640, 480)) EXPECT_GE(idat, 2u);
        // The last 12 bytes must be the IEND chunk: a zero length, the type, and the CRC of the
        // type.
        EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    }
}

TEST(DrawingPng, ColoursAreReadAsStoredAndAnUnreadableOneFails) {
    // An empty expected message means the render succeeds. Named colours and 3-digit hex are
    // accepted; a line's fill and a text's fill are not read; an empty rectangle fill, 5-digit
    // hex, a trailing newline and an unknown name all fail, and the newline shows escaped in the
    // message.
    const std::vector<std::pair<Drawing, std::string>> cases = {
        {page(64, 64, {}), ""},
        {page(64, 64, {make("rectangle", 1, 1, 9, 9, "red", "#abc", 1)}), ""},
        {page(64, 64, {make("line", 1, 1, 9, 9, "not used", "#000000", 1)}), ""},
        {page(64, 64, {make("text", 1, 1, 9, 9, "", "#000000", 1, "")}), ""},
        {page(64, 64, {make("rectangle", 1, 1, 9, 9, "", "#000000", 1)}), "Unknown color specifier: ''"},
        {page(64, 64, {make("ellipse", 1, 1, 9, 9, "#000000", "#12345", 1)}), "Unknown color specifier: '#12345'"},
        {page(64, 64, {make("arrow", 1, 1, 9, 9, "", "blue\n", 1)}), "Unknown color specifier: 'blue\\n'"},
        {page(64, 64, {make("text", 1, 1, 9, 9, "", "ink", 1, "hi")}), "Unknown color specifier: 'ink'"},
    };
    for (const auto& [drawing, expected] : cases) {
        EXPECT_EQ(export_error([&] { render_drawing(drawing); }), expected);
    }
    // The background colour goes through the same check as shape colours.
    Drawing background = page(64, 64, {});
    background.background = "paper";
    // The try block also checks the exception type is DrawExportError, which export_error alone
    // does not.
    try {
        render_drawing(background);
        FAIL();
    } catch (const DrawExportError& e) {
        EXPECT_STREQ(e.what(), "Unknown color specifier: 'paper'");
    }
}

class DrawingExports : public kestrova::test::TempDirTest {};

// A 20000 by 20000 page over a file that already exists, with an allocator that always returns a
// null image and records the size it was asked for.
TEST_F(DrawingExports, AFailedImageAllocationFailsTheExportAndKeepsTheFile) {
    Drawing drawing = page(20000, 20000, {});
    const fs::path target = write("big.png", "old picture");
    int asked_width = 0;
    int asked_height = 0;
    // ImageAllocator takes a width and height and returns the image to paint into; a null QImage
    // stands for a failed allocation.
    const ImageAllocator out_of_memory = [&](int width, int height) {
        asked_width = width;
        asked_height = height;
        return QImage();
    };
    try {
        export_png(drawing, target, out_of_memory);
        FAIL() << "exported without an image";
    } catch (const DrawExportError& e) {
        // The byte count is 20000 x 256 x 4 = 20,480,000, four bytes per pixel for one strip.
        EXPECT_STREQ(e.what(), "Could not allocate an image of 20000 by 256 pixels (20480000 bytes).");
        EXPECT_EQ(export_failure_message(draw_messages::PNG_EXPORT_FAILED, e),
                  "PNG export failed.\n\nCould not allocate an image of 20000 by 256 pixels (20480000 bytes).");
    }
    // The file is painted a strip at a time: the page's width by 256 rows.
    EXPECT_EQ(asked_width, 20000);
    EXPECT_EQ(asked_height, 256);
    // The failed export leaves the old file's contents alone, and names() shows no other file was
    // left in the folder.
    EXPECT_EQ(slurp(target), "old picture");
    EXPECT_EQ(names(), std::vector<std::string>{"big.png"});
    // The whole picture in memory still asks for the whole page.
    EXPECT_THROW(render_drawing(drawing, out_of_memory), DrawExportError);
    EXPECT_EQ(asked_height, 20000);
    // A page without rows has no image to paint, in strips as whole.
    EXPECT_EQ(export_error([&] { export_png(page(64, 0, {}), dir_ / "flat.png"); }),
              "Could not allocate an image of 64 by 0 pixels (0 bytes).");
    EXPECT_EQ(export_error([&] { render_drawing(page(64, 0, {})); }),
              "Could not allocate an image of 64 by 0 pixels (0 bytes).");
    EXPECT_EQ(names(), std::vector<std::string>{"big.png"});
}

TEST_F(DrawingExports, ATallPageIsWrittenThroughOneStripImage) {
    // Forty rectangles 120 rows apart; odd ones are red, and the 4800-row page ends in a 192-row
    // strip after 18 full strips of 256.
    std::vector<Shape> shapes;
    for (int i = 0; i < 40; ++i) {
        shapes.push_back(make("rectangle", 4, i * 120 + 10, 60, i * 120 + 100, i % 2 ? "#ff0000" : "#0000ff",
                              "#000000", 2));
    }
    const Drawing drawing = page(64, 4800, shapes);
    std::vector<QSize> asked;
    const ImageAllocator recording = [&](int width, int height) {
        asked.emplace_back(width, height);
        return QImage(width, height, QImage::Format_RGB32);
    };
    const fs::path target = export_png(drawing, dir_ / "tall.png", recording);
    // Only one strip image is allocated for the whole page, so that one image is used for every
    // strip.
    EXPECT_EQ(asked, std::vector<QSize>{QSize(64, 256)});
    const QImage decoded = QImage(QString::fromStdString(target.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(decoded.size(), QSize(64, 4800));
    // Rectangle 39 (odd, so red) spans rows 4690..4780, inside the last strip from 4608 to 4799;
    // rows 4675 and 4795 lie between or after the shapes.
    EXPECT_EQ(at(decoded, 30, 4750), 0xff0000u);  // the last shape, in the last, shorter strip
    EXPECT_EQ(at(decoded, 30, 4675), 0xfdfcf8u);
    EXPECT_EQ(at(decoded, 30, 4795), 0xfdfcf8u);
    // The file written in strips must match, byte for byte, the encoding of the page rendered
    // whole.
    EXPECT_TRUE(slurp(target) == encode_png(render_drawing(drawing)));
}

// Shapes over strip borders, text included: every strip height gives the
// whole page's pixels, antialiased edges at the borders too.
TEST_F(DrawingExports, StripsPaintThePixelsOfTheWholePage) {
    // Fractional coordinates, thick outlines, a flat ellipse, shapes far beyond the page and texts
    // cut by the top edge all cross strip borders at several heights.
    const Drawing drawing = page(
        211, 173,
        {
            make("rectangle", 10.5, 6.25, 190, 150.75, "#336699", "#993366", 7),
            make("ellipse", 30, 20.5, 180.5, 163, "#f2c94c", "#283044", 5),
            make("ellipse", 120, 40, 135, 140, "#d94f3d", "#1f9d55", 9),  // flat: stroked, not filled twice
            make("ellipse", -5000, -5000, 5000, 5000, "#ffffff", "#000000", 3),
            make("ellipse", 60, 100.5, 200, 125, "#ffffff", "#000000", 1),
            make("line", 0, 0, 211, 173, "", "#000000", 1),
            make("arrow", 200.3, 3.7, 7.1, 170.2, "", "#5f8dff", 6),
            make("line", -1e6, 64.5, 1e6, 63.5, "", "#d94f3d", 3),
            make("line", 100, -1e6, 101, 1e6, "", "#1f9d55", 2),
            make("rectangle", -1e6, 90, 1e6, 91.5, "#000000", "#6b4fbb", 1),
            make("text", 12, 55, 0, 0, "", "#000000", 1, "Strips\nacross\nborders Wg"),
            make("text", 150, -8, 0, 0, "", "#ff0000", 1, "cut\ntop"),
        });
    const QImage whole = render_drawing(drawing);
    // Strip heights: single rows, odd and power-of-two heights, one short of the 173-row page (a
    // 1-row last strip), exactly the page, and taller than the page.
    for (const int rows : {1, 7, 16, 64, 172, 173, 400}) {
        QImage assembled(whole.size(), QImage::Format_RGB32);
        // Magenta marks every row that no strip writes, so a gap would show up as differing
        // pixels.
        assembled.fill(Qt::magenta);
        int strips = 0;
        int next = 0;
        render_strips(drawing, rows, [&](const QImage& strip, int top) {
            EXPECT_EQ(top, next);
            EXPECT_EQ(strip.width(), whole.width());
            EXPECT_LE(strip.height(), rows);
            for (int y = 0; y < strip.height(); ++y) {
                // Copies each strip row's raw bytes into the assembled image at row top + y.
                std::copy_n(strip.constScanLine(y), strip.bytesPerLine(), assembled.scanLine(top + y));
            }
            next = top + strip.height();
            ++strips;
        });
        EXPECT_EQ(next, whole.height()) << rows;
        // Ceiling division: for 7 rows, (173 + 6) / 7 = 25 strips, 24 of 7 rows and a last one of
        // 5.
        EXPECT_EQ(strips, (whole.height() + rows - 1) / rows) << rows;
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) differing += assembled.pixel(x, y) != whole.pixel(x, y);
        }
        EXPECT_EQ(differing, 0) << rows << " rows a strip";
    }
    // The file of small strips holds the same pixels.
    const fs::path target = export_png(drawing, dir_ / "strips.png", {}, 7);
    EXPECT_TRUE(slurp(target) == encode_png(whole));
}

// Each strip lays out only the lines of a text that meet it, placed where
// QPainter::drawText places them in the whole text.
TEST_F(DrawingExports, StripsDrawTheLinesOfTextsAsTheWholeTextIsDrawn) {
    // Texts with trailing and empty lines, CRLF and a tab, several scripts, emoji, a combining
    // mark, Unicode line and paragraph separators, right-to-left runs, 300 leading blank lines,
    // and a byte that is not valid UTF-8.
    const std::vector<std::string> texts = {
        "one line",
        "Strips\nacross\n\nborders Wg\n",
        "\nleading break\r\nwith a tab\there\n\n\n",
        "mixed 😀 emoji\nΕλληνικά\n漢字 line\ne\u0301 combining\u2028separator\u2029paragraph",
        "שלום world\nright to left.\nמשפט",
        std::string(300, '\n') + "far down",
        "not \xff UTF-8\nsecond line",
    };
    for (const std::string& text : texts) {
        // The first text starts at y -20.5, so its top lines lie above the page; the second starts
        // inside it.
        const Drawing drawing = page(160, 150, {make("text", 7, -20.5, 0, 0, "", "#203040", 1, text),
                                                make("text", 90, 33, 0, 0, "", "#d94f3d", 1, text)});
        // The reference is painted straight with QPainter: the same background and hints, each
        // text in its outline colour in a zero-size box at x1,y1 with TextDontClip. The export
        // must match QPainter's own layout.
        QImage expected(160, 150, QImage::Format_RGB32);
        expected.fill(QColor("#fdfcf8"));
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            for (const Shape& shape : drawing.shapes) {
                painter.setPen(QColor(QString::fromStdString(shape.outline)));
                painter.drawText(QRectF(shape.x1, shape.y1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                                 QString::fromStdString(shape.text));
            }
        }
        // The whole-page render must equal the reference exactly, not within a tolerance.
        EXPECT_TRUE(render_drawing(drawing) == expected) << text;
        for (const int rows : {1, 5, 16}) {
            int differing = 0;
            // Each strip row y is compared with reference row top + y, so a line laid out again at
            // a strip border would differ.
            render_strips(drawing, rows, [&](const QImage& strip, int top) {
                for (int y = 0; y < strip.height(); ++y) {
                    for (int x = 0; x < strip.width(); ++x) differing += strip.pixel(x, y) != expected.pixel(x, top + y);
                }
            });
            EXPECT_EQ(differing, 0) << text << " / " << rows << " rows a strip";
        }
    }
}

TEST_F(DrawingExports, EachExportWritesOnlyItsOwnExtension) {
    const Drawing drawing = page(64, 64, {make("rectangle", 1, 1, 9, 9, "#ff0000", "#000000", 1)});
    const fs::path own = write("plan.kdraw", "{\"title\": \"mine\"}");
    // svg chooses export_svg over export_png; an empty expected message means the export succeeds.
    struct Case {
        bool svg;
        std::string name;
        std::string expected;
    };
    // Extensions are matched without regard to case: plan.SVG and plan.Png succeed, while plan.PNG
    // through the SVG export fails and the message names the extension in lower case. .odt gets
    // its own import-only message.
    const std::vector<Case> cases = {
        {true, "plan.kdraw", "Kestrova Draw cannot write .kdraw."},
        {false, "plan.kdraw", "Kestrova Draw cannot write .kdraw."},
        {true, "plan.PNG", "Kestrova Draw cannot write .png."},
        {false, "plan.svg", "Kestrova Draw cannot write .svg."},
        {true, "plan.txt", "Kestrova Draw cannot write .txt."},
        {false, "plan.odt",
         ".odt is import-only in Kestrova Draw. Choose a Kestrova-native or supported export format instead."},
        {true, "plan", "Kestrova Draw cannot write a file without an extension."},
        {true, "plan.SVG", ""},
        {false, "plan.Png", ""},
    };
    for (const Case& c : cases) {
        const fs::path target = dir_ / c.name;
        EXPECT_EQ(export_error([&] {
                      if (c.svg) export_svg(drawing, target);
                      else export_png(drawing, target);
                  }),
                  c.expected)
            << c.name;
    }
    // A link named like an export that leads to the drawing's own file.
    fs::create_symlink(own, dir_ / "link.svg");
    EXPECT_EQ(export_error([&] { export_svg(drawing, dir_ / "link.svg"); }), "Kestrova Draw cannot write .kdraw.");
    // The drawing's own file must be left as it was.
    EXPECT_EQ(slurp(own), "{\"title\": \"mine\"}");
    // The link is removed so names() below lists only real files.
    fs::remove(dir_ / "link.svg");
    EXPECT_EQ(slurp(dir_ / "plan.SVG"), to_svg(drawing));
    EXPECT_EQ(slurp(dir_ / "plan.Png"), encode_png(render_drawing(drawing)));
    // Only the two successful exports were added; no failed case left a file behind.
    EXPECT_EQ(names(), (std::vector<std::string>{"plan.Png", "plan.SVG", "plan.kdraw"}));
}

// Folders named like exports are refused by the save policy before anything is written.
TEST_F(DrawingExports, AFolderDestinationIsRefusedByThePolicy) {
    fs::create_directory(dir_ / "out.svg");
    fs::create_directory(dir_ / "out.png");
    const Drawing drawing = page(64, 64, {});
    EXPECT_EQ(export_error([&] { export_svg(drawing, dir_ / "out.svg"); }),
              "The selected destination is a folder, not a file.");
    EXPECT_EQ(export_error([&] { export_png(drawing, dir_ / "out.png"); }),
              "The selected destination is a folder, not a file.");
}

// Our SVG rendered by rsvg-convert and our PNG of the same drawing agree.
class RsvgPeer : public DrawingExports {
protected:
    // Writes our SVG for the drawing, converts it with rsvg-convert under a 60-second limit, and
    // loads the result as RGB32. Without the program it adds a non-fatal failure and returns a
    // null image, which the caller's ASSERT then stops on.
    QImage rsvg(const Drawing& drawing, const std::string& name) {
        const auto program = kestrova::platform::find_program("rsvg-convert");
        if (!program) {
            ADD_FAILURE() << "rsvg-convert (librsvg2-bin, scripts/setup) is needed";
            return {};
        }
        const fs::path svg = write(name + ".svg", to_svg(drawing));
        const fs::path png = dir_ / (name + ".png");
        const auto run = kestrova::platform::run_process(*program, {svg.string(), "-o", png.string()}, {},
                                                         std::chrono::seconds(60));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
    }
    // Share of pixels whose channels differ by more than 48 of 255.
    static double differing(const QImage& a, const QImage& b) {
        // Images of different sizes count as wholly different.
        if (a.size() != b.size()) return 1.0;
        long count = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                // A pixel's difference is its largest single-channel difference.
                const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q))});
                if (d > 48) ++count;
            }
        }
        // A fraction of all pixels; at 640 by 480 (307,200 pixels) the 0.001 limit below allows
        // about 307.
        return static_cast<double>(count) / (a.width() * a.height());
    }
};

TEST_F(RsvgPeer, RectanglesEllipsesLinesAndArrowsAgree) {
    std::vector<Shape> shapes;
    const char* colors[] = {"#d94f3d", "#2f6fdf", "#1f9d55", "#f2c94c", "#6b4fbb", "#283044", "#ffffff"};
    // A 6 by 6 grid of shapes, 95 apart across and 70 down, with small fractional offsets so edges
    // fall between pixels.
    for (int i = 0; i < 36; ++i) {
        const double x = 20 + (i % 6) * 95 + (i % 3) * 0.5;
        const double y = 20 + (i / 6) * 70 + (i % 4) * 0.25;
        // Widths cycle through 1 to 12: i 0 gives 1, i 1 gives 8, i 2 gives 1 + 14 % 12 = 3.
        const std::int64_t width = 1 + (i * 7) % 12;
        const char* fill = colors[i % 7];
        const char* outline = colors[(i + 3) % 7];
        // i % 4 picks the kind; rectangles and arrows get their corners in reverse order, and fill
        // and outline colours are offset by three in the table.
        switch (i % 4) {
            // Corners in either order, fractional coordinates and wide strokes.
            case 0: shapes.push_back(make("rectangle", x + 70, y + 50, x, y, fill, outline, width)); break;
            case 1: shapes.push_back(make("ellipse", x, y, x + 75.5, y + 45, fill, outline, width)); break;
            case 2: shapes.push_back(make("line", x, y + 50, x + 80, y, fill, outline, width)); break;
            default: shapes.push_back(make("arrow", x + 80, y + 10.5, x, y + 40, fill, outline, width)); break;
        }
    }
    // Overlaps and shapes running off the page.
    shapes.push_back(make("rectangle", -40, 380, 700, 470, "#5f8dff", "#f4f1ea", 6));
    shapes.push_back(make("ellipse", 500, -60, 700, 120, "#f4f1ea", "#283044", 9));
    shapes.push_back(make("line", -100, 0, 700, 480, "", "#000000", 3));
    // Thick outlines on flat ellipses, and one thicker than the ellipse.
    shapes.push_back(make("ellipse", 40, 300, 400, 330, "#f2c94c", "#283044", 16));
    shapes.push_back(make("ellipse", 450, 200, 470, 360, "#d94f3d", "#1f9d55", 24));
    // A 10 by 10 ellipse with a 30-wide outline, so the stroke is wider than the shape it
    // surrounds.
    shapes.push_back(make("ellipse", 500, 420, 510, 430, "#d94f3d", "#2f6fdf", 30));
    const Drawing drawing = page(640, 480, shapes);

    const QImage ours = render_drawing(drawing);
    const QImage theirs = rsvg(drawing, "mixed");
    ASSERT_FALSE(theirs.isNull());
    // Fewer than 0.1% of pixels may differ by more than 48 in any channel.
    EXPECT_LT(differing(ours, theirs), 0.001);

    // The measure sees a real fault: every shape a few pixels off.
    Drawing shifted = drawing;
    for (Shape& shape : shifted.shapes) {
        shape.x1 += 4;
        shape.x2 += 4;
    }
    EXPECT_GT(differing(render_drawing(shifted), theirs), 0.02);
}

}  // namespace
