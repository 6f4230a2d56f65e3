/*
 * Stores crash-recovery snapshots as one pretty-printed JSON file per identifier inside a single
 * root folder, and reads them back strictly. RecoveryRecord::from_dict and to_dict convert between
 * a record and its JSON object. save and remove go through validate_id and checked_path, which
 * calls checked_root; list calls checked_root and repeats the per-file checks on each entry. list
 * treats any failure on one file as damage and moves that file into the quarantine folder under
 * the root, so later listings no longer see it. Only save creates the root; list, remove and clear
 * return early when it does not exist.
 */
#include "core/recovery_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/atomic_write.h"
#include "core/errors.h"
#include "data_boundary/boundary.h"
#include "data_boundary/text.h"
#include "data_boundary/write_gate.h"
#include "platform/device_names.h"
#include "platform/platform.h"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

// Every key a stored record may carry; from_dict rejects any other key, so a file with even one
// extra member counts as damaged.
constexpr std::array<std::string_view, 7> RECORD_FIELDS = {"title", "module", "payload", "saved_at",
                                                           "recovery_id", "original_path", "schema_version"};
// The members read as strings. A present one of another JSON type is corruption, while an absent
// one leaves the record's default, an empty string.
constexpr std::array<std::string_view, 5> TEXT_FIELDS = {"recovery_id", "module", "title", "original_path",
                                                         "saved_at"};

// ASCII-only test that ignores the current locale, used by validate_id.
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

[[noreturn]] void invalid(std::string_view message) { throw InvalidValueError(std::string(message)); }

// Reparse points are refused just like symbolic links wherever this is checked, so a folder or
// file that redirects elsewhere is not used.
bool has_reparse_bit(const platform::FileStatus& status) {
    return (status.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The name without its last extension; leading dots do not start one.
std::string stem_of(const std::string& name) {
    // Leading dots are skipped before looking for the extension: "a.b.json" gives "a.b", ".hidden"
    // has its only dot before start and stays ".hidden", and "..." has no other character and is
    // returned unchanged.
    const std::size_t start = name.find_first_not_of('.');
    if (start == std::string::npos) return name;
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot < start) ? name : name.substr(0, dot);
}

// Case-insensitive, so "A.JSON" is listed too; a name shorter than five characters cannot carry
// the suffix.
bool ends_with_json(const std::string& name) {
    if (name.size() < 5) return false;
    return text::ascii_lower(std::string_view(name).substr(name.size() - 5)) == ".json";
}

// Sorted so the error message names unknown keys in a stable order whatever the file's member
// order; names b and a come out as a then b, each passed through quoted_literal.
std::string sorted_name_list(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted_literal(names[i]);
    }
    return out + "]";
}

}  // namespace

// Checks run in a fixed order: unknown keys, then the schema version, then the text members, then
// the payload, so the first problem found decides which error is thrown.
RecoveryRecord RecoveryRecord::from_dict(const json::Object& data) {
    std::vector<std::string> unknown;
    for (const json::Member& m : data) {
        if (std::find(RECORD_FIELDS.begin(), RECORD_FIELDS.end(), m.key) == RECORD_FIELDS.end()) {
            unknown.push_back(m.key);
        }
    }
    if (!unknown.empty()) throw DataCorruptionError(std::string(core_messages::RECOVERY_UNKNOWN_FIELDS) + sorted_name_list(unknown));

    RecoveryRecord record;
    // An absent version keeps the default, STORE_SCHEMA_VERSION. A big integer beyond 64 bits
    // counts as positive unless its digits start with a minus sign, and is then taken as INT64_MAX
    // so the comparison below reports it as newer.
    if (const json::Value* version = data.find("schema_version")) {
        const bool positive = version->is_int() ? version->as_int() >= 1
                                                : version->type() == json::Type::BigInt &&
                                                      !version->as_bigint().digits.starts_with('-');
        if (!positive) throw DataCorruptionError(std::string(core_messages::RECOVERY_BAD_VERSION));
        const std::int64_t found = version->is_int() ? version->as_int() : INT64_MAX;
        // A newer file throws UnsupportedSchemaVersion rather than DataCorruptionError, keeping a
        // future file apart from a damaged one.
        if (found > STORE_SCHEMA_VERSION) throw UnsupportedSchemaVersion(found, STORE_SCHEMA_VERSION);
        record.schema_version = found;
    }
    for (std::string_view field : TEXT_FIELDS) {
        const json::Value* value = data.find(field);
        if (value == nullptr) continue;
        if (!value->is_string()) throw DataCorruptionError(std::string(core_messages::RECOVERY_BAD_TEXT));
        std::string text = value->as_string();
        if (field == "recovery_id") record.recovery_id = std::move(text);
        else if (field == "module") record.module = std::move(text);
        else if (field == "title") record.title = std::move(text);
        else if (field == "original_path") record.original_path = std::move(text);
        else record.saved_at = std::move(text);
    }
    // The payload is the only required member and must be a JSON object; a missing, array or null
    // payload is damage.
    const json::Value* payload = data.find("payload");
    if (payload == nullptr || !payload->is_object()) {
        throw DataCorruptionError(std::string(core_messages::RECOVERY_BAD_PAYLOAD));
    }
    record.payload = payload->as_object();
    return record;
}

