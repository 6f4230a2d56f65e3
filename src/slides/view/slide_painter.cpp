/*
 * Draws slides with Qt for the editor's preview and for the presenter, and keeps a small cache of
 * decoded pictures for the preview. The preview lays a slide out in a 960×540 unit space:
 * preview_geometry finds the scale r that fits that space into the canvas less its margins and
 * centres it, and paint_preview multiplies every position and size by r. The presenter draws at
 * fixed pixel sizes instead. Pictures pass validate_embedded_image before they are decoded, and
 * PictureCache holds at most eight of them, dropping the one unused the longest.
 */
#include "slides/view/slide_painter.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <exception>

#include "slides/model/picture.h"
#include "slides/model/themes.h"
#include "ui/palette.h"

namespace kestrova::slides {

namespace {

constexpr int SLIDE_WIDTH = 960;
constexpr int SLIDE_HEIGHT = 540;
constexpr int LABEL_TITLE_LENGTH = 28;

QColor color_of(std::string_view hex) { return QColor(QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size()))); }

int floor_of(double value) { return static_cast<int>(std::floor(value)); }

QString text_of(const std::string& text) { return QString::fromStdString(text); }

// Text anchored at its top-left corner and wrapped at `wrap` pixels.
void draw_wrapped(QPainter& painter, int x, int y, int wrap, const QFont& font, const QColor& color, const QString& text) {
    if (text.isEmpty() || wrap <= 0) return;
    painter.setFont(font);
    painter.setPen(color);
    // The rectangle is 1<<20 pixels tall, so in practice only the width limits the text and any
    // number of wrapped lines is drawn.
    painter.drawText(QRect(x, y, wrap, 1 << 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

}  // namespace

PreviewGeometry preview_geometry(QSize canvas) {
    // Canvases smaller than 600×420 are treated as that size, so the slide keeps a usable scale
    // and then extends past the widget's edges.
    const int w = std::max(canvas.width(), 600);
    const int h = std::max(canvas.height(), 420);
    PreviewGeometry g;
    // The smaller of the two ratios fits the slide on both axes. For a 1040×610 canvas,
    // (1040-80)/960 = 1.0 and (610-70)/540 = 1.0, so r = 1, the slide is 960×540, x1 = 40 and y1 =
    // 35.
    g.r = std::min((w - 80) / double(SLIDE_WIDTH), (h - 70) / double(SLIDE_HEIGHT));
    g.width = floor_of(SLIDE_WIDTH * g.r);
    g.height = floor_of(SLIDE_HEIGHT * g.r);
    g.x1 = (w - g.width) / 2;
    g.y1 = (h - g.height) / 2;
    return g;
}

QImage PictureCache::fitted(const std::string& image_data, QSize box) {
    if (image_data.empty() || box.width() <= 0 || box.height() <= 0) return {};
    // The clock advances on every call that gets past the empty checks, and last_use records it
    // for least-recently-used eviction.
    ++clock_;
    Entry* entry = nullptr;
    for (Entry& e : entries_) {
        // A linear scan comparing the full stored text, with the size as a cheap first reject; at
        // most MAX_ENTRIES entries keep it short.
        if (e.image_data.size() == image_data.size() && e.image_data == image_data) {
            entry = &e;
            break;
        }
    }
    if (entry == nullptr) {
        // When the cache is full, the entry with the smallest last_use is dropped. The entry
        // pointer is taken only after push_back, so a reallocation cannot leave it dangling.
        if (entries_.size() >= MAX_ENTRIES) {
            entries_.erase(std::min_element(entries_.begin(), entries_.end(),
                                            [](const Entry& a, const Entry& b) { return a.last_use < b.last_use; }));
        }
        Entry fresh;
        fresh.image_data = image_data;
        ++decodes_;
        try {
            // A failed check or decode leaves picture null, yet the entry is still kept, so a bad
            // picture is not tried again on every redraw. decodes_ counts attempts, failures
            // included.
            const std::string png = validate_embedded_image(image_data);
            fresh.picture = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
        } catch (const std::exception&) {
            // A picture that cannot be shown is left out without a message.
        }
        entries_.push_back(std::move(fresh));
        entry = &entries_.back();
    }
    entry->last_use = clock_;
    if (entry->picture.isNull()) return {};
    // The fitted copy is rebuilt only when the box changes. A picture that already fits is used at
    // its own size, never enlarged.
    if (entry->box != box || entry->fitted.isNull()) {
        const QSize size = entry->picture.size();
        if (size.width() <= box.width() && size.height() <= box.height()) {
            entry->fitted = entry->picture;
        } else {
            entry->fitted = entry->picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        entry->box = box;
    }
    return entry->fitted;
}

QString slide_label(std::size_t index, const SlideModel& slide) {
    QString name = text_of(slide.title).trimmed();
    if (name.isEmpty()) name = QStringLiteral("Untitled Slide");
    // Cut by characters, not UTF-16 units, so no surrogate pair is split.
    const auto characters = name.toUcs4();
    // A 30-character title keeps its first 28 characters, so slide index 2 reads "3. " followed by
    // those 28.
    if (characters.size() > LABEL_TITLE_LENGTH) name = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), LABEL_TITLE_LENGTH);
    return QStringLiteral("%1. %2").arg(index + 1).arg(name);
}

void paint_preview(QPainter& painter, QSize canvas, const SlideModel& slide, PictureCache& pictures) {
    const Theme& theme = theme_for(slide.theme);
    const PreviewGeometry g = preview_geometry(canvas);
    const double r = g.r;
    // x2 and y2 are the slide's bottom-right corner. The ring and the picture are placed from it,
    // while the accent bar, title and body are placed from the top-left.
    const int x1 = g.x1, y1 = g.y1, x2 = g.x1 + g.width, y2 = g.y1 + g.height;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(color_of("#556070"), 1));
    painter.setBrush(color_of(theme.background));
    painter.drawRect(QRect(x1, y1, g.width, g.height));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_of(theme.accent));
    // The accent bar is at least 8 pixels wide, and the fonts below have minimum sizes of 16 and
    // 10, so tiny previews stay legible.
    painter.drawRect(QRect(x1, y1, std::max(8, floor_of(12 * r)), g.height));
    painter.setBrush(Qt::NoBrush);

    // The preview shows "Untitled Slide" for an empty title; the presenter draws nothing there,
    // because draw_wrapped skips empty text.
    const QString title = slide.title.empty() ? QStringLiteral("Untitled Slide") : text_of(slide.title);
    draw_wrapped(painter, x1 + floor_of(72 * r), y1 + floor_of(105 * r), floor_of(780 * r),
                 suite_font(std::max(16, floor_of(31 * r)), FontFace::Semibold), color_of(theme.title), title);
    draw_wrapped(painter, x1 + floor_of(75 * r), y1 + floor_of(210 * r), floor_of(770 * r),
                 suite_font(std::max(10, floor_of(18 * r))), color_of(theme.body), text_of(slide.body));

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(color_of(theme.accent), std::max(2, floor_of(3 * r))));
    painter.drawEllipse(QRect(QPoint(x2 - floor_of(150 * r), y2 - floor_of(120 * r)),
                              QPoint(x2 - floor_of(50 * r), y2 - floor_of(20 * r))));

    // The picture box is 300×170 slide units. At r = 1 the picture's bottom-right corner sits 190
    // pixels left of and 125 above the slide's bottom-right corner.
    const QImage picture = pictures.fitted(slide.image_data, QSize(floor_of(300 * r), floor_of(170 * r)));
    if (!picture.isNull()) {
        const QPoint bottom_right(x2 - floor_of(190 * r), y2 - floor_of(125 * r));
        painter.drawImage(bottom_right - QPoint(picture.width(), picture.height()), picture);
    }
}

