/*
 * Ties OrganizerCollection to its CollectionStore. Both load and recover hand validated_item to
 * the store as its per-row check and gather the built items, and save writes the items back
 * through rows and item_dict. Every collection kind is taken from the record's RecordTable.
 */
#include "organizer/model/collection.h"

#include <utility>

#include "core/errors.h"

namespace kestrova::organizer {

namespace {

template <typename Record>
CollectionKind kind_for(std::filesystem::path file) {
    using Table = RecordTable<Record>;
    // The store is identified by the table's module name, its collection key and the file.
    return CollectionKind{std::string(Table::MODULE), std::string(Table::KEY), std::move(file)};
}

}  // namespace

template <typename Record>
OrganizerCollection<Record>::OrganizerCollection(std::filesystem::path file, RecoveryStore recovery)
    : store_(kind_for<Record>(std::move(file)), std::move(recovery)) {}

template <typename Record>
void OrganizerCollection<Record>::load() {
    // The store's row check builds the items as it goes, so each row is
    // looked at once; a refusal anywhere leaves no items.
    std::vector<Record> built;
    const CollectionLoad loaded = store_.load([&built](const json::Value& row, const std::string& collection) {
        built.push_back(validated_item<Record>(row, collection));
    });
    if (loaded.read_only) built.clear();
    items_ = std::move(built);
    error_ = loaded.error;
    // A fresh load drops the text of an earlier failed save.
    save_status_.clear();
}

template <typename Record>
json::Array OrganizerCollection<Record>::rows() const {
    json::Array rows;
    rows.reserve(items_.size());
    for (const Record& item : items_) rows.emplace_back(item_dict(item));
    return rows;
}

template <typename Record>
bool OrganizerCollection<Record>::save() {
    const CollectionSave saved = store_.save(rows());
    // A successful save clears the status; only a refused or failed save leaves text behind.
    save_status_ = saved.written ? std::string() : saved.status;
    return saved.written;
}

template <typename Record>
bool OrganizerCollection<Record>::recover(const RecoveryRecord& record) {
    std::vector<Record> built;
    const std::optional<json::Array> rows =
        store_.recover(record, [&built](const json::Value& row, const std::string& collection) {
            built.push_back(validated_item<Record>(row, collection));
        });
    // A row that fails its check throws out of store_.recover before items_ is assigned, so either
    // way a failed recovery leaves the current items as they were.
    if (!rows) return false;
    items_ = std::move(built);
    return true;
}

// These explicit instantiations let the template bodies live here; the header declares them extern
// for the three record types.
template class OrganizerCollection<Task>;
template class OrganizerCollection<CalendarEvent>;
template class OrganizerCollection<Contact>;

}  // namespace kestrova::organizer
