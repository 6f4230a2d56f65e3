#pragma once
// The tag layer applied to a QTextDocument: reading the tags of stretches,
// changing them (each change redraws the look it resolves to), and the
// document's text and ranges in and out of a KestrovaDocument.

#include <QString>
#include <QTextDocument>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "document_formats/document_formats.h"
#include "writer/model/tag_table.h"
#include "writer/model/text_model.h"

namespace kestrova::writer {

// A stretch of characters that bear the same tags. Line breaks are
// characters too: the break ending a line is at the line's end.
struct TagRun {
    int position = 0;
    int length = 0;
    TagSet tags;
};

// Runs of equal tags over [from, to), in text order, neighbours with equal
// tags merged.
std::vector<TagRun> tag_runs(const QTextDocument& document, int from, int to);
// The tags of the character at `position` (a line break included); none
// at the end of the text.
TagSet tags_at(const QTextDocument& document, int position);

// The document text: the characters as stored (no-break spaces and U+2028
// kept), paragraph separators as LF, without the final one Qt keeps.
QString document_text(const QTextDocument& document);
// Number of characters in the text (its positions run 0..text_length).
int text_length(const QTextDocument& document);

// Replaces the tags of every character in [from, to) by change(old tags),
// redrawing the characters whose tags changed and the lines whose first
// character is among them. One undo step.
void change_tags(QTextDocument& document, const TagTable& table, int from, int to,
                 const std::function<TagSet(const TagSet&)>& change);
// Redraws every stretch bearing `id` after its look changed.
void restyle(QTextDocument& document, const TagTable& table, TagId id);
// Gives each line in [from, to] the paragraph look of its first character.
void refresh_blocks(QTextDocument& document, const TagTable& table, int from, int to);

// The saved ranges of the document: for each saved tag in priority order,
// its stretches in text order, touching or overlapping ones as one.
std::vector<TagRange> collect_ranges(const QTextDocument& document, const TagTable& table);

// Replaces the content with the document's text (line ends normalised, the
// ranges re-mapped with them) and applies its ranges in one step: each
// name gets its look from its name once, unreadable ranges are skipped.
// Clears the undo history. For each range of the document, the offsets it
// was applied over, or nothing when it was skipped or empty.
std::vector<std::optional<std::pair<int, int>>> load_into(QTextDocument& document, TagTable& table,
                                                          const KestrovaDocument& source);

}  // namespace kestrova::writer