void paint_presenter(QPainter& painter, QSize canvas, const SlideModel& slide, std::size_t index, std::size_t count) {
    const Theme& theme = theme_for(slide.theme);
    // Canvases below 800×450 are treated as that size; positions and font sizes here are fixed
    // pixels and are not scaled.
    const int w = std::max(canvas.width(), 800);
    const int h = std::max(canvas.height(), 450);
    // The theme background is inset 35 pixels on every side, leaving a border of whatever the
    // canvas was filled with.
    painter.fillRect(QRect(QPoint(35, 35), QPoint(w - 35 - 1, h - 35 - 1)), color_of(theme.background));
    draw_wrapped(painter, 105, 125, w - 210, suite_font(34, FontFace::Semibold), color_of(theme.title), text_of(slide.title));
    draw_wrapped(painter, 110, 255, w - 220, suite_font(22), color_of(theme.body), text_of(slide.body));
    painter.setFont(suite_font(12));
    painter.setPen(color_of(theme.accent));
    // The counter is aligned to the bottom-right of a rectangle that ends 55 pixels from the right
    // and 50 from the bottom; index 0 of 3 reads "1 / 3".
    painter.drawText(QRect(0, 0, w - 55, h - 50), Qt::AlignRight | Qt::AlignBottom,
                     QStringLiteral("%1 / %2").arg(index + 1).arg(count));
}

}  // namespace kestrova::slides
