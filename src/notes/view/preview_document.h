#pragma once
// Fills the preview's document with the rendered lines in their named
// styles (headings, bullets, quotes, code).

#include <vector>

#include "notes/model/markdown_preview.h"

class QTextDocument;

namespace kestrova::notes {

void fill_preview(QTextDocument& document, const std::vector<PreviewLine>& lines);

// Brings a document filled from `shown` to `lines`. When the line count is
// the same (typing within a line) only the lines that differ are rewritten,
// so a keystroke lays out and repaints one block, not the whole note.
void update_preview(QTextDocument& document, const std::vector<PreviewLine>& shown,
                    const std::vector<PreviewLine>& lines);

}  // namespace kestrova::notes
