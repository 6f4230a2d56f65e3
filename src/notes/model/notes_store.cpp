#include "notes/model/notes_store.h"

namespace kestrova::notes {

NotesStore::NotesStore(std::filesystem::path file, RecoveryStore recovery)
    : store_(CollectionKind::notes(std::move(file)), std::move(recovery)) {}

NotesLoad NotesStore::load() {
    // The check keeps each note it accepts, so the rows are read once.
    std::vector<Note> notes;
    CollectionLoad loaded = store_.load([&notes](const json::Value& row, const std::string&) {
        notes.push_back(Note::from_dict(row));
    });
    NotesLoad result;
    result.existed = loaded.existed;
    result.read_only = loaded.read_only;
    result.error = std::move(loaded.error);
    // A refused collection shows nothing, even the rows checked before the
    // bad one.
    if (loaded.rows.size() == notes.size()) result.notes = std::move(notes);
    return result;
}

CollectionSave NotesStore::save(const std::vector<Note>& notes) {
    json::Array rows;
    rows.reserve(notes.size());
    for (const Note& note : notes) rows.emplace_back(note.to_dict());
    return store_.save(rows);
}

std::optional<std::vector<Note>> NotesStore::recover(const RecoveryRecord& record) {
    std::vector<Note> notes;
    const std::optional<json::Array> rows = store_.recover(record, [&notes](const json::Value& row, const std::string&) {
        notes.push_back(Note::from_dict(row));
    });
    if (!rows) return std::nullopt;
    return notes;
}

}  // namespace kestrova::notes
