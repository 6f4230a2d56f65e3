#pragma once
// The Writer's PDF export: the text as flowing paragraphs on US Letter pages,
// with the document's title and the suite's author in the PDF's metadata.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "document_formats/document_formats.h"
#include "pdf_export/errors.h"

namespace kestrova::pdf {

inline constexpr std::string_view PDF_AUTHOR = "Quorvin Works";

// Page geometry and the body-text style, in points.
inline constexpr double PAGE_WIDTH = 612;
inline constexpr double PAGE_HEIGHT = 792;
inline constexpr double PAGE_MARGIN = 72;
inline constexpr double BODY_FONT_SIZE = 10;
inline constexpr double BODY_LEADING = 12;
inline constexpr double BODY_SPACE_BEFORE = 6;
inline constexpr double PARAGRAPH_SPACER = 8;

// Makes a QGuiApplication on the offscreen platform when the process has no
// application yet (command-line tools); a running GUI's is used as it is.
void ensure_gui_application();

// How the text meets Qt's layout: a paragraph's lines (at its LFs) go to one
// layout `lines_per_layout` at a time (0: the whole paragraph), which bounds
// the layout's memory. The pages do not depend on it. `largest_layout`, when
// given, receives the most characters one layout held.
struct LayoutBatching {
    std::size_t lines_per_layout = 256;
    std::size_t* largest_layout = nullptr;
};

// The PDF's bytes: paragraphs split at every blank line ("\n\n"), remaining
// LFs as line breaks, each paragraph followed by an 8-point spacer; title
// metadata from the document, author "Quorvin Works".
std::string render_pdf(const KestrovaDocument& document, const LayoutBatching& batching = {});

// Renders first, then writes atomically: a failure leaves `path` as it was.
void save_pdf(const KestrovaDocument& document, const std::filesystem::path& path);

// Adds /Author to the Info dictionary of a complete PDF by appending an
// incremental update (a new revision of the Info object, an xref section and
// a trailer pointing back to the previous one).
std::string add_pdf_author(std::string pdf, std::string_view author);

}  // namespace kestrova::pdf
