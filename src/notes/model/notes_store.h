#pragma once
// NotesStore: the notes collection in the profile's notes.json, on the
// collection store: loading with its read-only cases, the guarded save, and
// recovery from a snapshot.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/collection_store.h"
#include "core/recovery_store.h"
#include "notes/model/note.h"

namespace kestrova::notes {

struct NotesLoad {
    std::vector<Note> notes;  // empty when the collection was refused
    bool existed = false;
    bool read_only = false;
    std::optional<std::string> error;
};

class NotesStore {
public:
    explicit NotesStore(std::filesystem::path file = profile_path(NOTES_FILE_NAME),
                        RecoveryStore recovery = RecoveryStore());

    const std::filesystem::path& file() const { return store_.kind().file; }
    bool read_only() const { return store_.read_only(); }
    const std::string& recovery_id() const { return store_.recovery_id(); }

    // Never throws for bad content; see CollectionStore::load.
    NotesLoad load();
    // Recovery record, atomic write, record deleted; refused while read-only
    // and, before anything is written, when the file would pass 64 MiB.
    CollectionSave save(const std::vector<Note>& notes);
    // The notes of a Notes recovery record, absent for another module.
    // Throws DataCorruptionError for a bad payload, changing nothing.
    std::optional<std::vector<Note>> recover(const RecoveryRecord& record);

private:
    CollectionStore store_;
};

}  // namespace kestrova::notes
