/*
 * Checks that each path used by backup and restore reaches its object through real directories
 * only, with no links, reparse points or redirecting mount points, and records identities for
 * later comparison so a swapped object is noticed. A path is made absolute without resolving links
 * and split into one component per level from the root, and each level is lstat-ed and checked.
 * Each prepare_* function captures a guard this way, and its recheck_* partner rebuilds the
 * identities and throws BackupIntegrityError on any difference. Regular files are opened without
 * following links, and the open handle is compared with the prior lstat both before and after
 * hashing. Every status query goes through platform::path_probe().
 */
#include "backup_service/guarded_paths.h"

#include <fmt/format.h>

#include <vector>

#include "data_boundary/sha256.h"

namespace kestrova::backup_detail {

namespace msg = backup_integrity_messages;

namespace {

// Every check here fails by throwing BackupIntegrityError. The overloads differ only in what fills
// the message's placeholder.
[[noreturn]] void fail(std::string_view message) { throw BackupIntegrityError(std::string(message)); }

[[noreturn]] void fail(std::string_view format, const fs::path& path) {
    // fmt::runtime is needed because the format is a runtime string_view rather than a
    // compile-time literal.
    throw BackupIntegrityError(fmt::format(fmt::runtime(format), path.string()));
}

[[noreturn]] void fail_label(std::string_view format, std::string_view label) {
    throw BackupIntegrityError(fmt::format(fmt::runtime(format), label));
}

// The entry's own status; a failure other than "missing" is reported with
// `unavailable` (a message with the path in it).
platform::FileStatus own_status(const fs::path& path, std::string_view unavailable) {
    // The status describes the entry itself, not a link's target. Any query error becomes an
    // integrity failure carrying `unavailable` and the path.
    std::error_code error;
    platform::FileStatus status = platform::path_probe().link_status(path, error);
    if (error) fail(unavailable, path);
    return status;
}

bool is_mount(const fs::path& path) {
    std::error_code error;
    const bool mount = platform::path_probe().is_mount_point(path, error);
    // Failing to decide is treated as an error, never as "not a mount".
    if (error) fail(msg::IDENTITY_UNAVAILABLE, path);
    return mount;
}

// A mount point on the chain redirects the path unless it shows a whole
// volume that only an administrator can mount, as a drive root does on
// Windows: on POSIX every volume is mounted into a folder, so a profile on
// its own partition or a tmpfs passes, while a bind mount of a folder or a
// FUSE mount does not. A mount the table does not describe is refused.
bool crosses_mount_redirection(const fs::path& path) {
    if (!is_mount(path)) return false;
    std::error_code error;
    const std::optional<platform::MountEntry> entry = platform::path_probe().mount_entry(path, error);
    return error || !entry || !platform::is_whole_volume_mount(*entry);
}

}  // namespace

// Unlike PathIdentity, the signature also includes the link count, so adding a hard link changes
// it.
FileSignature file_signature(const platform::FileStatus& status) noexcept {
    return FileSignature{status.device, status.inode, platform::file_type_bits(status.kind),
                         status.size,   status.mtime_ns, status.link_count};
}

bool signatures_match(const platform::FileStatus& a, const platform::FileStatus& b) noexcept {
    return file_signature(a) == file_signature(b);
}

// "~" and "~/x" expand to the home directory; "~user" is left as typed. lexically_normal folds "."
// and ".." textually without touching the filesystem, so "/a/link/.." becomes "/a" even if link
// points elsewhere.
fs::path absolute_without_resolution(const fs::path& path) {
    fs::path expanded = path;
    const std::string text = path.string();
    if (text == "~" || text.starts_with("~/")) {
        expanded = platform::home_dir();
        // For "~" or "~/", the size is at most 2, so only the home directory is used.
        if (text.size() > 2) expanded /= text.substr(2);
    }
    if (!expanded.is_absolute()) expanded = fs::current_path() / expanded;
    fs::path normal = expanded.lexically_normal();
    // "/a/b/" names the same folder as "/a/b"; keep the anchor's own slash.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

// Unlike own_status, a query error here throws std::system_error rather than BackupIntegrityError.
// A missing entry yields an empty optional.
std::optional<platform::FileStatus> lstat_or_none(const fs::path& path) {
    std::error_code error;
    platform::FileStatus status = platform::path_probe().link_status(path, error);
    if (error) throw std::system_error(error, "lstat " + path.string());
    if (!status.exists()) return std::nullopt;
    return status;
}

bool info_is_reparse(const platform::FileStatus& status) noexcept {
    return (status.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool info_is_linked(const platform::FileStatus& status) noexcept {
    // Any one of the three markers makes the entry count as linked.
    return status.is_link || status.kind == platform::FileKind::Symlink || info_is_reparse(status);
}

// When include_file_state is false, size and mtime keep PathIdentity's defaults. Directory
// identities then compare by device, inode, kind and attributes only, so writes inside a folder do
// not change its identity.
PathIdentity identity_from_stat(const platform::FileStatus& status, bool include_file_state) noexcept {
    PathIdentity id;
    id.device = status.device;
    id.inode = status.inode;
    id.kind = platform::file_type_bits(status.kind);
    id.attributes = status.attributes;
    if (include_file_state) {
        id.size = status.size;
        id.mtime_ns = status.mtime_ns;
    }
    return id;
}

PathIdentity identity(const fs::path& path, bool include_file_state) {
    const platform::FileStatus status = own_status(path, msg::IDENTITY_UNAVAILABLE);
    // A missing entry is reported with the same message as a failed query.
    if (!status.exists()) fail(msg::IDENTITY_UNAVAILABLE, path);
    if (info_is_linked(status)) fail(msg::IDENTITY_LINKED, path);
    return identity_from_stat(status, include_file_state);
}

std::vector<fs::path> chain_components(const fs::path& path) {
    // Example: "/a/b" yields "/", "/a" and "/a/b". The root always comes first, so the result is
    // never empty.
    if (!path.is_absolute() || !path.has_root_path()) fail(msg::PATH_NOT_ABSOLUTE);
    std::vector<fs::path> components;
    fs::path current = path.root_path();
    components.push_back(current);
    for (const fs::path& name : path.relative_path()) {
        if (name.empty()) continue;  // a trailing separator
        current /= name;
        components.push_back(current);
    }
    return components;
}

// Checks run in order: missing, linked, not a directory, then mount redirection.
// allow_anchor_mount skips only the last check.
PathIdentity assert_safe_directory_component(const fs::path& path, bool allow_anchor_mount) {
    const platform::FileStatus status = own_status(path, msg::IDENTITY_UNAVAILABLE);
    if (!status.exists()) fail(msg::DIRECTORY_MISSING, path);
    if (info_is_linked(status)) fail(msg::DIRECTORY_COMPONENT_LINKED, path);
    if (!status.is_directory()) fail(msg::COMPONENT_NOT_DIRECTORY, path);
    if (!allow_anchor_mount && crosses_mount_redirection(path)) fail(msg::COMPONENT_MOUNT, path);
    return identity_from_stat(status);
}

// Returns one (path, identity) pair per level. Comparing two chains with != detects a replacement
// at any level, not just at the end.
DirectoryChain capture_safe_directory_chain(const fs::path& path, bool create_missing) {
    const std::vector<fs::path> components = chain_components(path);
    DirectoryChain chain;
    chain.reserve(components.size());
    for (std::size_t i = 0; i < components.size(); ++i) {
        const fs::path& component = components[i];
        const platform::FileStatus status = own_status(component, msg::IDENTITY_UNAVAILABLE);
        if (!status.exists()) {
            if (!create_missing) fail(msg::DIRECTORY_MISSING, component);
            // One level at a time: each new folder is checked below before
            // the next one is made inside it.
            try {
                // A new folder is private to the owner (0700). A failure is reported as
                // CREATE_DIRECTORY_FAILED instead of the original exception.
                platform::path_probe().create_directory(component, 0700);
            } catch (const std::exception&) {
                fail(msg::CREATE_DIRECTORY_FAILED, component);
            }
        }
        // Only the root component may itself be a mount point; every deeper level must pass
        // crosses_mount_redirection.
        chain.emplace_back(component, assert_safe_directory_component(component, i == 0));
    }
    return chain;
}

PathIdentity ensure_safe_directory_chain(const fs::path& path) {
    // back() is always valid, because a chain holds at least the root.
    return capture_safe_directory_chain(path, true).back().second;
}

PathIdentity validate_safe_existing_chain(const fs::path& path) {
    return capture_safe_directory_chain(path, false).back().second;
}

BackupSourceGuard prepare_backup_source(const fs::path& profile, bool create) {
    BackupSourceGuard guard;
    guard.root = absolute_without_resolution(profile);
    guard.chain = capture_safe_directory_chain(guard.root, create);
    return guard;
}

void recheck_backup_source_guard(const BackupSourceGuard& guard) {
    // Rebuilds the chain without creating anything, so a folder removed since preparation fails as
    // missing.
    if (capture_safe_directory_chain(guard.root, false) != guard.chain) fail(msg::SOURCE_CHANGED);
}

BackupDestinationGuard prepare_backup_destination(const fs::path& path) {
    BackupDestinationGuard guard;
    guard.target = absolute_without_resolution(path);
    guard.parent = guard.target.parent_path();
    // The parent chain is created if needed, but the destination file itself is not.
    guard.parent_identity = ensure_safe_directory_chain(guard.parent);
    const platform::FileStatus status = own_status(guard.target, msg::IDENTITY_UNAVAILABLE);
    // An absent destination leaves target_identity empty; recheck_backup_destination then requires
    // it to stay absent.
    if (status.exists()) {
        if (info_is_linked(status)) fail(msg::DESTINATION_LINKED);
        if (!status.is_regular()) fail(msg::DESTINATION_NOT_REGULAR);
        // A file identity includes size and mtime, so a rewrite in place also counts as a change.
        guard.target_identity = identity_from_stat(status, true);
    }
    return guard;
}

void recheck_backup_destination(const BackupDestinationGuard& guard) {
    if (validate_safe_existing_chain(guard.parent) != guard.parent_identity) fail(msg::DESTINATION_PARENT_CHANGED);
    const platform::FileStatus status = own_status(guard.target, msg::IDENTITY_UNAVAILABLE);
    if (!guard.target_identity) {
        if (status.exists()) fail(msg::DESTINATION_APPEARED);
        return;
    }
    // Kind is part of the identity, so a destination replaced by a folder fails as well.
    if (!status.exists() || info_is_linked(status) || identity_from_stat(status, true) != *guard.target_identity) {
        fail(msg::DESTINATION_CHANGED);
    }
}

RestorePathGuard prepare_restore_guard(const fs::path& profile) {
    RestorePathGuard guard;
    guard.target = absolute_without_resolution(profile);
    guard.parent = guard.target.parent_path();
    guard.parent_identity = ensure_safe_directory_chain(guard.parent);
    const platform::FileStatus status = own_status(guard.target, msg::IDENTITY_UNAVAILABLE);
    if (status.exists()) {
        if (info_is_linked(status)) fail(msg::RESTORE_TARGET_LINKED);
        if (!status.is_directory()) fail(msg::RESTORE_TARGET_NOT_DIRECTORY);
        // Unlike the backup destination, the restore target itself may not be a mount point.
        if (is_mount(guard.target)) fail(msg::RESTORE_TARGET_MOUNT);
        guard.target_identity = identity_from_stat(status);
    }
    return guard;
}

// The caller supplies the identity to expect, which need not be guard.target_identity. An empty
// optional requires the target to be absent.
void recheck_restore_guard(const RestorePathGuard& guard, const std::optional<PathIdentity>& expected_target) {
    if (validate_safe_existing_chain(guard.parent) != guard.parent_identity) fail(msg::RESTORE_PARENT_CHANGED);
    const platform::FileStatus status = own_status(guard.target, msg::IDENTITY_UNAVAILABLE);
    if (!expected_target) {
        if (status.exists()) fail(msg::RESTORE_TARGET_APPEARED);
        return;
    }
    if (!status.exists()) fail(msg::RESTORE_TARGET_DISAPPEARED);
    if (info_is_linked(status) || identity_from_stat(status) != *expected_target) fail(msg::RESTORE_TARGET_IDENTITY);
}

// The path is lstat-ed first and then opened without following links. Matching the handle's status
// against that lstat proves the handle refers to the file that was checked.
BoundFile open_bound_regular(const fs::path& path, std::string_view label) {
    platform::PathProbe& probe = platform::path_probe();
    std::error_code error;
    const platform::FileStatus status = probe.link_status(path, error);
    if (error || !status.exists()) fail_label(msg::BOUND_UNAVAILABLE, label);
    if (info_is_linked(status) || !status.is_regular()) fail_label(msg::BOUND_NOT_REGULAR, label);
    platform::File file;
    platform::FileStatus opened;
    try {
        file = probe.open_read_no_follow(path);
        opened = probe.handle_status(file);
    } catch (const std::exception&) {
        fail_label(msg::BOUND_OPEN_FAILED, label);
    }
    if (!signatures_match(opened, status)) fail_label(msg::BOUND_OPEN_CHANGED, label);  // file closes here
    // The returned status is the one taken before opening. Later comparisons use it as the
    // baseline.
    return BoundFile{std::move(file), status};
}

// Hashes a regular file through a bound handle and accepts the result only if the file looks
// untouched: the handle's status after reading and a fresh lstat of the path must both match the
// pre-open status, and the bytes read must equal its size. It returns the uppercase hex digest and
// an identity taken after reading.
BoundHash hash_regular_path_bound(const fs::path& path, std::string_view label) {
    BoundFile bound = open_bound_regular(path, label);
    platform::PathProbe& probe = platform::path_probe();
    Sha256 hash;
    std::uint64_t count = 0;
    platform::FileStatus after;
    {
        std::vector<char> block(COPY_BLOCK_SIZE);
        try {
            for (;;) {
                const std::size_t n = bound.file.read_some(block.data(), block.size());
                if (n == 0) break;
                count += n;
                // Checked after each block, so reading stops soon after the cap is passed instead
                // of hashing an unbounded file.
                if (count > MAX_BACKUP_ARCHIVE_BYTES) fail_label(msg::BOUND_TOO_BIG, label);
                hash.update(std::string_view(block.data(), n));
            }
            after = probe.handle_status(bound.file);
            bound.file.close();
        } catch (const BackupIntegrityError&) {
            throw;
        } catch (const std::exception&) {
            fail_label(msg::BOUND_READ_FAILED, label);
        }
    }
    std::error_code error;
    // Taken after the handle is closed, this fresh lstat catches a rename or replacement of the
    // path made during hashing.
    const platform::FileStatus again = probe.link_status(path, error);
    if (error || !again.exists()) fail_label(msg::BOUND_DISAPPEARED, label);
    if (!signatures_match(after, bound.status) || !signatures_match(again, bound.status)) {
        fail_label(msg::BOUND_CHANGED, label);
    }
    // A file that shrank or grew without changing its signature is still caught by the byte count.
    if (count != bound.status.size) fail_label(msg::BOUND_SIZE_CHANGED, label);
    return BoundHash{hash.hex_upper(), identity_from_stat(after, true)};
}

// Opens the directory itself and syncs it, so entries created or renamed in it reach storage.
// Failures propagate from the platform calls.
void sync_directory(const fs::path& path) {
    platform::File folder = platform::File::open_directory(path);
    folder.sync();
    folder.close();
}

}  // namespace kestrova::backup_detail
