#pragma once
// Unsaved marks (spelling errors, search hits) drawn over the text by a
// highlighter: they touch neither the undo history nor the changed flag,
// and each mark keeps its tag's priority against the saved tags under it.

#include <QSyntaxHighlighter>

#include <map>
#include <utility>
#include <vector>

#include "writer/model/tag_table.h"

namespace kestrova::writer {

class MarkOverlay : public QSyntaxHighlighter {
public:
    // Follows the document's edits from before the highlighter sees them,
    // so marks are already moved when a line is redrawn.
    MarkOverlay(QTextDocument* document, const TagTable& table);

    // Replaces the stretches (offsets, end excluded) of one mark tag.
    void set_marks(TagId tag, std::vector<std::pair<int, int>> stretches);
    void clear_marks(TagId tag);
    void clear_all();
    const std::vector<std::pair<int, int>>& marks(TagId tag) const;

protected:
    void highlightBlock(const QString& text) override;

private:
    void follow_edit(int position, int removed, int added);

    const TagTable& table_;
    // Per tag, stretches sorted by start and not overlapping.
    std::map<TagId, std::vector<std::pair<int, int>>> marks_;
};

}  // namespace kestrova::writer
