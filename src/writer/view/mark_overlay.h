#pragma once
// Unsaved marks (spelling errors, search hits) drawn over the text as extra
// layout formats of the lines they touch: they touch neither the undo
// history nor the changed flag, and each mark keeps its tag's priority
// against the saved tags under it. Only the lines whose marks change are
// redrawn, so tens of thousands of marks cost nothing per keystroke.

#include <QObject>

#include <map>
#include <utility>
#include <vector>

#include "writer/model/tag_table.h"

class QTextBlock;
class QTextDocument;

namespace kestrova::writer {

class MarkOverlay : public QObject {
public:
    // Follows the document's edits: marks after an edit move with the
    // text, marks the edit touched go (the next check finds them again).
    MarkOverlay(QTextDocument* document, const TagTable& table, QObject* parent = nullptr);

    // Replaces the stretches (offsets, end excluded) of one mark tag.
    void set_marks(TagId tag, std::vector<std::pair<int, int>> stretches);
    // Replaces only the tag's stretches that reach into [from, to) with
    // these (which lie inside it); lines whose marks stay as they were are
    // not redrawn. A check of a few edited lines costs a few lines.
    void replace_marks(TagId tag, int from, int to, std::vector<std::pair<int, int>> stretches);
    void clear_marks(TagId tag);
    // Forgets every mark without redrawing (the text is being replaced).
    void forget_all();
    const std::vector<std::pair<int, int>>& marks(TagId tag) const;

private:
    // Sorted by start, empty and overlapping stretches merged away.
    static std::vector<std::pair<int, int>> cleaned(std::vector<std::pair<int, int>> stretches);
    void follow_edit(int position, int removed, int added);
    // Redraws each line that holds part of one of these stretches
    // (offsets, both ends included).
    void redraw_lines_at(std::vector<std::pair<int, int>> stretches);
    // Gives the line's layout its marks; true when they changed.
    bool redraw(const QTextBlock& block);

    QTextDocument* document_;
    const TagTable& table_;
    // Per tag, stretches sorted by start and not overlapping.
    std::map<TagId, std::vector<std::pair<int, int>>> marks_;
};

}  // namespace kestrova::writer
