#pragma once
// Reading a checked presentation package: its slides in order, each slide's
// top-level shapes (text frames with their text, pictures with their
// bytes) and the text of its notes. Contents of groups and tables, picture
// placeholders and linked pictures are not read.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/package.h"

namespace kestrova::ooxml {

struct PptxShape {
    // Shapes with a text frame (text boxes, placeholders, auto shapes).
    bool has_text_frame = false;
    // The frame's paragraphs joined by LF; a line break inside a paragraph
    // is LF too.
    std::string text;
    // A picture shape whose picture is embedded in the package.
    bool is_picture = false;
    std::string image_part;
};

struct PptxSlide {
    std::string part;
    std::vector<PptxShape> shapes;
    // The body placeholder's text of the slide's notes; absent when the
    // slide has none or they cannot be read.
    std::optional<std::string> notes;
};

class PptxReader {
public:
    // OOXMLReadError when the presentation part is not readable.
    explicit PptxReader(const PreparedOOXML& prepared);

    std::size_t slide_count() const { return slide_parts_.size(); }
    // OOXMLReadError for a slide part that cannot be read. A part listed
    // several times is read once.
    const PptxSlide& read_slide(std::size_t index) const;
    std::size_t parts_read() const { return package_.members_read(); }
    // The bytes of a picture named by a shape.
    std::string read_image(std::string_view part) const { return package_.read(part); }

private:
    std::optional<std::string> read_notes(const std::vector<Relationship>& relationships) const;

    OOXMLPackage package_;
    std::vector<std::string> slide_parts_;
    mutable std::map<std::string, PptxSlide, std::less<>> slides_read_;
};

}  // namespace kestrova::ooxml
