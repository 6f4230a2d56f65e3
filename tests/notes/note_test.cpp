/*
 * Checks that note rows read from strict JSON are validated in a fixed order and rejected with the
 * message of the first failing check, and that accepted rows fill defaults and write unknown
 * members back first. Further cases cover creating, editing and duplicating notes, the welcome
 * note, export file names, lossy UTF-8 decoding and lowercasing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_boundary/errors.h"
#include "data_boundary/json_codec.h"
#include "notes/model/note.h"
#include "notes/model/note_list.h"

namespace {

using kestrova::notes::Note;
namespace json = kestrova::json;

constexpr const char* ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Parsing and row validation both run here, so the table's errors can come from either step.
Note row(const std::string& text) { return Note::from_dict(kestrova::strict_json_loads(text)); }

struct RowCase {
    const char* row;
    const char* message;  // empty: accepted
};

class RowChecks : public ::testing::TestWithParam<RowCase> {};

// A rejected row must throw DataCorruptionError with the exact text. Any other exception type
// escapes the catch and fails the test, and an accepted row reaches FAIL.
TEST_P(RowChecks, RejectWithTheFirstFailingChecksMessage) {
    const RowCase& c = GetParam();
    if (std::string(c.message).empty()) {
        EXPECT_NO_THROW(row(c.row));
        return;
    }
    try {
        row(c.row);
        FAIL() << "accepted " << c.row;
    } catch (const kestrova::DataCorruptionError& error) {
        EXPECT_EQ(std::string(error.what()), c.message) << c.row;
    }
}

// The table shows the check order: a non-object root fails first, then any non-text value among
// the text members (null included), then a non-boolean pinned, then the identifier, which is also
// required. Identifiers are accepted dashed, braced in upper case without dashes, or with a
// urn:uuid prefix.
INSTANTIATE_TEST_SUITE_P(
    Table, RowChecks,
    ::testing::Values(
        RowCase{R"(["x"])", "Invalid note row."},
        RowCase{R"("text")", "Invalid note row."},
        RowCase{R"({"note_id": 5})", "Note contains an invalid text field."},
        // The text check runs before the pin and identifier checks.
        RowCase{R"({"note_id": "bad", "pinned": 1, "tags": ["a"]})", "Note contains an invalid text field."},
        RowCase{R"({"note_id": "0f8fad5b-d9cb-469f-a165-70867728950e", "updated_at": null})",
                "Note contains an invalid text field."},
        RowCase{R"({"note_id": "not-a-uuid", "pinned": 1})", "Note pinned state must be true or false."},
        RowCase{R"({"note_id": "not-a-uuid"})", "Invalid note identifier."},
        RowCase{R"({"title": "no id"})", "Invalid note identifier."},
        RowCase{R"({"note_id": "0f8fad5b-d9cb-469f-a165-70867728950e"})", ""},
        RowCase{R"({"note_id": "{0F8FAD5BD9CB469FA16570867728950E}", "pinned": true})", ""},
        RowCase{R"({"note_id": "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"})", ""}));

// The braced identifier is not rewritten to the dashed form. The defaults are title Untitled Note,
// notebook General, other text empty and pinned false.
TEST(Note, MissingKeysTakeTheirDefaultsAndTheIdentifierIsKeptAsStored) {
    const Note note = row(R"({"note_id": "{0F8FAD5BD9CB469FA16570867728950E}"})");
    EXPECT_EQ(note.note_id, "{0F8FAD5BD9CB469FA16570867728950E}");
    EXPECT_EQ(note.title, "Untitled Note");
    EXPECT_EQ(note.body, "");
    EXPECT_EQ(note.notebook, "General");
    EXPECT_EQ(note.tags, "");
    EXPECT_EQ(note.created_at, "");
    EXPECT_EQ(note.updated_at, "");
    EXPECT_FALSE(note.pinned);
    EXPECT_TRUE(note.extra.empty());
}

// The unknown members zeta and alpha lead in their input order. The known members follow in a
// fixed order whatever their position in the row, and missing ones are written with their
// defaults.
TEST(Note, UnknownMembersAreWrittenBackFirstInTheirOrderThenTheKnownOnes) {
    const Note note = row(std::string(R"({"zeta": [1, 2], "note_id": ")") + ID +
                          R"(", "pinned": true, "alpha": {"b": 1}, "title": "T", "body": "x"})");
    EXPECT_EQ(kestrova::json_dumps_pretty(json::Value(note.to_dict())),
              std::string("{\n  \"zeta\": [\n    1,\n    2\n  ],\n  \"alpha\": {\n    \"b\": 1\n  },\n") +
                  "  \"note_id\": \"" + ID +
                  "\",\n  \"title\": \"T\",\n  \"body\": \"x\",\n  \"notebook\": \"General\",\n  \"tags\": \"\",\n"
                  "  \"created_at\": \"\",\n  \"updated_at\": \"\",\n  \"pinned\": true\n}");
}

// 36 characters is the dashed form, and index 14 holds the version digit. Times are 19 characters
// with T at index 10, and creation and update share one value.
TEST(Note, CreateGivesAFreshVersion4IdentifierAndEqualTimes) {
    const Note a = Note::create();
    const Note b = Note::create("Plans");
    EXPECT_NE(a.note_id, b.note_id);
    EXPECT_EQ(a.note_id.size(), 36u);
    EXPECT_EQ(a.note_id[14], '4');
    EXPECT_EQ(a.title, "New Note");
    EXPECT_EQ(b.title, "Plans");
    EXPECT_EQ(a.created_at, a.updated_at);
    EXPECT_EQ(a.created_at.size(), 19u);
    EXPECT_EQ(a.created_at[10], 'T');
}

// NoteFields is filled as title, notebook, tags, pinned, body. Title, notebook and tags are
// trimmed before comparing, so "  T " equals the stored T and nothing changes. The body is
// compared untrimmed, so "b\n" counts as a change. A blank title or notebook falls back to its
// default.
TEST(Note, EditingChangesTheTimeOnlyWhenSomethingChanged) {
    Note note = row(std::string(R"({"note_id": ")") + ID + R"(", "title": "T", "body": "b", "updated_at": "old"})");
    kestrova::notes::NoteFields same{"  T ", "General", "", false, "b"};
    EXPECT_FALSE(kestrova::notes::edit_note(note, same));
    EXPECT_EQ(note.updated_at, "old");

    kestrova::notes::NoteFields blank{" \t ", "  ", " tag ", true, "b\n"};
    EXPECT_TRUE(kestrova::notes::edit_note(note, blank));
    EXPECT_EQ(note.title, "Untitled Note");
    EXPECT_EQ(note.notebook, "General");
    EXPECT_EQ(note.tags, "tag");
    EXPECT_TRUE(note.pinned);
    EXPECT_EQ(note.body, "b\n");
    EXPECT_NE(note.updated_at, "old");
    // The search text follows the edit.
    EXPECT_NE(note.search_text().find("tag"), std::string::npos);
}

// The copy appends " Copy" to the title and keeps body, notebook, tags, pin and unknown members.
// It gets a new identifier and a fresh, equal pair of times.
TEST(Note, DuplicateCopiesTheContentUnderAFreshIdentifier) {
    Note note = row(std::string(R"({"note_id": ")") + ID +
                    R"(", "title": "Plan", "body": "b", "notebook": "W", "tags": "t", "pinned": true, "x": 1})");
    const Note copy = kestrova::notes::duplicate_note(note);
    EXPECT_NE(copy.note_id, note.note_id);
    EXPECT_EQ(copy.title, "Plan Copy");
    EXPECT_EQ(copy.body, "b");
    EXPECT_EQ(copy.notebook, "W");
    EXPECT_EQ(copy.tags, "t");
    EXPECT_TRUE(copy.pinned);
    EXPECT_EQ(copy.extra, note.extra);
    EXPECT_EQ(copy.created_at, copy.updated_at);
}

TEST(Note, WelcomeNote) {
    const Note note = kestrova::notes::welcome_note();
    EXPECT_EQ(note.title, "Welcome to Kestrova Notes");
    EXPECT_EQ(note.body,
              "# Kestrova Notes\n\nFast local Markdown notes with notebooks, tags, search, pinning, preview, and "
              "automatic saving.");
}

TEST(Note, ExportNamesHoldNoCharactersAFileNameCannot) {
    const std::pair<const char*, const char*> cases[] = {
        {"Plans", "Plans.md"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.md"},
        {"../up", ".._up.md"},
        {"tab\there", "tab_here.md"},
        {"ends. ", "ends.md"},
        {"...", "Untitled Note.md"},
        {"", "Untitled Note.md"},
        {"Café ☕", "Café ☕.md"},
    };
    for (const auto& [title, name] : cases) EXPECT_EQ(kestrova::notes::export_file_name(title), name) << title;
}

// Each bad sequence becomes EF BF BD. A truncated lead byte and its continuation give one
// replacement, while an overlong pair and a surrogate triple give one per byte.
TEST(Note, ImportedTextReplacesEachInvalidSequence) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain ☕", "plain ☕"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x98", "\xEF\xBF\xBD"},          // cut short at the end
        {"\xE2\x98x", "\xEF\xBF\xBDx"},        // cut short before an ASCII byte
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: two bad bytes
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(kestrova::notes::decode_utf8_lossy(bytes), text);
}

// Lowercasing is not limited to ASCII: Ä and the Greek capitals are lowered, and ß stays as it is.
TEST(Note, LowerCasingCoversNonAsciiLetters) {
    EXPECT_EQ(kestrova::notes::lower_text("ÄRGER Straße ΣΟΦΙΑ"), "ärger straße σοφια");
    EXPECT_EQ(kestrova::notes::lower_text("MiXeD"), "mixed");
}

}  // namespace
