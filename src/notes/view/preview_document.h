#pragma once
// Fills the preview's document with the rendered lines in their named
// styles (headings, bullets, quotes, code).

#include <vector>

#include "notes/model/markdown_preview.h"

class QTextDocument;

namespace kestrova::notes {

void fill_preview(QTextDocument& document, const std::vector<PreviewLine>& lines);

}  // namespace kestrova::notes
