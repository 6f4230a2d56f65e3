/*
 * Works out what the note list shows. list_order ranks every collection position, and matching
 * keeps those positions of a given order whose note's search text contains the trimmed,
 * lower-cased search. filtered chains the two, while list_label and count_text build each item's
 * text and the count line. Results are positions into the caller's vector, so they hold only while
 * that vector is not resized or reordered.
 */
#include "notes/model/note_list.h"

#include <algorithm>
#include <functional>

#include "data_boundary/text.h"

namespace kestrova::notes {

std::vector<std::size_t> list_order(const std::vector<Note>& notes) {
    std::vector<std::size_t> positions(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) positions[i] = i;
    // Pins decide first: when they differ the comparator returns left.pinned, which puts the
    // pinned note ahead. Otherwise updated_at is compared as plain text.
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        const Note& left = notes[a];
        const Note& right = notes[b];
        if (left.pinned != right.pinned) return left.pinned;
        return left.updated_at < right.updated_at;
    });
    return positions;
}

std::vector<std::size_t> matching(const std::vector<Note>& notes, const std::vector<std::size_t>& order,
                                  std::string_view search) {
    const std::string needle = lower_text(text::trim_unicode(search));
    // A blank search returns a copy of the given order unchanged.
    if (needle.empty()) return order;
    // Notes run to megabytes in all; a skipping search reads a fraction of them.
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    std::vector<std::size_t> positions;
    positions.reserve(order.size());
    for (const std::size_t position : order) {
        const std::string& text = notes[position].search_text();
        // Both the needle and search_text() are lower-cased, so the match ignores case; each note
        // builds and caches its search text on first use.
        if (std::search(text.begin(), text.end(), searcher) != text.end()) positions.push_back(position);
    }
    return positions;
}

std::vector<std::size_t> filtered(const std::vector<Note>& notes, std::string_view search) {
    // A stable order filtered keeps its order: the same as sorting the matches.
    return matching(notes, list_order(notes), search);
}

std::string list_label(const Note& note) {
    std::string label;
    if (note.pinned) label += "\xE2\x98\x85 ";
    label += note.title.empty() ? std::string("Untitled") : note.title;
    label += "\n   ";
    label += note.notebook;
    label += "  ";
    label += note.tags;
    // Cut after the 70th code point: at the start of the 71st.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // Continuation bytes (10xxxxxx) are skipped, so seen counts only the lead bytes of code
        // points. With 75 code points, the loop reaches the 71st lead byte with seen at 70 and
        // cuts there, never inside a character.
        if ((static_cast<unsigned char>(label[i]) & 0xC0) == 0x80) continue;
        if (seen == LIST_LABEL_LIMIT) {
            label.resize(i);
            break;
        }
        ++seen;
    }
    return label;
}

std::string count_text(std::size_t count) {
    // Only a count of exactly one takes the singular, so 0 gives "0 notes".
    return std::to_string(count) + (count == 1 ? " note" : " notes");
}

}  // namespace kestrova::notes
