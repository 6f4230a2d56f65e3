/*
 * Maps the tag layer onto a QTextDocument, where each character's tags ride in its character
 * format as a property that TagTable reads back. tag_runs walks blocks and fragments into merged
 * runs of equal tags, counting line breaks as characters. change_tags, restyle and collect_ranges
 * all start from those runs, and tags_at answers for a single position. Formats carrying tags are
 * built by TagTable::char_format, which stores the tag set alongside the look. change_tags and
 * restyle end with refresh_blocks, so each line's paragraph look follows its first character.
 * load_into goes the other way and rebuilds the whole content from a KestrovaDocument.
 */
#include "writer/model/tag_document.h"

#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <map>
#include <climits>
#include <set>

#include "writer/model/tag_names.h"

namespace kestrova::writer {

namespace {

// The tags of the line break that ends `block`: Qt keeps a break's format
// as the character format of the block after it.
TagSet break_tags(const QTextBlock& block) {
    // Only a block that has a following block ends in a break belonging to the text; the last
    // block's separator lies past text_length, so it gets no tags.
    const QTextBlock next = block.next();
    return next.isValid() ? TagTable::tags_of(next.charFormat()) : TagSet();
}

// Runs (0,3,A) followed by a push of (3,2,A) leave one run (0,5,A); a zero or negative length is
// dropped, so callers may push clipped pieces unchecked.
void push_run(std::vector<TagRun>& runs, int position, int length, TagSet tags) {
    if (length <= 0) return;
    if (!runs.empty()) {
        TagRun& last = runs.back();
        if (last.position + last.length == position && last.tags == tags) {
            last.length += length;
            return;
        }
    }
    runs.push_back({position, length, std::move(tags)});
}

// The anchor is at from and the position at to, which is the selection shape setCharFormat applies
// over.
void select(QTextCursor& cursor, int from, int to) {
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
}

}  // namespace

int text_length(const QTextDocument& document) {
    // characterCount includes the final paragraph separator Qt always keeps, so an empty document
    // has length 0 and "ab" has length 2.
    return document.characterCount() - 1;
}

std::vector<TagRun> tag_runs(const QTextDocument& document, int from, int to) {
    std::vector<TagRun> runs;
    // A to past the end is clamped, and a from at or past it gives no runs, so whole-document or
    // stale ranges may be passed.
    to = std::min(to, text_length(document));
    if (from >= to) return runs;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Each fragment is clipped to [from, to); fragments hold no block separator, which is
            // pushed separately below.
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start < end) push_run(runs, start, end - start, TagTable::tags_of(fragment.charFormat()));
        }
        // The block's last position is its separator: for "ab\ncd" the first block spans 0..2, and
        // its break at 2 takes the tags of the block after it.
        const int line_break = block.position() + block.length() - 1;
        if (line_break >= from && line_break < to && block.next().isValid())
            push_run(runs, line_break, 1, break_tags(block));
    }
    return runs;
}

TagSet tags_at(const QTextDocument& document, int position) {
    // Positions outside the text, text_length itself included, give the empty set.
    if (position < 0 || position >= text_length(document)) return {};
    const QTextBlock block = document.findBlock(position);
    // An empty line's only position is such a break, so its tags come from the next block.
    if (position == block.position() + block.length() - 1) return break_tags(block);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (position >= fragment.position() && position < fragment.position() + fragment.length())
            return TagTable::tags_of(fragment.charFormat());
    }
    return {};
}

QString document_text(const QTextDocument& document) {
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void refresh_blocks(QTextDocument& document, const TagTable& table, int from, int to) {
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // to is inclusive here, so a block that starts exactly at to is refreshed as well.
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        // The look comes from the first character only; on an empty line that is its break.
        const QTextBlockFormat format = table.block_format(tags_at(document, block.position()));
        // Blocks whose format already matches are skipped, so no needless edit enters the undo
        // step.
        if (block.blockFormat() == format) continue;
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
}

void change_tags(QTextDocument& document, const TagTable& table, int from, int to,
                 const std::function<TagSet(const TagSet&)>& change) {
    // Runs are collected before any edit; setting formats moves no text, so their positions stay
    // valid throughout the loop.
    const std::vector<TagRun> runs = tag_runs(document, from, to);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const TagRun& run : runs) {
        TagSet tags = change(run.tags);
        if (tags == run.tags) continue;
        select(cursor, run.position, run.position + run.length);
        // A run can be a lone line break, and formatting it changes the format Qt keeps for that
        // break, which is what break_tags reads.
        cursor.setCharFormat(table.char_format(tags));
    }
    // The block refresh runs before endEditBlock, so paragraph changes join the character changes
    // in the same undo step.
    refresh_blocks(document, table, from, to);
    cursor.endEditBlock();
}

void restyle(QTextDocument& document, const TagTable& table, TagId id) {
    // Each run bearing id is repainted with the format of its whole tag set, because id's look
    // combines with the others by priority; char_format rebuilds that format once configure has
    // emptied the cache.
    const std::vector<TagRun> runs = tag_runs(document, 0, text_length(document));
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const TagRun& run : runs) {
        if (!tagset::contains(run.tags, id)) continue;
        select(cursor, run.position, run.position + run.length);
        cursor.setCharFormat(table.char_format(run.tags));
    }
    // Every line's paragraph look is refreshed too, since the changed look may set spacing,
    // margins or alignment.
    refresh_blocks(document, table, 0, text_length(document));
    cursor.endEditBlock();
}

