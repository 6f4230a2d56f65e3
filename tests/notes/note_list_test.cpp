/*
 * Checks the note list's ordering, search filtering, list labels, count wording and the
 * line-by-line Markdown preview against hand-built notes. Helpers build notes from Note::create
 * with a few overridden fields and map the positions returned by filtered back to titles, so each
 * expectation reads as an ordered list of titles.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notes/model/markdown_preview.h"
#include "notes/model/note.h"
#include "notes/model/note_list.h"

namespace {

using kestrova::notes::Note;
using kestrova::notes::PreviewLine;
using kestrova::notes::PreviewStyle;

// Only updated_at, pinned and body are overridden; every other field, such as notebook, keeps what
// Note::create gives it.
Note note(std::string title, std::string updated_at, bool pinned = false, std::string body = "") {
    Note n = Note::create(std::move(title));
    n.updated_at = std::move(updated_at);
    n.pinned = pinned;
    n.body = std::move(body);
    return n;
}

// filtered yields positions into notes rather than copies, so the titles come out in the filtered
// order.
std::vector<std::string> titles(const std::vector<Note>& notes, const std::string& search) {
    std::vector<std::string> out;
    for (std::size_t position : kestrova::notes::filtered(notes, search)) out.push_back(notes[position].title);
    return out;
}

// Pinned notes come first, then the rest by ascending updated_at. An empty time sorts ahead of any
// stamp, so C comes before A. A and D, both stamped ten o'clock, keep their collection order.
TEST(NoteList, PinnedFirstThenOldestFirstWithTiesInCollectionOrder) {
    const std::vector<Note> notes = {
        note("A", "2026-01-01T10:00:00"),
        note("B", "2026-01-01T09:00:00", true),
        note("C", ""),
        note("D", "2026-01-01T10:00:00"),
        note("E", "2026-01-01T08:00:00", true),
    };
    EXPECT_EQ(titles(notes, ""), (std::vector<std::string>{"E", "B", "C", "A", "D"}));
    const std::vector<Note> unpinned = {note("A", "2026-01-01T10:00:00"), note("B", "2026-01-01T09:00:00")};
    EXPECT_EQ(titles(unpinned, ""), (std::vector<std::string>{"B", "A"}));
}

// Covers trimming, case folding beyond ASCII (Ö matches ö), matches in tags and notebook, and a
// search of only spaces, which matches every note.
TEST(NoteList, SearchIsTrimmedAndCaseBlindOverTitleBodyNotebookAndTags) {
    std::vector<Note> notes = {note("Groceries", "1", false, "Buy MILK"), note("Trip", "2", false, "Ölberg"),
                               note("Work", "3")};
    notes[2].tags = "Urgent";
    notes[2].notebook = "Office";
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"  milk ", {"Groceries"}},
        {"ölb", {"Trip"}},
        {"URGENT", {"Work"}},
        {"office", {"Work"}},
        // The fields are joined by line breaks, so a match never spans two.
        {"groceries\nbuy", {"Groceries"}},
        {"troceries", {}},
        {"   ", {"Groceries", "Trip", "Work"}},
    };
    for (const auto& [search, expected] : cases) EXPECT_EQ(titles(notes, search), expected) << search;
}

// A label is an optional star and space, then the title or Untitled, a line break, three spaces,
// the notebook, two spaces and the tags.
TEST(NoteList, LabelsAndCount) {
    Note pinned = note("Plan", "", true);
    pinned.notebook = "Work";
    pinned.tags = "q3 launch";
    EXPECT_EQ(kestrova::notes::list_label(pinned), "★ Plan\n   Work  q3 launch");
    Note untitled = note("", "");
    EXPECT_EQ(kestrova::notes::list_label(untitled), "Untitled\n   General  ");
    // Cut to 70 characters (not bytes), the second line included.
    Note long_one = note(std::string(60, 'x'), "", true);
    long_one.notebook = "Notebook";
    const std::string label = kestrova::notes::list_label(long_one);
    // Worked cut: the star and space make 2 characters, the 60 x's reach 62, the break 63, the
    // three spaces 66, and four letters of Notebook reach exactly 70.
    EXPECT_EQ(label, "★ " + std::string(60, 'x') + "\n   Note");
    // Only a count of exactly one takes the singular.
    EXPECT_EQ(kestrova::notes::count_text(0), "0 notes");
    EXPECT_EQ(kestrova::notes::count_text(1), "1 note");
    EXPECT_EQ(kestrova::notes::count_text(2), "2 notes");
}

struct PreviewCase {
    const char* body;
    std::vector<PreviewLine> lines;
};

// Headings need one to three hashes and a space at column zero. Bullets may be indented and are
// shown with a dot. Bold and inline-code markers are dropped only on plain lines. Fence lines
// vanish, code lines keep their raw text, an indented fence still opens, and an unclosed fence
// runs to the end.
TEST(Preview, LineRules) {
    const PreviewCase cases[] = {
        {"# One\n## Two\n### Three\n#### four", {{"One", PreviewStyle::H1}, {"Two", PreviewStyle::H2},
                                                  {"Three", PreviewStyle::H3}, {"#### four", PreviewStyle::Plain}}},
        {" # not", {{" # not", PreviewStyle::Plain}}},
        {"#no", {{"#no", PreviewStyle::Plain}}},
        {"  - item\n* star\n+\tplus\n-item", {{"• item", PreviewStyle::Bullet}, {"• star", PreviewStyle::Bullet},
                                               {"• plus", PreviewStyle::Bullet}, {"-item", PreviewStyle::Plain}}},
        {"> said\n>no", {{"said", PreviewStyle::Quote}, {">no", PreviewStyle::Plain}}},
        {"**a** and **b**", {{"a and b", PreviewStyle::Plain}}},
        {"use `x` here, `` stays", {{"use x here, `` stays", PreviewStyle::Plain}}},
        {"**`code`** ****", {{"code ****", PreviewStyle::Plain}}},
        {"- **kept**", {{"• **kept**", PreviewStyle::Bullet}}},
        {"```python\n# not a heading\n  - raw\n```\nafter",
         {{"# not a heading", PreviewStyle::Code}, {"  - raw", PreviewStyle::Code}, {"after", PreviewStyle::Plain}}},
        {"  ```\nopen **fence**", {{"open **fence**", PreviewStyle::Code}}},
        {"", {{"", PreviewStyle::Plain}}},
        {"a\n\nb", {{"a", PreviewStyle::Plain}, {"", PreviewStyle::Plain}, {"b", PreviewStyle::Plain}}},
    };
    for (const PreviewCase& c : cases) EXPECT_EQ(kestrova::notes::render_markdown(c.body), c.lines) << c.body;
}

}  // namespace
