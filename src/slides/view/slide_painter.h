#pragma once
// One painter for a slide, in the editor's preview and in the presenter, so
// both always draw a slide the same way.

#include <QImage>
#include <QSize>
#include <QString>

#include <cstddef>
#include <string>
#include <vector>

#include "slides/model/deck_model.h"

class QPainter;

namespace kestrova::slides {

// Where the preview puts the slide on a canvas of the given size.
struct PreviewGeometry {
    double r = 1.0;  // pixels per slide unit
    int x1 = 0;
    int y1 = 0;
    int width = 0;
    int height = 0;
};
PreviewGeometry preview_geometry(QSize canvas);

// Decoded, checked and shrunk pictures, kept per stored picture and box
// size: a keystroke redraws the preview without decoding the picture again.
class PictureCache {
public:
    static constexpr std::size_t MAX_ENTRIES = 8;
    // The picture shrunk (never enlarged) into the box keeping its aspect
    // ratio; a null image when it cannot be decoded or fails the check.
    QImage fitted(const std::string& image_data, QSize box);
    std::size_t decodes() const { return decodes_; }

private:
    struct Entry {
        std::string image_data;
        QImage picture;  // null: the picture failed
        QSize box;
        QImage fitted;
        std::size_t last_use = 0;
    };
    std::vector<Entry> entries_;
    std::size_t clock_ = 0;
    std::size_t decodes_ = 0;
};

// The label of a slide in the list: "{n}. {title}" with the trimmed title
// (or "Untitled Slide") cut to 28 characters.
QString slide_label(std::size_t index, const SlideModel& slide);

// The editor's preview of a slide on a canvas of the given size.
void paint_preview(QPainter& painter, QSize canvas, const SlideModel& slide, PictureCache& pictures);
// The presenter's frame: slide `index` (from 0) of `count`.
void paint_presenter(QPainter& painter, QSize canvas, const SlideModel& slide, std::size_t index, std::size_t count);

}  // namespace kestrova::slides
