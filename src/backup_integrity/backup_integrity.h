#pragma once
// Profile backup archives: layout, manifest, limits, member-name rules, the
// checks on each ZIP entry and on each file's content, and the verification
// of an archive or of a folder holding an extracted profile.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup_integrity/errors.h"
#include "data_boundary/json.h"
#include "platform/platform.h"

namespace kestrova {

namespace fs = std::filesystem;

inline constexpr std::string_view MANIFEST_NAME = "KESTROVA_BACKUP_MANIFEST.json";
inline constexpr std::int64_t BACKUP_SCHEMA = 1;
inline constexpr std::string_view BACKUP_PRODUCT = "kestrova-suite";
inline constexpr std::string_view PROFILE_PREFIX = "profile";
inline constexpr std::uint64_t MAX_FILES = 4096;
inline constexpr std::uint64_t MAX_TOTAL_BYTES = 536870912;
inline constexpr std::uint64_t MAX_MEMBER_BYTES = 67108864;
inline constexpr std::uint64_t MAX_JSON_BYTES = 33554432;
inline constexpr std::uint64_t MAX_NESTED_FILES = 1024;
inline constexpr std::uint64_t MAX_NESTED_TOTAL_BYTES = 134217728;
inline constexpr std::uint64_t MAX_COMPRESSION_RATIO = 250;
inline constexpr std::size_t BACKUP_COPY_BLOCK = 1048576;
// Longest member name, in characters (code points).
inline constexpr std::size_t MAX_MEMBER_NAME_CHARS = 768;
// Member copies in the temporary folder are named this prefix, a unique
// part and ".tmp".
inline constexpr std::string_view MEMBER_TEMP_PREFIX = "kestrova-backup-member-";

// The outcome of a verification; failures raise BackupIntegrityError instead.
struct BackupVerification {
    bool valid = true;
    bool legacy = false;        // no manifest, and none was required
    std::uint64_t files = 0;    // payload files, the manifest not counted
    std::uint64_t bytes = 0;    // uncompressed bytes checked, the manifest included
    bool operator==(const BackupVerification&) const = default;
};

// One file's identity as the manifest lists it.
struct FileIdentity {
    std::uint64_t size = 0;
    std::string sha256;  // upper-case hexadecimal
    bool operator==(const FileIdentity&) const = default;
};

// A row of the manifest's "files".
struct ManifestRow {
    std::string path;  // the member name, "profile/..."
    std::uint64_t size = 0;
    std::string sha256;
};

// The normalized relative form of a member name ("profile//a.json" ->
// "profile/a.json"); throws BackupIntegrityError for an unsafe name.
std::string safe_member(std::string_view name);

// The key under which two normalized names collide: full Unicode case
// folding ("Notes.json" and "notes.json", "ß" and "ss" meet).
std::string backup_fold_key(std::string_view name);

// Upper-case SHA-256 of a file read in 1 MiB blocks (a final link is not followed).
std::string sha256_file(const fs::path& path);

// Checks one file's content by the extension of `name` (strict JSON, nested
// native containers, SQLite, pictures); throws BackupIntegrityError.
void semantic_validate_path(std::string_view name, const fs::path& file);

// Verifies a backup archive (a folder goes to verify_backup_directory).
BackupVerification verify_backup_artifact(const fs::path& path, bool require_manifest = false);
// Verifies a folder that holds an extracted profile and maybe a manifest.
BackupVerification verify_backup_directory(const fs::path& root, bool require_manifest = false);
// Rewrites an archive with a fresh manifest of its contents, then verifies it
// with the manifest required.
BackupVerification ensure_zip_manifest(const fs::path& path);

// Sorts rows by their case-folded path (the manifest's order).
void sort_manifest_rows(std::vector<ManifestRow>& rows);
// The manifest object: "schema", "product", "files" and, when given, "created_at".
json::Value manifest_value(const std::vector<ManifestRow>& rows,
                           const std::optional<std::string>& created_at = std::nullopt);
// Its written form: compact, keys sorted, non-ASCII escaped.
std::string manifest_text(const std::vector<ManifestRow>& rows,
                          const std::optional<std::string>& created_at = std::nullopt);
// Reads a manifest file strictly and checks schema, product and the file list.
json::Value parse_manifest(const fs::path& file);
// The manifest's rows as normalized name -> identity, every row checked.
std::map<std::string, FileIdentity> listed_identity(const json::Value& manifest);

// Calls `visit` for each regular file under `root` as soon as it is found
// (depth first); links, reparse points, special and hard-linked files and
// more than 4097 files are refused.
void walk_regular_files(const fs::path& root,
                        const std::function<void(const fs::path& file, const platform::FileStatus& status)>& visit);

// True when the path's own entry carries the reparse-point attribute; false
// when it cannot be inspected.
bool is_reparse(const fs::path& path) noexcept;

// Removes the member copies that killed runs left in the system's temporary
// folder (or `root`): files named exactly as the copies are, owned by the
// user, not links, and untouched for longer than older_than_seconds, but
// never less than one hour. Returns how many were removed; never throws.
std::size_t cleanup_stale_backup_temporaries(const std::optional<fs::path>& root = std::nullopt,
                                             double older_than_seconds = 3600);

namespace backup_detail {

// What the entry checks know about one ZIP entry.
struct ZipEntryInfo {
    std::string name;                          // as stored (decoded to UTF-8)
    std::optional<std::uint32_t> unix_mode;    // upper 16 bits of the external attributes
    std::int64_t size = 0;                     // declared uncompressed size
    std::int64_t compressed_size = 0;
};

// The entry checks: returns the normalized name; throws BackupIntegrityError.
std::string check_zip_entry(const ZipEntryInfo& entry);

}  // namespace backup_detail

}  // namespace kestrova
