#pragma once
// Note: one Markdown note of the profile's collection, its stored row form
// (checked on the way in, written back with the members it does not know),
// and the notes the view makes: new, welcome, duplicate and imported.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "data_boundary/json.h"

namespace kestrova::notes {

inline constexpr std::int64_t NOTES_SCHEMA_VERSION = 1;
// notes.json and single imported notes are read up to 64 MiB.
inline constexpr std::uint64_t NOTES_READ_LIMIT = 67108864;

inline constexpr std::string_view DEFAULT_TITLE = "Untitled Note";
inline constexpr std::string_view DEFAULT_NOTEBOOK = "General";
inline constexpr std::string_view NEW_NOTE_TITLE = "New Note";
inline constexpr std::string_view WELCOME_TITLE = "Welcome to Kestrova Notes";
inline constexpr std::string_view WELCOME_BODY =
    "# Kestrova Notes\n\nFast local Markdown notes with notebooks, tags, search, pinning, preview, and automatic saving.";

struct Note {
    std::string note_id;  // kept exactly as stored (any usual UUID form)
    std::string title = std::string(DEFAULT_TITLE);
    std::string body;
    std::string notebook = std::string(DEFAULT_NOTEBOOK);
    std::string tags;
    std::string created_at;
    std::string updated_at;
    bool pinned = false;
    json::Object extra;  // stored members this build does not know, written back

    // A note with a fresh identifier, the given title, an empty body and both
    // times now.
    static Note create(std::string title = std::string(NEW_NOTE_TITLE));
    // Checks one stored row and takes its values; throws DataCorruptionError.
    static Note from_dict(const json::Value& row);
    // The stored row: unknown members first, then the eight known ones.
    json::Object to_dict() const;

    // Title, body, notebook and tags joined by line breaks and lower-cased,
    // made on first use. Code that changes those fields calls
    // forget_search_text() (edit_note and duplicate_note do).
    const std::string& search_text() const;
    void forget_search_text() const { search_ready_ = false; }

private:
    mutable std::string search_text_;
    mutable bool search_ready_ = false;
};

// What the editor holds for the current note.
struct NoteFields {
    std::string title;
    std::string notebook;
    std::string tags;
    bool pinned = false;
    std::string body;  // without the editor's final line break
};

// Copies the editor's fields into the note: title, notebook and tags trimmed
// (an empty title becomes "Untitled Note", an empty notebook "General").
// Only a real change refreshes updated_at, so that looking at a note never
// reorders the list. True when the note changed.
bool edit_note(Note& note, const NoteFields& fields);

// A copy of the note as last committed: a fresh identifier, " Copy" after
// the title, both times now, the same content, pin and unknown members.
Note duplicate_note(const Note& note);

// The welcome note of a new profile.
Note welcome_note();

// Text of a file as an imported note's body: UTF-8, each invalid sequence
// replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// A new note from a Markdown or text file: titled by the file name without
// its last extension, its body the file's text. Throws (read_bounded) for a
// file that is not a regular local file, unreadable or over 64 MiB.
Note import_note(const std::filesystem::path& file);

// The export file name suggested for a title: title + ".md", with characters
// that file names cannot hold (path separators, Windows' reserved marks,
// control characters) replaced by "_" and without trailing dots or blanks.
std::string export_file_name(std::string_view title);

// Lower-cased as text tools do it (full Unicode case mapping).
std::string lower_text(std::string_view text);

}  // namespace kestrova::notes
