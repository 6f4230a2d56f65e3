#pragma once
// The note list: which notes a search shows and in what order, how each
// item reads, and the count under it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "notes/model/note.h"

namespace kestrova::notes {

// Items are cut to this many characters, second line included.
inline constexpr std::size_t LIST_LABEL_LIMIT = 70;

// Positions in the collection of the notes that match the search text, in
// list order: pinned first, then by updated_at ascending as text (the least
// recently changed first); equal keys keep collection order. The search is
// trimmed and lower-cased; an empty one lists every note.
std::vector<std::size_t> filtered(const std::vector<Note>& notes, std::string_view search);

// The two halves of filtered, for callers that keep the order between
// searches: every position in list order, and the positions of `order`
// whose notes match the search, in that order.
std::vector<std::size_t> list_order(const std::vector<Note>& notes);
std::vector<std::size_t> matching(const std::vector<Note>& notes, const std::vector<std::size_t>& order,
                                  std::string_view search);

// "★ " when pinned, the title (or "Untitled"), a line break, three blanks,
// the notebook, two blanks and the tags; the first 70 characters of that.
std::string list_label(const Note& note);

// "1 note", otherwise "{n} notes".
std::string count_text(std::size_t count);

}  // namespace kestrova::notes
