/*
 * Paints the ruler once into a fixed-size pixmap when the widget is built, and each paint event
 * copies that pixmap to the top-left corner. Inch marks with numbers, quarter marks and two indent
 * triangles all sit at fixed pixel positions.
 */
#include "writer/view/writer_ruler.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "ui/palette.h"

namespace kestrova::writer {

namespace {

const QColor BACKGROUND(0xe8, 0xe4, 0xd9);
const QColor INCH_MARK(0x70, 0x6b, 0x62);
const QColor INCH_NUMBER(0x59, 0x55, 0x4f);
const QColor QUARTER_MARK(0x8c, 0x87, 0x7e);
const QColor INDENT_MARK(0x38, 0x5b, 0x91);

}  // namespace

WriterRuler::WriterRuler(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WriterRuler"));
    setAccessibleName(QStringLiteral("Ruler"));
    setFixedHeight(HEIGHT);
    // The Ignored horizontal policy lets the layout give the ruler any width, narrower or wider
    // than the drawing.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The only drawing; paintEvent just copies this pixmap.
    drawing_ = draw_ruler();
}

QPixmap WriterRuler::draw_ruler() const {
    QPixmap pixmap(DRAWN_WIDTH, HEIGHT);
    pixmap.fill(BACKGROUND);
    QPainter painter(&pixmap);
    painter.setFont(suite_font(7));
    for (int inch = 0; inch <= LAST_INCH; ++inch) {
        // Inch 0 sits at x 38 and each inch adds 70, so inch 18 lands at 38 + 18 × 70 = 1298,
        // inside the 1340-pixel pixmap.
        const int x = FIRST_INCH_X + inch * INCH;
        painter.setPen(INCH_MARK);
        painter.drawLine(x, 8, x, 27);
        // Inch 0 gets a mark but no number.
        if (inch >= 1) {
            painter.setPen(INCH_NUMBER);
            // The number's top-left corner at (x + 4, 3).
            painter.drawText(QRect(x + 4, 3, INCH, HEIGHT - 3), Qt::AlignLeft | Qt::AlignTop, QString::number(inch));
        }
        // The last inch gets no quarter marks, so nothing is drawn past x 1298.
        if (inch == LAST_INCH) break;
        painter.setPen(QUARTER_MARK);
        for (int quarter = 1; quarter <= 3; ++quarter) {
            // 17.5-pixel steps; the half inch is longer.
            const double qx = x + quarter * 17.5;
            // Quarter marks rise from the bottom edge: length 6 spans y 22 to 27, and the half
            // inch's length 9 spans y 19 to 27.
            const int length = quarter == 2 ? 9 : 6;
            painter.drawLine(QPointF(qx, 28 - length), QPointF(qx, 27));
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(INDENT_MARK);
    // One triangle points up to y 4 from a base at y 12, centred on x 110; the other points down
    // to y 24 from a base at y 16, centred on x 800.
    painter.drawPolygon(QPolygonF({QPointF(110, 4), QPointF(104, 12), QPointF(116, 12)}));
    painter.drawPolygon(QPolygonF({QPointF(800, 24), QPointF(794, 16), QPointF(806, 16)}));
    return pixmap;
}

void WriterRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With the opaque-paint attribute set, Qt does not clear the widget first, so the whole rect
    // is filled; any width past DRAWN_WIDTH shows only background.
    painter.fillRect(rect(), BACKGROUND);
    painter.drawPixmap(0, 0, drawing_);
}

}  // namespace kestrova::writer
