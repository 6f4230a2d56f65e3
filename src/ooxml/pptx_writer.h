#pragma once
// Writing presentations from our own minimal template (content types,
// presentation, one slide master with one blank layout, theme, notes
// master): slides with a solid background, text boxes, one picture and
// notes. Every text goes through the shared XML text gate.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::ooxml {

inline constexpr std::int64_t EMU_PER_INCH = 914400;

// Inches to EMU the way layout tools count them: the fraction dropped.
constexpr std::int64_t inches(double value) { return static_cast<std::int64_t>(value * EMU_PER_INCH); }

struct PptxBox {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t cx = 0;
    std::int64_t cy = 0;
};

// A text box whose first (only) paragraph holds `text`; LF, CR LF and CR
// inside it are line breaks of that paragraph.
struct PptxTextBox {
    PptxBox box;
    std::string text;
    int size_pt = 18;
    bool bold = false;
    std::string colour = "000000";  // RRGGBB
};

struct PptxPicture {
    PptxBox box;
    std::string png;  // the PNG bytes
};

struct PptxSlideContent {
    std::string background = "FFFFFF";  // RRGGBB
    std::vector<PptxTextBox> text_boxes;
    std::optional<PptxPicture> picture;
    // One paragraph per line; empty means the slide has no notes.
    std::string notes;
};

class PptxWriter {
public:
    // The template's only layout, a blank one: it stands for the seventh
    // layout ("Blank") of common default templates.
    static constexpr int BLANK_LAYOUT = 1;

    void set_slide_size(std::int64_t cx, std::int64_t cy) {
        slide_cx_ = cx;
        slide_cy_ = cy;
    }
    void add_slide(PptxSlideContent slide) { slides_.push_back(std::move(slide)); }
    std::size_t slide_count() const { return slides_.size(); }

    // The finished package. OOXMLWriteError when it would be refused by our
    // own preflight (a part or the whole beyond its limits).
    std::string save() const;

private:
    std::int64_t slide_cx_ = inches(10);
    std::int64_t slide_cy_ = inches(7.5);
    std::vector<PptxSlideContent> slides_;
};

}  // namespace kestrova::ooxml
