// What the canvas shows of the page matches the PNG export of the same
// drawing (text left out), apart from anti-aliasing at the edges.

#include <cmath>
#include <cstdlib>

#include "draw/model/png_export.h"
#include "draw_fixture.h"

namespace kestrova::draw::test {
namespace {

TEST_F(DrawViewTest, TheCanvasShowsThePageAsThePngExportPaintsIt) {
    Drawing drawing;
    drawing.width = 500;
    drawing.height = 360;
    drawing.background = "#fdfcf8";
    drawing.shapes = {
        make_shape("r1", "rectangle", 20, 20, 200, 140),
        make_shape("e1", "ellipse", 150, 80, 320, 260, "#d94f3d", "#283044", 4),
        make_shape("r2", "rectangle", 480, 340, 300, 200, "#1f9d55", "#f2c94c", 6),
        make_shape("e2", "ellipse", 40, 200, 120, 330, "#f2c94c", "#5f8dff", 1),
        make_shape("r3", "rectangle", 350, 30, 470, 120, "#283044", "#d94f3d", 3),
        make_shape("e3", "ellipse", 380, 60, 440, 100, "#ffffff", "#1f9d55", 2),
    };
    open_fixture(drawing);
    QCoreApplication::processEvents();
    const QImage canvas = frame_->canvas()->viewport()->grab(QRect(60, 60, 500, 360)).toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QImage exported = render_drawing(drawing);
    ASSERT_EQ(canvas.size(), exported.size());

    int compared = 0;
    int differing = 0;
    for (int y = 1; y < canvas.height() - 1; ++y) {
        for (int x = 1; x < canvas.width() - 1; ++x) {
            const QRgb a = canvas.pixel(x, y);
            const QRgb b = exported.pixel(x, y);
            const int delta = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
            ++compared;
            if (delta > 48) ++differing;
        }
    }
    EXPECT_LE(differing, compared / 100) << differing << " of " << compared << " pixels differ";
    // The page outline is on the page's first row and column.
    EXPECT_EQ(canvas.pixelColor(0, 180), QColor(QStringLiteral("#6d7480")));
    EXPECT_EQ(canvas.pixelColor(250, 0), QColor(QStringLiteral("#6d7480")));
    // And the canvas around the page is the canvas colour.
    const QImage around = frame_->canvas()->viewport()->grab(QRect(0, 0, 40, 40)).toImage();
    EXPECT_EQ(around.pixelColor(10, 10), QColor(QStringLiteral("#2a3140")));
}

}  // namespace
}  // namespace kestrova::draw::test
