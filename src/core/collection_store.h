#pragma once
// CollectionStore: the one file of a profile collection (Notes, Tasks,
// Calendar, Contacts): its tolerant load with the read-only cases, the save
// sequence guarded by a recovery record, and recovery of a saved record.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/profile.h"
#include "core/recovery_store.h"
#include "data_boundary/json.h"

namespace kestrova {

// Collections are read, and therefore written, up to 64 MiB.
inline constexpr std::uint64_t COLLECTION_LIMIT = 67108864;
inline constexpr std::int64_t COLLECTION_SCHEMA_VERSION = 1;

// Which collection a store serves, with the rules of its module.
struct CollectionKind {
    std::string module;  // recovery module and status texts: "Notes", "Tasks", ...
    std::string key;     // the member holding the rows: "notes", "tasks", "events", "contacts"
    std::filesystem::path file;

    static CollectionKind notes(std::filesystem::path file = profile_path(NOTES_FILE_NAME));
    static CollectionKind tasks(std::filesystem::path file = profile_path(TASKS_FILE_NAME));
    static CollectionKind events(std::filesystem::path file = profile_path(CALENDAR_FILE_NAME));
    static CollectionKind contacts(std::filesystem::path file = profile_path(CONTACTS_FILE_NAME));

    // Notes shows a newer collection read-only and keeps no other top-level
    // members; the organizer refuses a newer one and keeps them.
    bool is_notes() const { return module == "Notes"; }
};

// Checks one stored row, throwing an invalid-value error (a std::logic_error,
// such as DataCorruptionError) to reject it. `collection` is the name row
// messages use: the key when loading, "recovered {module}" when recovering.
using RowCheck = std::function<void(const json::Value& row, const std::string& collection)>;

struct CollectionLoad {
    json::Array rows;  // all passed the check; empty when the collection was refused
    bool existed = false;
    bool read_only = false;
    std::optional<std::string> error;
    std::optional<std::filesystem::path> quarantine_copy;
};

struct CollectionSave {
    bool written = false;
    std::string status;               // the view's status; empty: leave it as it is
    std::optional<std::string> error;  // the failure's message when not written
    bool too_large = false;            // refused: the file would exceed COLLECTION_LIMIT
};

class CollectionStore {
public:
    explicit CollectionStore(CollectionKind kind, RecoveryStore recovery = RecoveryStore());

    const CollectionKind& kind() const { return kind_; }
    bool read_only() const { return read_only_; }
    const std::string& recovery_id() const { return recovery_id_; }
    const json::Object& store_extras() const { return store_extras_; }

    // Never throws for bad content: a damaged file (copied to quarantine), an
    // invalid or newer schema, rows that are not a list or one bad row give a
    // read-only result, and the file is then never written.
    CollectionLoad load(const RowCheck& check);

    // The save sequence: recovery record, atomic write, record deleted. Refused
    // while read-only, and before anything is written when the file would
    // exceed COLLECTION_LIMIT.
    CollectionSave save(const json::Array& rows);

    // The rows of a recovery record of this module, or absent for another
    // module. Throws DataCorruptionError for a bad payload, changing nothing.
    // On success the store is writable and adopts the record's identifier, so
    // that the next save overwrites and then deletes that very record.
    std::optional<json::Array> recover(const RecoveryRecord& record, const RowCheck& check);

private:
    json::Object file_object(const json::Array& rows) const;
    void preserve_original();

    CollectionKind kind_;
    RecoveryStore recovery_;
    std::string recovery_id_;
    json::Object store_extras_;
    bool read_only_ = false;
    // A file that loaded read-only without a quarantine copy (only damaged
    // files get one), and whether a recovered collection is now to replace
    // it: the file is copied to quarantine before the first write over it.
    bool uncopied_read_only_file_ = false;
    bool preserve_before_write_ = false;
};

}  // namespace kestrova