// Always writes the current STORE_SCHEMA_VERSION, not the record's schema_version field, so a
// record read from an older file is written with the current number on its next save.
json::Object RecoveryRecord::to_dict() const {
    return json::Object{{"schema_version", STORE_SCHEMA_VERSION}, {"recovery_id", recovery_id},
                        {"module", module},          {"title", title},
                        {"original_path", original_path}, {"saved_at", saved_at},
                        {"payload", payload}};
}

RecoveryStore::RecoveryStore(fs::path root) : root_(std::move(root)) {}

// Accepts 1 to 128 ASCII letters, digits, underscores and hyphens that start with a letter or
// digit: "a-1" passes, while "-a", "a.b" or an empty identifier throw. The rules keep the
// identifier usable as a bare file name with no separators or dots.
std::string RecoveryStore::validate_id(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > 128 || !is_alnum(identifier.front()) ||
        !std::all_of(identifier.begin(), identifier.end(),
                     [](char c) { return is_alnum(c) || c == '_' || c == '-'; })) {
        invalid(core_messages::RECOVERY_BAD_ID);
    }
    // The whole identifier names the snapshot file, so the whole of it counts.
    if (platform::is_reserved_device_name(identifier)) invalid(core_messages::RECOVERY_RESERVED_ID);
    return std::string(identifier);
}

// With create, the profile must be writable and the folder is made first. In every case the root
// must then exist, must not itself be a link or reparse point, and must resolve to a directory.
// The canonical path is returned so callers build under, and compare against, the resolved
// location.
fs::path RecoveryStore::checked_root(bool create) const {
    if (create) {
        require_profile_writable(root_);
        std::error_code error;
        fs::create_directories(root_, error);
        // Something in the way (a file named like the folder) is reported by
        // the checks below in the store's own words.
        if (error && !platform::link_status(root_).exists()) {
            throw fs::filesystem_error("Could not create the recovery folder", root_, error);
        }
    }
    const platform::FileStatus status = platform::link_status(root_);
    if (!status.exists()) invalid(core_messages::RECOVERY_ROOT_MISSING);
    if (status.is_link || has_reparse_bit(status)) {
        invalid(core_messages::RECOVERY_ROOT_LINKED);
    }
    std::error_code error;
    const fs::path resolved = fs::canonical(root_, error);
    if (error || !platform::followed_status(resolved).is_directory()) invalid(core_messages::RECOVERY_ROOT_NOT_DIRECTORY);
    return resolved;
}

// The file is built directly under the resolved root, and its parent is resolved again and must
// equal that root. An existing file must be regular, not a link or reparse point, and have a
// single hard link, so a write cannot land in another file's contents; a missing file passes,
// since save is about to create it.
fs::path RecoveryStore::checked_path(std::string_view identifier, bool create) const {
    const std::string id = validate_id(identifier);
    const fs::path resolved_root = checked_root(create);
    const fs::path path = resolved_root / (id + ".json");
    std::error_code error;
    if (fs::canonical(path.parent_path(), error) != resolved_root || error) invalid(core_messages::RECOVERY_ESCAPED);
    const platform::FileStatus status = platform::link_status(path);
    if (status.exists() &&
        (status.is_link || has_reparse_bit(status) || !status.is_regular() || status.link_count > 1)) {
        invalid(core_messages::RECOVERY_FILE_LINKED);
    }
    return path;
}