std::vector<TagRange> collect_ranges(const QTextDocument& document, const TagTable& table) {
    const QString text = document_text(document);
    const LineIndex lines(text);
    std::map<TagId, std::vector<std::pair<int, int>>> stretches;
    for (const TagRun& run : tag_runs(document, 0, text_length(document))) {
        for (TagId id : tagset::ids(run.tags)) {
            // Ids outside the table and names outside the saved families are dropped, so
            // spell_error runs are left out of the ranges.
            if (id >= table.size() || !is_saved_tag(table.name(id))) continue;
            auto& list = stretches[id];
            // Runs come in text order, so a stretch that touches the last one continues it.
            if (!list.empty() && list.back().second == run.position)
                list.back().second = run.position + run.length;
            else
                list.emplace_back(run.position, run.position + run.length);
        }
    }
    std::vector<TagRange> ranges;
    // The map yields ids in ascending order, which is the order resolve merges in. For runs
    // (0,3,{bold}) and (3,2,{bold,italic}), this gives bold 0..5 and italic 3..5.
    for (const auto& [id, list] : stretches) {
        const std::string name = table.name(id).toStdString();
        for (const auto& [start, end] : list)
            ranges.push_back({name, format_position(start, lines), format_position(end, lines), {}});
    }
    return ranges;
}

std::vector<std::optional<std::pair<int, int>>> load_into(QTextDocument& document, TagTable& table,
                                                          const KestrovaDocument& source) {
    // Range positions are resolved against the lines of the original text, then mapped through the
    // normalisation onto offsets of the text actually inserted.
    const QString original = QString::fromStdString(source.text);
    const LineIndex original_lines(original);
    const NormalisedText normalised(original);

    // Each name gets its look once, in the order of its first range.
    QHash<QString, TagId> defined;
    std::vector<std::optional<std::pair<int, int>>> applied(source.tags.size());
    std::vector<std::pair<int, TagId>> starts;
    std::vector<std::pair<int, TagId>> ends;
    for (std::size_t i = 0; i < source.tags.size(); ++i) {
        const TagRange& range = source.tags[i];
        const QString name = QString::fromStdString(range.tag);
        auto it = defined.constFind(name);
        // A name's look is set only at its first range, and the name gets a TagId even when every
        // one of its ranges is skipped later.
        if (it == defined.constEnd()) {
            const auto look = look_from_name(name);
            // configure merges into the existing look, so built-in names (for which look_from_name
            // gives nothing) keep theirs, and a parsed look only fills the fields it sets.
            if (look) table.configure(name, *look);
            it = defined.insert(name, table.ensure(name));
        }
        const auto start = resolve_position(range.start, original_lines);
        const auto end = resolve_position(range.end, original_lines);
        // An unresolvable position leaves applied[i] empty and adds no start or end.
        if (!start || !end) continue;
        const int from = normalised.map(*start);
        const int to = normalised.map(*end);
        // Ranges that are empty or reversed after mapping are skipped in the same way.
        if (to <= from) continue;
        applied[i] = std::make_pair(from, to);
        starts.emplace_back(from, *it);
        ends.emplace_back(to, *it);
    }

    // Disabling undo empties the undo stack and keeps this rebuild out of history until undo is
    // enabled again.
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // Removed rather than cleared: other cursors (a view's caret) keep
    // their place and options.
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // Nothing of the old text's tags may reach text typed into the new one.
    cursor.setBlockCharFormat(QTextCharFormat());
    // Each line end in the inserted text starts a block with the cursor's current block format, so
    // every line begins with this base look.
    cursor.setBlockFormat(table.block_format({}));
    cursor.setCharFormat(QTextCharFormat());
    cursor.insertText(normalised.text());

    // One sweep over the starts and ends gives the runs of equal tags; each
    // run is drawn once.
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end());
    // count holds how many open ranges each id has, so overlapping or duplicate ranges of one name
    // keep it active until the last one ends; active holds the ids with a non-zero count.
    std::vector<int> count(table.size(), 0);
    std::set<TagId> active;
    std::size_t s = 0, e = 0;
    int previous = 0;
    const int length = text_length(document);
    // For bold [0,5) and italic [3,8), the stops are 0, 3, 5 and 8: {bold} is drawn over [0,3),
    // {bold,italic} over [3,5), and {italic} over [5,8).
    while (s < starts.size() || e < ends.size()) {
        const int at = std::min(s < starts.size() ? starts[s].first : INT_MAX,
                                e < ends.size() ? ends[e].first : INT_MAX);
        // The stretch since the previous stop is drawn with the tags open over it, before this
        // stop's ends and starts change them.
        if (!active.empty() && at > previous) {
            // Both ends are clamped to the text length, so a range reaching past the end draws
            // only up to it.
            cursor.setPosition(std::min(previous, length));
            cursor.setPosition(std::min(at, length), QTextCursor::KeepAnchor);
            cursor.setCharFormat(table.char_format(tagset::from_ids({active.begin(), active.end()})));
        }
        previous = at;
        for (; e < ends.size() && ends[e].first == at; ++e) {
            if (--count[ends[e].second] == 0) active.erase(ends[e].second);
        }
        for (; s < starts.size() && starts[s].first == at; ++s) {
            if (count[starts[s].second]++ == 0) active.insert(starts[s].second);
        }
    }
    // Lines are visited only when some range was applied, and a line's format is set only when its
    // first character bears tags that resolve to something other than the base every line already
    // has.
    if (!starts.empty()) {
        const QTextBlockFormat base = table.block_format({});
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const TagSet tags = tags_at(document, block.position());
            if (tags.isEmpty()) continue;
            const QTextBlockFormat format = table.block_format(tags);
            if (format == base) continue;
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
    }
    cursor.endEditBlock();
    document.setUndoRedoEnabled(true);
    // The freshly loaded content counts as unmodified.
    document.setModified(false);
    return applied;
}

}  // namespace kestrova::writer
