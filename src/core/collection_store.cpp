/*
 * Reads, checks and writes the JSON file of one collection, and keeps the store's state between
 * calls. load parses the file tolerantly and checks its schema version and each row. It records
 * whether the store is read-only, which other top-level members to keep, and whether the file was
 * left without a quarantine copy. save builds the file object from the rows and those kept
 * members, writes a recovery record, replaces the file atomically and then deletes the record.
 * recover adopts a record's rows and identifier and makes the store writable; when it lifts a
 * read-only state over an uncopied file, the next save copies that file to quarantine first.
 */
#include "core/collection_store.h"

#include <fmt/format.h>

#include <system_error>
#include <typeinfo>
#include <variant>

#include "core/atomic_write.h"
#include "core/errors.h"
#include "core/uuid.h"
#include "data_boundary/boundary.h"
#include "data_boundary/json_codec.h"

namespace kestrova {

namespace fs = std::filesystem;

// Each factory pairs the module name used in recovery records and status texts with the member key
// that holds the rows; is_notes is true only for the module name "Notes".
CollectionKind CollectionKind::notes(fs::path file) { return {"Notes", "notes", std::move(file)}; }
CollectionKind CollectionKind::tasks(fs::path file) { return {"Tasks", "tasks", std::move(file)}; }
CollectionKind CollectionKind::events(fs::path file) { return {"Calendar", "events", std::move(file)}; }
CollectionKind CollectionKind::contacts(fs::path file) { return {"Contacts", "contacts", std::move(file)}; }

namespace {

// The stored version as text for messages, or absent when it is not a
// positive integer.
std::optional<std::string> positive_version(const json::Value& value) {
    // Integers below 1 are rejected: 0 and -3 give absent, while 2 gives "2". A big integer is
    // accepted as its digit text when it is not negative.
    if (value.is_int()) {
        if (value.as_int() < 1) return std::nullopt;
        return std::to_string(value.as_int());
    }
    if (value.type() == json::Type::BigInt && !value.as_bigint().digits.starts_with('-')) {
        return value.as_bigint().digits;
    }
    // Any other type, such as a float or a string, is not a valid version.
    return std::nullopt;
}

// Runs the row check over every row; the first rejection's text, if any.
// Rows are rejected by invalid values and by rows of the wrong shape.
std::optional<std::string> first_bad_row(const json::Array& rows, const RowCheck& check,
                                         const std::string& collection) {
    // The check rejects a row by throwing, and the first throw ends the loop, so later rows are
    // not checked. logic_error covers invalid values, and the two access errors come from reading
    // a row whose shape the check did not expect. Any other exception passes to the caller.
    try {
        for (const json::Value& row : rows) check(row, collection);
    } catch (const std::logic_error& e) {
        return std::string(e.what());
    } catch (const std::bad_variant_access& e) {
        return std::string(e.what());
    } catch (const std::bad_optional_access& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace

// Each store starts with a fresh recovery identifier, and keeps it until recover adopts the
// identifier of a record.
CollectionStore::CollectionStore(CollectionKind kind, RecoveryStore recovery)
    : kind_(std::move(kind)), recovery_(std::move(recovery)), recovery_id_(new_uuid()) {}

CollectionLoad CollectionStore::load(const RowCheck& check) {
    CollectionLoad result;
    std::error_code ignored;
    // The error code is ignored, so a failure to query the file counts as the file not existing.
    result.existed = fs::exists(kind_.file, ignored);
    // Reset first, so that a reload never keeps members from an earlier file.
    store_extras_ = json::Object{};
    // Every refusal empties the rows and marks the result read-only. A later call overwrites the
    // message, which happens when a newer Notes file is shown read-only and one of its rows then
    // fails the check.
    const auto refuse = [&](std::string error) {
        result.rows.clear();
        result.read_only = true;
        result.error = std::move(error);
    };

    // The root must be an object or a bare array within COLLECTION_LIMIT. A missing file yields an
    // empty object, which then loads as no rows. A file the loader refuses comes back read-only
    // with its error.
    JsonLoadResult loaded = load_json_or_default(
        kind_.file, [] { return json::Value(json::Object{}); }, {json::Type::Object, json::Type::Array},
        COLLECTION_LIMIT);
    result.quarantine_copy = loaded.quarantine_copy;
    if (loaded.read_only) {
        refuse(loaded.error.value_or(""));
    } else {
        // The rows are moved out of the loaded value: a collection may be
        // many megabytes.
        json::Value* rows = &loaded.value;
        // A bare array root is itself the rows. no_rows is used when an object root lacks the
        // collection's key, so that the file loads as an empty collection.
        json::Value no_rows = json::Array{};
        bool refused = false;
        if (loaded.value.is_object()) {
            json::Object& root = loaded.value.as_object();
            // Organizer collections carry their other top-level members through to the next save;
            // Notes drops them.
            if (!kind_.is_notes()) {
                for (const json::Member& member : root) {
                    if (member.key != "schema_version" && member.key != kind_.key) {
                        store_extras_.append(member.key, member.value);
                    }
                }
            }
            const json::Value* stored = root.find("schema_version");
            const std::optional<std::string> version =
                stored ? positive_version(*stored) : std::optional<std::string>("1");
            const bool newer = version && *version != "1";
            // A Notes file with an invalid version stops here with no rows, while a newer Notes
            // version still has its rows read and checked. The organizer refuses both cases, and
            // its rows are not read.
            if (kind_.is_notes()) {
                if (!version) {
                    refuse(std::string(core_messages::NOTES_BAD_VERSION));
                    refused = true;
                } else if (newer) {
                    // Shown read-only: its rows are still read.
                    refuse(fmt::format(fmt::runtime(core_messages::NOTES_NEWER), *version));
                }
            } else if (!version || newer) {
                refuse(fmt::format(fmt::runtime(core_messages::ORGANIZER_BAD_VERSION), kind_.key));
                refused = true;
            }
            json::Value* member = root.find(kind_.key);
            // A missing member gives an empty list, not an error.
            rows = member ? member : &no_rows;
        }
        if (!refused) {
            // For example, "tasks": {} is refused here as not a list.
            if (!rows->is_array()) {
                refuse(kind_.is_notes() ? std::string(core_messages::NOTES_NOT_A_LIST)
                                        : fmt::format(fmt::runtime(core_messages::ORGANIZER_NOT_A_LIST), kind_.key));
            } else if (std::optional<std::string> bad = first_bad_row(rows->as_array(), check, kind_.key)) {
                refuse(std::move(*bad));
            } else {
                // The array is moved rather than copied; loaded is not used after this.
                result.rows = std::move(rows->as_array());
            }
        }
    }

    // These flags drive save and recover. A read-only load blocks every save until recover
    // succeeds, and a read-only file without a quarantine copy is remembered so that recover can
    // have it copied before it is overwritten. Clearing preserve_before_write_ means a reload
    // cancels a copy that an earlier recover had asked for.
    read_only_ = result.read_only;
    uncopied_read_only_file_ = result.read_only && !result.quarantine_copy;
    preserve_before_write_ = false;
    return result;
}

// A Notes file holds only the version and the rows. Organizer files also get the extras from load
// or recover, which never contain those two keys because both filter them out.
json::Object CollectionStore::file_object(const json::Array& rows) const {
    json::Object object = kind_.is_notes() ? json::Object{} : store_extras_;
    object.set("schema_version", json::Value(COLLECTION_SCHEMA_VERSION));
    object.set(kind_.key, json::Value(rows));
    return object;
}

// Uses symlink_status so that a dangling link still counts as something to overwrite. Any failure
// to copy, whether thrown or an empty result, becomes CollectionNotPreservedError. That error
// aborts the save before the file is written and leaves preserve_before_write_ set, so the next
// save tries the copy again.
void CollectionStore::preserve_original() {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(kind_.file, error);
    if (!fs::exists(status)) {
        // Nothing is left to overwrite.
        preserve_before_write_ = false;
        return;
    }
    std::optional<fs::path> copy;
    try {
        copy = quarantine_copy(kind_.file, "replaced-by-recovery");
    } catch (const std::exception&) {
        copy.reset();
    }
    if (!copy) {
        throw CollectionNotPreservedError(fmt::format(fmt::runtime(core_messages::COLLECTION_NOT_PRESERVED),
                                                      kind_.file.filename().string()));
    }
    preserve_before_write_ = false;
}

CollectionSave CollectionStore::save(const json::Array& rows) {
    CollectionSave result;
    // Nothing is written; status and error carry the same text.
    if (read_only_) {
        result.status = kind_.is_notes() ? std::string(core_messages::NOTES_READ_ONLY)
                                         : fmt::format(fmt::runtime(core_messages::ORGANIZER_READ_ONLY), kind_.module);
        result.error = result.status;
        return result;
    }
    try {
        const json::Object object = file_object(rows);
        const std::string text = json_dumps_pretty(json::Value(object));
        // The limit is measured on the exact text that would be written, so that load can read the
        // file back. A file one byte over COLLECTION_LIMIT is refused before any recovery record
        // exists.
        if (text.size() > COLLECTION_LIMIT) {
            throw CollectionTooLargeError(fmt::format(fmt::runtime(core_messages::COLLECTION_TOO_LARGE), kind_.module,
                                                      COLLECTION_LIMIT));
        }
        RecoveryRecord record;
        // Each save reuses the store's identifier, so repeated saves keep one record for the
        // store.
        record.recovery_id = recovery_id_;
        record.module = kind_.module;
        record.title = "Kestrova " + kind_.module;
        record.original_path = kind_.file.string();
        record.saved_at = local_timestamp();
        record.payload = object;
        recovery_.save(record);
        // The record is written first and removed only after the atomic write succeeds. A failure
        // of the copy or of the write therefore leaves a record that holds the full object.
        if (preserve_before_write_) preserve_original();
        atomic_write_text(kind_.file, text, FileAccess::Private);
        recovery_.remove(recovery_id_);
    } catch (const std::exception& e) {
        // The refusals of this store say what to do in their message; other
        // failures are named by their kind.
        result.too_large = dynamic_cast<const CollectionTooLargeError*>(&e) != nullptr;
        const bool own = result.too_large || dynamic_cast<const CollectionNotPreservedError*>(&e) != nullptr;
        const std::string reason = own ? std::string(e.what()) : std::string(error_kind_name(e));
        result.status = kind_.is_notes()
                            ? fmt::format(fmt::runtime(core_messages::NOTES_NOT_SAVED), reason)
                            : fmt::format(fmt::runtime(core_messages::ORGANIZER_NOT_SAVED), kind_.module, reason);
        result.error = std::string(e.what());
        return result;
    }
    result.written = true;
    // Organizer saves leave status empty, so the view keeps its current text.
    if (kind_.is_notes()) result.status = std::string(core_messages::NOTES_SAVED);
    return result;
}

// Everything is checked before any member changes, so a throw leaves the store as it was. A
// missing schema_version is accepted, but any other value than the integer
// COLLECTION_SCHEMA_VERSION is refused, including the string "1".
std::optional<json::Array> CollectionStore::recover(const RecoveryRecord& record, const RowCheck& check) {
    if (record.module != kind_.module) return std::nullopt;
    const json::Object& payload = record.payload;
    const json::Value* version = payload.find("schema_version");
    if (version && !(version->is_int() && version->as_int() == COLLECTION_SCHEMA_VERSION)) {
        throw DataCorruptionError(fmt::format(fmt::runtime(core_messages::RECOVERED_SCHEMA_INCOMPATIBLE), kind_.module));
    }
    const json::Value* rows = payload.find(kind_.key);
    if (!rows || !rows->is_array()) {
        throw DataCorruptionError(fmt::format(fmt::runtime(core_messages::RECOVERED_COLLECTION_INVALID), kind_.module));
    }
    // Row messages name the collection as "recovered " followed by the module, for example
    // "recovered Tasks".
    if (std::optional<std::string> bad = first_bad_row(rows->as_array(), check, "recovered " + kind_.module)) {
        throw DataCorruptionError(*bad);
    }

    json::Object extras;
    if (!kind_.is_notes()) {
        for (const json::Member& member : payload) {
            if (member.key != "schema_version" && member.key != kind_.key) extras.append(member.key, member.value);
        }
    }
    store_extras_ = std::move(extras);
    // Only a read-only state whose file has no quarantine copy asks save to copy the file first; a
    // damaged file already got its copy during load.
    if (read_only_ && uncopied_read_only_file_) preserve_before_write_ = true;
    read_only_ = false;
    recovery_id_ = record.recovery_id;
    // The rows are copied out, because the record stays the caller's.
    return rows->as_array();
}

}  // namespace kestrova