fs::path RecoveryStore::save(const RecoveryRecord& record) const {
    // Module and identifier are checked before anything is serialised or any folder is created.
    if (!is_module_name(record.module)) invalid(core_messages::RECOVERY_UNKNOWN_MODULE);
    validate_id(record.recovery_id);
    const std::string text = json_dumps_pretty(json::Value(record.to_dict()));
    // A snapshot the next start could not read back would be a crash copy in
    // name only. Checked before the root is made, so a refusal leaves nothing.
    if (text.size() > RECOVERY_SNAPSHOT_LIMIT) {
        invalid(fmt::format(fmt::runtime(core_messages::RECOVERY_TOO_LARGE), RECOVERY_SNAPSHOT_LIMIT));
    }
    const fs::path path = checked_path(record.recovery_id, /*create=*/true);
    atomic_write_text(path, text, FileAccess::Private);
    return path;
}

// An unknown module filter is a caller error and throws. A root that does not exist gives an empty
// list; an error while inspecting it falls through to checked_root, which makes its own checks.
std::vector<RecoveryRecord> RecoveryStore::list(const std::optional<std::string>& module) const {
    if (module && !is_module_name(*module)) invalid(core_messages::RECOVERY_UNKNOWN_MODULE);
    std::error_code error;
    if (!platform::link_status(root_, error).exists() && !error) return {};
    const fs::path resolved_root = checked_root(/*create=*/false);

    std::vector<RecoveryRecord> kept;
    for (fs::directory_iterator it(resolved_root), end; it != end; ++it) {
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        // The quarantine folder and every name without a .json ending are skipped, so they are
        // never moved aside.
        if (name == QUARANTINE_DIR_NAME || !ends_with_json(name)) continue;
        try {
            // Every throw inside this try sends the file to the catch: members that are links, not
            // regular, multiply linked, badly named, too large, not strict JSON, or whose record
            // id differs from the file name are all quarantined.
            const platform::FileStatus status = platform::link_status(entry);
            if (status.is_link || !status.is_regular()) {
                throw DataCorruptionError(std::string(core_messages::RECOVERY_MEMBER_NON_REGULAR));
            }
            if (has_reparse_bit(status) || status.link_count > 1) {
                throw DataCorruptionError(std::string(core_messages::RECOVERY_MEMBER_LINKED));
            }
            // The stem must itself be a valid identifier, so "a b.json" fails here and is
            // quarantined.
            const std::string id = validate_id(stem_of(name));
            // Reading is bounded by the same limit save enforces, so any snapshot save accepted
            // can be read back.
            const json::Value value = strict_json_load_bytes(read_bounded(entry, RECOVERY_SNAPSHOT_LIMIT));
            if (!value.is_object()) throw DataCorruptionError(std::string(core_messages::RECOVERY_NOT_OBJECT));
            RecoveryRecord record = RecoveryRecord::from_dict(value.as_object());
            // The record must name its own file: "note-1.json" must hold recovery_id "note-1".
            if (record.recovery_id != id) throw DataCorruptionError(std::string(core_messages::RECOVERY_ID_MISMATCH));
            if (!is_module_name(record.module)) {
                throw DataCorruptionError(std::string(core_messages::RECOVERY_UNSUPPORTED_MODULE));
            }
            // With a filter, valid records of other modules are neither returned nor touched.
            if (!module || record.module == *module) kept.push_back(std::move(record));
        } catch (const std::exception& e) {
            // Moved aside, so a damaged snapshot is reported once and never offered.
            try {
                quarantine_move(entry, error_kind_name(e), quarantine_root());
            } catch (const std::exception&) {
                // The listing goes on even when the file cannot be preserved.
            }
        }
    }
    // Sorts by saved_at as plain text, descending; stable_sort keeps directory order among equal
    // stamps. Text order matches time order only when all stamps share one fixed-width format.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const RecoveryRecord& a, const RecoveryRecord& b) { return a.saved_at > b.saved_at; });
    return kept;
}

// The identifier is validated before the root is looked at, so a malformed id throws even when no
// snapshot exists. A missing root or an already deleted file counts as success, but checked_path
// still refuses a linked root or file.
void RecoveryStore::remove(std::string_view identifier) const {
    validate_id(identifier);
    std::error_code error;
    if (!platform::link_status(root_, error).exists() && !error) return;
    const fs::path path = checked_path(identifier, /*create=*/false);
    require_profile_writable(path);
    fs::remove(path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("Could not delete the recovery snapshot", path, error);
    }
}

// Removes only what list returns as valid; list has already moved damaged files aside, and the
// quarantine folder itself stays in place.
void RecoveryStore::clear() const {
    std::error_code error;
    if (!platform::link_status(root_, error).exists() && !error) return;
    for (const RecoveryRecord& record : list()) remove(record.recovery_id);
}

}  // namespace kestrova
