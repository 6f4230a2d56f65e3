/*
 * Keeps, per mark tag, sorted non-overlapping stretches and draws them as QTextLayout format
 * ranges of the blocks they cover, so they never enter the document's own formats. set_marks and
 * replace_marks clean the new stretches, gather the lines that old or new stretches cover, and
 * pass them to redraw_lines_at, which rebuilds each block's ranges once through redraw and then
 * asks the document to relayout the changed spans. follow_edit, connected to contentsChange in the
 * constructor, shifts or drops stretches after each edit and redraws the edited lines. Each
 * range's look comes from TagTable::overlay_format for the mark and the saved tags under it.
 */
#include "writer/view/mark_overlay.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <iterator>

namespace kestrova::writer {

MarkOverlay::MarkOverlay(QTextDocument* document, const TagTable& table, QObject* parent)
    : QObject(parent), document_(document), table_(table) {
    QObject::connect(document, &QTextDocument::contentsChange, this,
                     [this](int position, int removed, int added) { follow_edit(position, removed, added); });
}

namespace {

// End-exclusive stretches become inclusive ranges for redraw_lines_at: [5, 9) becomes [5, 8], and
// an empty [5, 5) still gives [5, 5] so its line is redrawn.
void add_lines(std::vector<std::pair<int, int>>& touched, const std::vector<std::pair<int, int>>& stretches) {
    for (const auto& [start, end] : stretches) touched.emplace_back(start, std::max(start, end - 1));
}

}  // namespace

// After sorting, a stretch that starts at or before the last kept end joins it, so touching
// stretches merge too: [0,3), [3,5), [4,8) become [0,8); empty or reversed ones are dropped.
std::vector<std::pair<int, int>> MarkOverlay::cleaned(std::vector<std::pair<int, int>> stretches) {
    std::sort(stretches.begin(), stretches.end());
    std::vector<std::pair<int, int>> clean;
    clean.reserve(stretches.size());
    for (const auto& [start, end] : stretches) {
        if (end <= start) continue;
        if (!clean.empty() && start <= clean.back().second) {
            clean.back().second = std::max(clean.back().second, end);
        } else {
            clean.emplace_back(start, end);
        }
    }
    return clean;
}

void MarkOverlay::set_marks(TagId tag, std::vector<std::pair<int, int>> stretches) {
    auto clean = cleaned(std::move(stretches));
    std::vector<std::pair<int, int>> touched;
    // The old stretches join the touched lines so that lines losing a mark are redrawn too.
    if (const auto it = marks_.find(tag); it != marks_.end()) add_lines(touched, it->second);
    add_lines(touched, clean);
    // An empty result erases the tag, so marks() then returns the shared empty list.
    if (clean.empty())
        marks_.erase(tag);
    else
        marks_[tag] = std::move(clean);
    redraw_lines_at(std::move(touched));
}

void MarkOverlay::replace_marks(TagId tag, int from, int to, std::vector<std::pair<int, int>> stretches) {
    auto fresh = cleaned(std::move(stretches));
    // operator[] creates an empty list for a new tag; the check further down erases it again if
    // nothing was added.
    auto& list = marks_[tag];
    // The stretches reaching into the span: those ending after its start,
    // up to the first one starting at or after its end.
    const auto first = std::lower_bound(list.begin(), list.end(), from,
                                        [](const std::pair<int, int>& mark, int value) { return mark.second <= value; });
    const auto last = std::lower_bound(first, list.end(), to,
                                       [](const std::pair<int, int>& mark, int value) { return mark.first < value; });
    // Only stretches in one list and not the other change a line's look.
    std::vector<std::pair<int, int>> changed;
    // Both ranges are sorted (the list by its invariant, fresh by cleaned), as
    // set_symmetric_difference needs; a stretch present in both is left out. Old {[2,5), [8,9)}
    // and fresh {[2,5)} give changed {[8,9)}.
    std::set_symmetric_difference(first, last, fresh.begin(), fresh.end(), std::back_inserter(changed));
    const auto at = list.erase(first, last);
    // Inserting at the erased gap keeps the list sorted and free of overlaps only while the fresh
    // stretches lie inside [from, to).
    list.insert(at, fresh.begin(), fresh.end());
    if (list.empty()) marks_.erase(tag);
    std::vector<std::pair<int, int>> touched;
    add_lines(touched, changed);
    redraw_lines_at(std::move(touched));
}

void MarkOverlay::clear_marks(TagId tag) {
    // Going through set_marks redraws the lines the old stretches covered.
    set_marks(tag, {});
}

void MarkOverlay::forget_all() {
    // Layout format ranges are not touched here.
    marks_.clear();
}

// The static empty list lets an unknown tag return a reference without adding an entry to marks_.
const std::vector<std::pair<int, int>>& MarkOverlay::marks(TagId tag) const {
    static const std::vector<std::pair<int, int>> none;
    const auto it = marks_.find(tag);
    return it == marks_.end() ? none : it->second;
}

// Marks ending at or before the edit stay. Of the rest, only those starting at or after the edit's
// end are kept, shifted by delta; an insertion exactly at a mark's start drops it. Mark [10,14):
// inserting 3 at 5 gives [13,17); inserting at 10 drops it; removing 2 at 11 drops it.
void MarkOverlay::follow_edit(int position, int removed, int added) {
    if (marks_.empty()) return;
    // An equal-length change is a format change (or a same-size replacement
    // that the next check redoes): positions stay valid.
    if (removed != added) {
        const int delta = added - removed;
        const int edit_end = position + removed;
        for (auto& [tag, list] : marks_) {
            // Marks wholly before the edit stay; find the first one it reaches.
            auto first = std::lower_bound(list.begin(), list.end(), position,
                                          [](const std::pair<int, int>& mark, int value) { return mark.second <= value; });
            auto out = first;
            for (auto it = first; it != list.end(); ++it) {
                if (it->first >= edit_end && !(it->first == position && removed == 0)) {
                    *out++ = {it->first + delta, it->second + delta};
                }
            }
            list.erase(out, list.end());
        }
    }
    // The edited lines' layouts hold the old offsets: draw them again.
    redraw_lines_at({{position, position + std::max(0, added - 1)}});
}

// Sorting lets `done` skip blocks an earlier stretch already visited, since a later stretch never
// starts on an earlier block; positions are clamped to the last valid one, characterCount() - 1.
void MarkOverlay::redraw_lines_at(std::vector<std::pair<int, int>> stretches) {
    if (stretches.empty()) return;
    std::sort(stretches.begin(), stretches.end());
    const int last = std::max(0, document_->characterCount() - 1);
    int done = -1;  // the last line drawn
    // Lines whose formats changed, as one span per run of neighbours: the
    // layout is told once per span, not once per line.
    int dirty_from = -1, dirty_to = -1;
    auto flush = [&] {
        if (dirty_from >= 0) document_->markContentsDirty(dirty_from, dirty_to - dirty_from);
        dirty_from = dirty_to = -1;
    };
    for (const auto& [from, to] : stretches) {
        QTextBlock block = document_->findBlock(std::clamp(from, 0, last));
        const int end = std::clamp(to, 0, last);
        for (; block.isValid() && block.position() <= end; block = block.next()) {
            if (block.blockNumber() <= done) continue;
            done = block.blockNumber();
            if (!redraw(block)) continue;
            // A block that did not change breaks the run, so the pending span is sent first.
            // Changed blocks at 0 (length 5) and 5 (length 3) make a single markContentsDirty(0,
            // 8).
            if (dirty_from >= 0 && block.position() != dirty_to) flush();
            if (dirty_from < 0) dirty_from = block.position();
            dirty_to = block.position() + block.length();
        }
    }
    flush();
}

// block_end leaves out the block's trailing separator, which block.length() counts. std::map
// visits tags in ascending id, so higher priorities come later and draw on top.
bool MarkOverlay::redraw(const QTextBlock& block) {
    QTextLayout* layout = block.layout();
    if (!layout) return false;
    const int block_start = block.position();
    const int block_end = block_start + block.length() - 1;
    QList<QTextLayout::FormatRange> ranges;
    // Lower priorities first; a later range is drawn over an earlier one.
    for (const auto& [tag, list] : marks_) {
        // upper_bound finds the first mark ending after the block's start; the loop stops at the
        // first mark starting at or past block_end.
        auto it = std::upper_bound(list.begin(), list.end(), block_start,
                                   [](int value, const std::pair<int, int>& mark) { return value < mark.second; });
        for (; it != list.end() && it->first < block_end; ++it) {
            const int from = std::max(it->first, block_start);
            const int to = std::min(it->second, block_end);
            // Each piece is split at fragment borders, since a fragment has one char format, so
            // overlay_format sees the saved tags of exactly the text under that piece; ranges are
            // relative to the block's start.
            for (auto fragment_it = block.begin(); !fragment_it.atEnd(); ++fragment_it) {
                const QTextFragment fragment = fragment_it.fragment();
                const int start = std::max(from, fragment.position());
                const int end = std::min(to, fragment.position() + fragment.length());
                if (start >= end) continue;
                ranges.append({start - block_start, end - start,
                               table_.overlay_format(tag, TagTable::tags_of(fragment.charFormat()))});
            }
        }
    }
    // A block with no ranges before or after is left alone and not marked dirty; otherwise
    // setFormats replaces all earlier ranges and the block counts as changed even if they are
    // equal.
    if (ranges.isEmpty() && layout->formats().isEmpty()) return false;
    layout->setFormats(ranges);
    return true;
}

}  // namespace kestrova::writer
