#pragma once
// The preview's Markdown: a line-based rendering of the suite's own rules
// (headings, bullets, quotes, fenced code, and bold and code markers removed
// from ordinary lines). A general Markdown renderer reads these differently.

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::notes {

enum class PreviewStyle { Plain, H1, H2, H3, Bullet, Quote, Code };

struct PreviewLine {
    std::string text;
    PreviewStyle style = PreviewStyle::Plain;
    bool operator==(const PreviewLine&) const = default;
};

// The shown lines of a note body (without the editor's final line break);
// fence lines are not shown.
std::vector<PreviewLine> render_markdown(std::string_view body);

// An ordinary line with each **bold** and `code` pair reduced to its text.
std::string strip_inline_markers(std::string_view line);

}  // namespace kestrova::notes
