#pragma once
// OrganizerCollection: one organizer collection (tasks, events or contacts)
// as its view holds it: the items in collection order over the profile's
// collection store, with the load, save and recovery operations the views
// call and the status text a failed save leaves.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/collection_store.h"
#include "core/recovery_store.h"
#include "organizer/model/records.h"

namespace kestrova::organizer {

template <typename Record>
class OrganizerCollection {
public:
    explicit OrganizerCollection(std::filesystem::path file = default_file<Record>(),
                                 RecoveryStore recovery = RecoveryStore());

    // Loads the file once more. A missing file gives an empty writable
    // collection; a damaged file (copied to quarantine), an invalid or newer
    // schema, rows that are not a list or one bad row give an empty read-only
    // collection and the reason in error(). Never throws for bad content.
    void load();

    // The save sequence (recovery record, atomic write, record deleted).
    // False when refused (read-only, too large, original not preserved) or
    // failed; save_status() then holds the view's status text.
    bool save();

    // Takes over the collection of a recovery record of this module: false
    // (nothing changed) for another module's record; DataCorruptionError for
    // a bad payload, changing nothing. Afterwards the collection is writable
    // and its next save replaces the file and deletes that very record.
    bool recover(const RecoveryRecord& record);

    std::vector<Record>& items() { return items_; }
    const std::vector<Record>& items() const { return items_; }
    bool read_only() const { return store_.read_only(); }
    const std::optional<std::string>& error() const { return error_; }
    const json::Object& store_extras() const { return store_.store_extras(); }
    const std::string& recovery_id() const { return store_.recovery_id(); }
    const std::string& save_status() const { return save_status_; }
    const std::filesystem::path& file() const { return store_.kind().file; }

    // The items as the collection key's array.
    json::Array rows() const;

private:
    CollectionStore store_;
    std::vector<Record> items_;
    std::optional<std::string> error_;
    std::string save_status_;
};

extern template class OrganizerCollection<Task>;
extern template class OrganizerCollection<CalendarEvent>;
extern template class OrganizerCollection<Contact>;

using TaskCollection = OrganizerCollection<Task>;
using EventCollection = OrganizerCollection<CalendarEvent>;
using ContactCollection = OrganizerCollection<Contact>;

}  // namespace kestrova::organizer
