#pragma once
// Guarded profile paths: identities of file-system entries taken without
// following links, the chain of folders from a path's anchor, guards of the
// backup source, the backup destination and the restore target that are
// checked again right before each step, and reads bound to one open handle.
// Every failure is a BackupIntegrityError.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup_integrity/errors.h"
#include "platform/path_identity.h"
#include "platform/platform.h"

namespace kestrova::backup_detail {

namespace fs = std::filesystem;

// Bounds every read of a whole archive file: MAX_TOTAL_BYTES plus 16 MiB.
inline constexpr std::uint64_t MAX_BACKUP_ARCHIVE_BYTES = 553648128;

// Which entry a path names, compared field by field.
struct PathIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t kind = 0;        // file-type bits of the mode
    std::uint32_t attributes = 0;  // platform attribute bits (0 on POSIX)
    std::optional<std::uint64_t> size;      // only with the file state
    std::optional<std::int64_t> mtime_ns;   // only with the file state
    bool operator==(const PathIdentity&) const = default;
};

// Device, inode, kind, size, modification time and hard-link count of a status.
struct FileSignature {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t kind = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t link_count = 0;
    bool operator==(const FileSignature&) const = default;
};

FileSignature file_signature(const platform::FileStatus& status) noexcept;
bool signatures_match(const platform::FileStatus& a, const platform::FileStatus& b) noexcept;

// (folder, identity) from the anchor down to the path itself.
using DirectoryChain = std::vector<std::pair<fs::path, PathIdentity>>;

// The profile folder being backed up.
struct BackupSourceGuard {
    fs::path root;  // absolute, unresolved
    DirectoryChain chain;
};

// The backup file being written.
struct BackupDestinationGuard {
    fs::path target;
    fs::path parent;
    PathIdentity parent_identity;
    std::optional<PathIdentity> target_identity;  // with file state; absent when none existed
};

// The profile folder being replaced by a restore.
struct RestorePathGuard {
    fs::path target;
    fs::path parent;
    PathIdentity parent_identity;
    std::optional<PathIdentity> target_identity;  // without file state; absent when none existed
};

// A regular file opened for reading through a handle bound to the path's identity.
struct BoundFile {
    platform::File file;
    platform::FileStatus status;  // the path's own status before opening
};

struct BoundHash {
    std::string sha256;     // upper-case hexadecimal
    PathIdentity identity;  // with file state, of the handle after reading
};

// "~" expanded, made absolute, "." and ".." removed by text; nothing on disk is read.
fs::path absolute_without_resolution(const fs::path& path);
// The entry's own status, or absent when it does not exist (other errors throw
// std::system_error).
std::optional<platform::FileStatus> lstat_or_none(const fs::path& path);
bool info_is_reparse(const platform::FileStatus& status) noexcept;
// A symbolic link or a reparse point of any kind.
bool info_is_linked(const platform::FileStatus& status) noexcept;

PathIdentity identity(const fs::path& path, bool include_file_state = false);
PathIdentity identity_from_stat(const platform::FileStatus& status, bool include_file_state = false) noexcept;

// The anchor, then the anchor with each further name, down to the path.
std::vector<fs::path> chain_components(const fs::path& path);
PathIdentity assert_safe_directory_component(const fs::path& path, bool allow_anchor_mount = false);
DirectoryChain capture_safe_directory_chain(const fs::path& path, bool create_missing = false);
// The folder's identity after creating its missing folders (mode 0700).
PathIdentity ensure_safe_directory_chain(const fs::path& path);
// The folder's identity; creates nothing.
PathIdentity validate_safe_existing_chain(const fs::path& path);

BackupSourceGuard prepare_backup_source(const fs::path& profile, bool create = false);
void recheck_backup_source_guard(const BackupSourceGuard& guard);

BackupDestinationGuard prepare_backup_destination(const fs::path& path);
void recheck_backup_destination(const BackupDestinationGuard& guard);

RestorePathGuard prepare_restore_guard(const fs::path& profile);
void recheck_restore_guard(const RestorePathGuard& guard, const std::optional<PathIdentity>& expected_target);

BoundFile open_bound_regular(const fs::path& path, std::string_view label);
BoundHash hash_regular_path_bound(const fs::path& path, std::string_view label);

// Makes a folder's entry changes durable; errors propagate (std::system_error).
void sync_directory(const fs::path& path);

}  // namespace kestrova::backup_detail
