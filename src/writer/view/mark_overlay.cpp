#include "writer/view/mark_overlay.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace kestrova::writer {

MarkOverlay::MarkOverlay(QTextDocument* document, const TagTable& table)
    : QSyntaxHighlighter(static_cast<QObject*>(nullptr)), table_(table) {
    QObject::connect(document, &QTextDocument::contentsChange, this,
                     [this](int position, int removed, int added) { follow_edit(position, removed, added); });
    setDocument(document);
}

void MarkOverlay::set_marks(TagId tag, std::vector<std::pair<int, int>> stretches) {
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
    marks_[tag] = std::move(clean);
    rehighlight();
}

void MarkOverlay::clear_marks(TagId tag) {
    if (marks_.erase(tag) > 0) rehighlight();
}

void MarkOverlay::clear_all() {
    if (marks_.empty()) return;
    marks_.clear();
    rehighlight();
}

const std::vector<std::pair<int, int>>& MarkOverlay::marks(TagId tag) const {
    static const std::vector<std::pair<int, int>> none;
    const auto it = marks_.find(tag);
    return it == marks_.end() ? none : it->second;
}

void MarkOverlay::follow_edit(int position, int removed, int added) {
    // An equal-length change is a format change (or a same-size replace
    // that the next check redoes): positions stay valid.
    if (removed == added) return;
    const int delta = added - removed;
    const int edit_end = position + removed;
    for (auto& [tag, list] : marks_) {
        std::vector<std::pair<int, int>> kept;
        kept.reserve(list.size());
        for (const auto& [start, end] : list) {
            if (end <= position) {
                kept.emplace_back(start, end);
            } else if (start >= edit_end && !(start == position && removed == 0)) {
                kept.emplace_back(start + delta, end + delta);
            }
            // Marks the edit touched are dropped; the next check finds them again.
        }
        list = std::move(kept);
    }
}

void MarkOverlay::highlightBlock(const QString& text) {
    if (marks_.empty()) return;
    const QTextBlock block = currentBlock();
    const int block_start = block.position();
    const int block_end = block_start + int(text.size());
    // Lower priorities first, so a higher mark is merged over a lower one.
    for (const auto& [tag, list] : marks_) {
        auto it = std::upper_bound(list.begin(), list.end(), block_start,
                                   [](int value, const std::pair<int, int>& mark) { return value < mark.second; });
        for (; it != list.end() && it->first < block_end; ++it) {
            const int from = std::max(it->first, block_start);
            const int to = std::min(it->second, block_end);
            for (auto fragment_it = block.begin(); !fragment_it.atEnd(); ++fragment_it) {
                const QTextFragment fragment = fragment_it.fragment();
                const int start = std::max(from, fragment.position());
                const int end = std::min(to, fragment.position() + fragment.length());
                if (start >= end) continue;
                QTextCharFormat format = this->format(start - block_start);
                format.merge(table_.overlay_format(tag, TagTable::tags_of(fragment.charFormat())));
                setFormat(start - block_start, end - start, format);
            }
        }
    }
}

}  // namespace kestrova::writer
