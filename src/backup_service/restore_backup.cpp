// Transactional restore: the chosen archive copied privately, verified,
// extracted into a staging folder and verified again as a folder; the single
// commit is the rename of the staging profile onto the profile path. The
// previous profile steps aside under a rollback name until then and is put
// back on any failure. Recovery repairs a restore stopped between renames.

#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "backup_integrity/zip_access.h"
#include "backup_service/backup_service.h"
#include "backup_service/guarded_paths.h"
#include "backup_service/service_common.h"
#include "core/profile.h"
#include "data_boundary/json_codec.h"
#include "data_boundary/sha256.h"
#include "data_boundary/write_gate.h"
#include "platform/tree_ops.h"

namespace kestrova {

using namespace backup_detail;
namespace msg = backup_service_messages;
namespace states = profile_states;

namespace {

// The private copy of the archive is written inside the staging root under this name, so it is
// removed together with the staging folder and is never beside the profile.
constexpr std::string_view SNAPSHOT_NAME = "verified-source.kbackup";
// Inside the staging root, the previous profile is moved to this name before deletion, so a
// deletion stopped part way leaves its remains where recovery removes them.
constexpr std::string_view DISCARDED_PROFILE_NAME = "previous-profile";

// Both prefixes come from the profile folder's name, and a transaction appends its own token to
// each. find_restore_leftovers matches prefix plus "*", so any leftover from any earlier run of
// the same profile is found.
struct TransactionNames {
    std::string staging_prefix;   // "." + N + ".restore-staging-"
    std::string rollback_prefix;  // "." + N + ".rollback-"
};

// For the profile "/home/u/data" this gives ".data.restore-staging-" and ".data.rollback-". Both
// are hidden siblings in the same parent, so later renames stay within one folder.
TransactionNames names_for(const fs::path& profile) {
    const std::string n = profile.filename().string();
    return {"." + n + ".restore-staging-", "." + n + ".rollback-"};
}

// Always throws. The rollback path is carried as a string only when one is given, so callers
// report a kept previous profile just by passing its path.
[[noreturn]] void state_error(std::string_view message, std::string_view state,
                              const std::optional<fs::path>& rollback = std::nullopt) {
    throw BackupRestoreStateError(std::string(message), std::string(state),
                                  rollback ? std::optional<std::string>(rollback->string()) : std::nullopt);
}

// A std::system_error from lstat_or_none is swallowed, so an entry that cannot be examined counts
// as absent. Cleanup and reporting paths use this because they must not throw.
std::optional<platform::FileStatus> status_or_none(const fs::path& path) {
    try {
        return lstat_or_none(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Counts as a mount point when the parent cannot be examined, when the entry's device differs from
// its parent's, or when the entry and its parent have the same device and inode, as a filesystem
// root does.
bool is_mount_point(const fs::path& path, const platform::FileStatus& status) {
    std::error_code error;
    const platform::FileStatus parent = platform::link_status(path.parent_path(), error);
    if (error || !parent.exists()) return true;
    return parent.device != status.device || (parent.inode == status.inode && parent.device == status.device);
}

// A transaction folder that may be renamed or deleted: present, unlinked, a
// folder, and not a mount point.
fs::path safe_transaction_directory(const fs::path& path, bool rollback) {
    // Errors from lstat_or_none are dropped, so an entry that cannot be examined is refused like a
    // missing one.
    std::optional<platform::FileStatus> st;
    try {
        st = lstat_or_none(path);
    } catch (const std::system_error&) {
    }
    // The folder must exist, must not be a link or reparse point, must be a directory and must not
    // be a mount point. Only then may it be renamed or deleted.
    if (!st || info_is_linked(*st) || !st->is_directory() || is_mount_point(path, *st)) {
        if (rollback) state_error(msg::UNSAFE_ROLLBACK, states::UNKNOWN, path);
        // Reached only when rollback is false, because state_error never returns. A refused
        // staging folder reports no kept path.
        state_error(msg::UNSAFE_STAGING, states::UNKNOWN);
    }
    return path;
}

// Opens a regular file through a handle bound to the path's identity (the
// guards' bound opening, on a handle that can be read twice).
std::pair<platform::RandomAccessFile, platform::FileStatus> open_bound_rereadable(const fs::path& path,
                                                                               std::string_view label) {
    // The path's own status is taken first, and links and non-regular entries are refused before
    // anything is opened, so opening cannot follow a link.
    std::optional<platform::FileStatus> st;
    try {
        st = lstat_or_none(path);
    } catch (const std::system_error&) {
        fail(backup_integrity_messages::BOUND_UNAVAILABLE, label);
    }
    if (!st) fail(backup_integrity_messages::BOUND_UNAVAILABLE, label);
    if (info_is_linked(*st) || !st->is_regular()) fail(backup_integrity_messages::BOUND_NOT_REGULAR, label);
    platform::RandomAccessFile file;
    try {
        file = platform::RandomAccessFile::open_read_no_follow(path);
    } catch (const std::system_error&) {
        fail(backup_integrity_messages::BOUND_OPEN_FAILED, label);
    }
    // The open handle must show the same device, inode, kind, size, modification time and link
    // count as the path did. This proves the handle reads the entry that was checked.
    if (!signatures_match(file.status(), *st)) fail(backup_integrity_messages::BOUND_OPEN_CHANGED, label);
    return {std::move(file), *st};
}

// Reads the source twice through one handle. The first pass copies and hashes, and the second only
// hashes. Statuses, byte counts and digests must then all agree, and the written copy is hashed
// once more from disk. Returns the first pass's upper-case hexadecimal SHA-256.
std::string copy_restore_source_snapshot(const fs::path& source, const fs::path& destination,
                                         ProgressReporter& progress) {
    auto [input, before] = open_bound_rereadable(source, msg::SOURCE_LABEL);
    // Both readings of the archive count.
    progress.stage(BackupProgress::Stage::Copying, 0, before.size * 2);
    platform::RandomAccessFile output;
    try {
        // Exclusive creation fails if the destination already exists, so nothing already in the
        // staging root is overwritten.
        output = platform::RandomAccessFile::create_exclusive(destination, 0600);
    } catch (const std::system_error&) {
        fail(msg::SOURCE_COPY_FAILED);
    }
    try {
        // The mode is set to 0600 explicitly instead of depending on the creation mode alone.
        platform::restrict_mode(destination, 0600);
        std::string block(COPY_BLOCK_SIZE, '\0');
        Sha256 first;
        std::uint64_t first_count = 0;
        platform::FileStatus first_status, second_status;
        std::string first_digest, second_digest;
        std::uint64_t second_count = 0;
        try {
            for (;;) {
                const std::size_t n = input.read_some(block.data(), block.size());
                if (n == 0) break;
                first_count += n;
                // Reading more bytes than the status reported means the file grew while being
                // read. For example, a 1000-byte file that yields 1001 bytes stops here instead of
                // copying on.
                if (first_count > MAX_BACKUP_ARCHIVE_BYTES || first_count > before.size) {
                    fail(msg::SOURCE_CHANGED_OR_LIMITS);
                }
                const std::string_view data(block.data(), n);
                first.update(data);
                output.write_all(data);
                progress.add_bytes(n);
            }
            // The copy is made durable and closed before the rewind, so the later bound hash reads
            // finished data.
            output.sync();
            output.close();
            first_status = input.status();
            first_digest = first.hex_upper();
            input.rewind();
            Sha256 second;
            for (;;) {
                const std::size_t n = input.read_some(block.data(), block.size());
                if (n == 0) break;
                second_count += n;
                // The second pass is bounded only by the absolute limit. Any change in length is
                // caught by the count comparison that follows.
                if (second_count > MAX_BACKUP_ARCHIVE_BYTES) fail(msg::SOURCE_LIMITS);
                second.update(std::string_view(block.data(), n));
                progress.add_bytes(n);
            }
            second_status = input.status();
            second_digest = second.hex_upper();
        } catch (const BackupIntegrityError&) {
            throw;
        } catch (const std::exception&) {
            fail(msg::SOURCE_COPY_FAILED);
        }
        // The path is examined again after both passes. A replacement or change of the source
        // during the copy shows up as a mismatching signature, count or digest. For example, one
        // byte appended between the passes makes second_count equal size+1, which differs from
        // first_count.
        const std::optional<platform::FileStatus> after = status_or_none(source);
        if (!after || !signatures_match(first_status, before) || !signatures_match(second_status, before) ||
            !signatures_match(*after, before) || first_count != before.size || second_count != first_count ||
            first_digest != second_digest) {
            fail(msg::SOURCE_CHANGED);
        }
        // The copy is re-opened by path and hashed, so the bytes on disk, not the bytes that were
        // written, must match the source digest.
        const BoundHash copy = hash_regular_path_bound(destination, msg::SNAPSHOT_LABEL);
        if (copy.sha256 != first_digest) fail(msg::SNAPSHOT_MISMATCH);
        return first_digest;
    } catch (...) {
        // The output handle is closed by assigning an empty one before the file is removed.
        // Removal errors are ignored so that the original exception is the one rethrown.
        output = platform::RandomAccessFile();
        std::error_code ignored;
        fs::remove(destination, ignored);
        throw;
    }
}

// Owns one opened archive member and closes it on destruction. Copying is deleted so the member
// cannot be closed twice. read returns 0 at the member's end and throws on a negative result.
struct ZipMember {
    zip_file_t* file = nullptr;
    ZipMember(zip_t* archive, zip_uint64_t index) {
        file = zip_fopen_index(archive, index, 0);
        if (file == nullptr) throw std::runtime_error("an archive member could not be opened");
    }
    ~ZipMember() {
        if (file != nullptr) zip_fclose(file);
    }
    ZipMember(const ZipMember&) = delete;
    ZipMember& operator=(const ZipMember&) = delete;
    std::size_t read(char* buffer, std::size_t size) {
        const zip_int64_t n = zip_fread(file, buffer, size);
        if (n < 0) throw std::runtime_error("an archive member could not be read");
        return static_cast<std::size_t>(n);
    }
};

// Splits on "/" and drops empty segments. For example, "a//b/" gives ["a", "b"] and "" gives an
// empty list. Because of this, leading, doubled and trailing slashes add no components.
std::vector<std::string> split_components(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = name.find('/', start);
        const std::size_t end = slash == std::string::npos ? name.size() : slash;
        if (end > start) parts.push_back(name.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Two passes over the entries. The first only totals sizes for progress and skips entries it
// cannot read. The second throws on them, maps each member under the profile prefix to a path in
// the staging profile, creates its folders, enforces the limits, and writes it with exact size
// checks.
void extract_to_staging(const fs::path& archive_path, const fs::path& staging_profile, ProgressReporter& progress) {
    // The verification's reader: names as the central directory stores them.
    const ZipReader archive(archive_path);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // The totals for the display; the loop below checks every entry itself.
    std::uint64_t files_total = 0;
    std::uint64_t bytes_total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            (st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
            continue;
        }
        const std::string_view name(st.name);
        // Manifest and folder entries are left out of the totals, just as the main loop skips
        // them, so the progress total matches what is written.
        if (name == MANIFEST_NAME || name.ends_with('/')) continue;
        ++files_total;
        bytes_total += st.size;
    }
    progress.stage(BackupProgress::Stage::Extracting, files_total, bytes_total);
    std::uint64_t files = 0;
    std::uint64_t total = 0;
    std::string block(COPY_BLOCK_SIZE, '\0');
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0 ||
            (st.valid & ZIP_STAT_SIZE) == 0) {
            throw std::runtime_error("an archive entry could not be read");
        }
        // The name from archive.entry is used for all path building and checking, after it passes
        // through safe_member, rather than st.name.
        const std::string raw_name = archive.entry(index).name;
        const std::string name = safe_member(raw_name);
        // Folder entries are recognised by the stored name's trailing slash. Folders are created
        // only as parents of files.
        if (name == MANIFEST_NAME || raw_name.ends_with('/')) continue;
        const std::vector<std::string> parts = split_components(name);
        // A member must have the profile prefix followed by at least one more component, and the
        // prefix is then dropped. For example, "<prefix>/notes/a.txt" becomes
        // staging_profile/notes/a.txt, while "<prefix>" alone or "other/a.txt" fails.
        if (parts.size() < 2 || parts.front() != PROFILE_PREFIX) fail(msg::OUTSIDE_PROFILE, raw_name);
        fs::path destination = staging_profile;
        for (std::size_t p = 1; p < parts.size(); ++p) destination /= parts[p];
        const fs::path parent = destination.parent_path();
        // Creates each intermediate folder in turn. create_directory returns false without an
        // error for an existing folder, so shared folders are reused, and only new folders get
        // mode 0700.
        for (fs::path level = staging_profile; const std::string& part :
             std::vector<std::string>(parts.begin() + 1, parts.end() - 1)) {
            level /= part;
            std::error_code error;
            if (fs::create_directory(level, error)) platform::restrict_mode(level, 0700);
            if (error) throw std::system_error(error, "mkdir");
        }
        // The parent is examined after it is created. If a link or non-folder occupies that name,
        // the file is refused rather than written through it.
        const std::optional<platform::FileStatus> parent_status = lstat_or_none(parent);
        if (!parent_status || info_is_linked(*parent_status) || !parent_status->is_directory()) {
            fail(msg::STAGING_LINKED);
        }
        ++files;
        total += st.size;
        // The limits are checked against declared sizes before the file exists. total accumulates
        // declared sizes, so the sum over all members is capped as well as each member.
        if (files > MAX_FILES || st.size > MAX_MEMBER_BYTES || total > MAX_TOTAL_BYTES) fail(msg::EXTRACTION_LIMITS);
        // Exclusive creation makes a second member with the same path fail instead of replacing
        // the first.
        platform::RandomAccessFile out = platform::RandomAccessFile::create_exclusive(destination, 0600);
        ZipMember member(archive.get(), index);
        std::uint64_t written = 0;
        for (;;) {
            // Reading until the reader reports the end lets it check the CRC.
            const std::size_t n = member.read(block.data(), block.size());
            if (n == 0) break;
            written += n;
            // Stops as soon as a member yields more than it declared, without writing the excess.
            if (written > st.size || written > MAX_MEMBER_BYTES) fail(msg::MEMBER_EXCEEDED, name);
            out.write_all(std::string_view(block.data(), n));
            progress.add_bytes(n);
        }
        out.sync();
        out.close();
        // A member shorter than declared is refused after its data is synced and closed.
        if (written != st.size) fail(msg::MEMBER_SIZE_MISMATCH, name);
        semantic_validate_path(name, destination);
        progress.file_done();
        crash_point("restore: member extracted");
    }
}

// Builds the manifest that folder verification expects. It reads the archive manifest from the
// private copy, strips the profile prefix from each row's path, keeps size and sha256, and writes
// the result into the staging profile with product and schema taken from constants.
void write_rebased_manifest(const fs::path& archive_path, const fs::path& staging_profile) {
    const ZipReader archive(archive_path);
    // ZIP_FL_ENC_RAW matches the name exactly as stored in the archive.
    const zip_int64_t index = zip_name_locate(archive.get(), std::string(MANIFEST_NAME).c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) fail(backup_integrity_messages::MANIFEST_MISSING);
    std::string text;
    {
        ZipMember member(archive.get(), static_cast<zip_uint64_t>(index));
        std::string block(COPY_BLOCK_SIZE, '\0');
        for (;;) {
            const std::size_t n = member.read(block.data(), block.size());
            if (n == 0) break;
            text.append(block.data(), n);
            // The size cap is checked while reading, so an oversized manifest is never held whole.
            if (text.size() > MAX_JSON_BYTES) fail(backup_integrity_messages::JSON_TOO_BIG, MANIFEST_NAME);
        }
    }
    const json::Value manifest = strict_json_load_bytes(text);
    const json::Value* files = manifest.is_object() ? manifest.as_object().find("files") : nullptr;
    if (files == nullptr || !files->is_array()) fail(backup_integrity_messages::MANIFEST_FILES);
    json::Array rebased;
    for (const json::Value& row : files->as_array()) {
        const json::Value* path = row.is_object() ? row.as_object().find("path") : nullptr;
        if (path == nullptr || !path->is_string()) fail(backup_integrity_messages::MANIFEST_ROW);
        const std::vector<std::string> parts = split_components(safe_member(path->as_string()));
        if (parts.size() < 2 || parts.front() != PROFILE_PREFIX) fail(msg::NON_PROFILE_MANIFEST);
        std::string relative;
        // For example, "<prefix>/notes/a.txt" becomes "notes/a.txt", the form relative to the
        // staging profile.
        for (std::size_t p = 1; p < parts.size(); ++p) relative += (p > 1 ? "/" : "") + parts[p];
        json::Object out;
        out.append("path", relative);
        const json::Value* size = row.as_object().find("size");
        const json::Value* digest = row.as_object().find("sha256");
        // A missing size or digest is written as a null value rather than omitted.
        out.append("size", size != nullptr ? *size : json::Value());
        out.append("sha256", digest != nullptr ? *digest : json::Value());
        rebased.emplace_back(std::move(out));
    }
    json::Object object;
    object.append("files", std::move(rebased));
    object.append("product", std::string(BACKUP_PRODUCT));
    object.append("schema", static_cast<long long>(BACKUP_SCHEMA));
    // Exclusive creation fails if an extracted member already holds the manifest's name in the
    // staging profile.
    platform::RandomAccessFile out =
        platform::RandomAccessFile::create_exclusive(staging_profile / std::string(MANIFEST_NAME), 0600);
    out.write_all(json_dumps_compact_sorted(object));
    out.sync();
    out.close();
}

// Syncs every regular file, then gathers folders breadth-first without entering links. The vector
// grows while it is walked, which is why it is indexed rather than iterated, since push_back would
// invalidate iterators.
void sync_staging_tree(const fs::path& folder) {
    walk_regular_files(folder, [](const fs::path& file, const platform::FileStatus&) { platform::sync_file_path(file); });
    std::vector<fs::path> folders{folder};
    for (std::size_t i = 0; i < folders.size(); ++i) {
        for (const std::string& name : platform::list_folder_names(folders[i])) {
            const fs::path child = folders[i] / name;
            const std::optional<platform::FileStatus> st = lstat_or_none(child);
            if (st && st->is_directory() && !info_is_linked(*st)) folders.push_back(child);
        }
    }
    // Deepest first, so that each folder's entry is durable before its parent's.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) sync_directory(*it);
}

// Sorting makes the order deterministic, and recovery reports and restores the first rollback in
// that order.
std::vector<fs::path> matching_entries(const fs::path& parent, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const std::string& name : platform::list_folder_names(parent)) {
        if (platform::name_matches(prefix + "*", name)) out.push_back(parent / name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Joins with "\n" and adds no trailing newline. An empty list gives an empty string.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\n";
        out += lines[i];
    }
    return out;
}

}  // namespace

// Returns empty lists when the parent folder does not exist. Kinds are not checked here, and
// callers check every entry before acting on it.
RestoreLeftovers find_restore_leftovers(const fs::path& profile_arg) {
    const fs::path profile = absolute_without_resolution(profile_arg);
    const fs::path parent = profile.parent_path();
    RestoreLeftovers leftovers;
    if (!lstat_or_none(parent)) return leftovers;
    const TransactionNames names = names_for(profile);
    leftovers.staging = matching_entries(parent, names.staging_prefix);
    leftovers.rollbacks = matching_entries(parent, names.rollback_prefix);
    return leftovers;
}

// Every rollback is checked and its identity recorded before anything is renamed. A missing
// profile with exactly one rollback is renamed back. Each staging folder is then removed after
// rechecks, and removal failures only become warnings. Rollbacks left while a profile exists are
// reported as retained and are not deleted.
RecoveryResult recover_abandoned_restore_state(const fs::path& profile_arg) {
    const fs::path profile = absolute_without_resolution(profile_arg);
    RestorePathGuard guard;
    try {
        guard = prepare_restore_guard(profile);
    } catch (const BackupIntegrityError& e) {
        state_error(e.what(), states::UNKNOWN);
    }
    std::vector<fs::path> staging, rollbacks;
    try {
        RestoreLeftovers leftovers = find_restore_leftovers(profile);
        staging = std::move(leftovers.staging);
        rollbacks = std::move(leftovers.rollbacks);
    } catch (const std::system_error& e) {
        state_error(fmt::format(fmt::runtime(backup_integrity_messages::WALK_LIST), kind_of(e)), states::UNKNOWN);
    }
    std::vector<PathIdentity> rollback_ids;
    for (const fs::path& rollback : rollbacks) {
        safe_transaction_directory(rollback, true);
        rollback_ids.push_back(identity(rollback));
    }
    RecoveryResult result;
    std::optional<PathIdentity> expected = guard.target_identity;
    // The profile is absent but a rollback exists, which means a restore stopped after moving the
    // profile aside and before its commit.
    if (!guard.target_identity && !rollbacks.empty()) {
        // Several rollbacks leave it ambiguous which one to reactivate, so nothing is renamed and
        // the first is reported.
        if (rollbacks.size() > 1) state_error(msg::MULTIPLE_ROLLBACKS, states::PREVIOUS_RETAINED, rollbacks.front());
        try {
            // Passing no expected identity requires the profile path to still be absent, and the
            // rename never replaces an entry.
            recheck_restore_guard(guard, std::nullopt);
            if (identity(rollbacks.front()) != rollback_ids.front()) fail(msg::ROLLBACK_IDENTITY_RECOVERY);
            platform::rename_no_replace(rollbacks.front(), profile);
        } catch (const std::exception&) {
            state_error(msg::REACTIVATION_FAILED, states::PREVIOUS_RETAINED, rollbacks.front());
        }
        crash_point("recover: previous profile reactivated");
        result.recovered_previous_profile = true;
        // Later staging removals now check the guard against the reactivated profile. The list is
        // cleared so the consumed rollback is not reported as retained.
        expected = rollback_ids.front();
        rollbacks.clear();
        try {
            sync_directory(guard.parent);
        } catch (const std::exception& e) {
            result.cleanup_warnings.push_back(fmt::format(fmt::runtime(msg::REACTIVATED_SYNC_WARNING), kind_of(e)));
        }
    }
    for (const fs::path& folder : staging) {
        // Outside the try block, so an unsafe staging folder ends recovery with a state error
        // instead of a warning.
        safe_transaction_directory(folder, false);
        const PathIdentity recorded = identity(folder);
        try {
            // The guard is rechecked and the folder's identity compared again right before
            // removal, so a folder swapped in after it was examined is not deleted.
            recheck_restore_guard(guard, expected);
            if (identity(folder) != recorded) fail(msg::STAGING_IDENTITY_CLEANUP);
            platform::remove_tree_no_follow(folder);
            crash_point("recover: abandoned staging removed");
        } catch (const std::exception&) {
            result.cleanup_warnings.push_back(fmt::format(fmt::runtime(msg::STAGING_NOT_REMOVED), folder.string()));
        }
    }
    for (const fs::path& rollback : rollbacks) result.retained_rollback_paths.push_back(rollback.string());
    return result;
}

// Recovers the default profile at data_root().
RecoveryResult recover_abandoned_restore_state() { return recover_abandoned_restore_state(data_root()); }

namespace {

// One restore: the guarded profile, the transaction's folders beside it, and
// how far the swap has gone.
class RestoreTransaction {
public:
    // recovery_ is declared before guard_, so recovery runs first and the guard sees any
    // reactivated profile. The token makes the paths unique per run. For example, profile /p/data
    // gives /p/.data.restore-staging-<token>/data, the snapshot beside it, and
    // /p/.data.rollback-<token>.
    RestoreTransaction(const fs::path& archive, const fs::path& profile, const BackupProgressCallback& progress)
        : progress_(progress), archive_(archive), profile_(profile),
          recovery_(recover_abandoned_restore_state(profile)) {
        try {
            guard_ = prepare_restore_guard(profile);
        } catch (const BackupIntegrityError& e) {
            state_error(e.what(), states::UNKNOWN);
        }
        had_profile_ = guard_.target_identity.has_value();
        const std::string token = uuid_hex();
        const TransactionNames names = names_for(profile);
        staging_root_ = guard_.parent / (names.staging_prefix + token);
        staging_profile_ = staging_root_ / profile.filename();
        snapshot_ = staging_root_ / std::string(SNAPSHOT_NAME);
        rollback_ = guard_.parent / (names.rollback_prefix + token);
    }

    // create_staging reports its own state errors and has nothing to undo. undo_and_report always
    // throws, so finish runs only after the commit rename.
    RestoreResult run() {
        create_staging();
        try {
            stage_archive();
            swap_profiles();
        } catch (...) {
            undo_and_report(std::current_exception());
        }
        return finish();
    }

private:
    void create_staging() {
        try {
            // The profile must still be the entry, or the absence, that the guard recorded.
            recheck_restore_guard(guard_, guard_.target_identity);
            if (lstat_or_none(staging_root_) || lstat_or_none(rollback_)) fail(msg::TRANSACTION_PATH_EXISTS);
            for (const fs::path& folder : {staging_root_, staging_profile_}) {
                // create_directory returns false for an existing folder, so a folder that appeared
                // since the check also fails.
                if (!fs::create_directory(folder)) fail(msg::TRANSACTION_PATH_EXISTS);
                if (!platform::restrict_mode(folder, 0700)) throw std::system_error(errno, std::generic_category(), "chmod");
            }
        } catch (const std::exception&) {
            // Every failure here leaves the profile untouched. The state reports whether a profile
            // existed.
            state_error(msg::STAGING_CREATE_FAILED, had_profile_ ? states::UNCHANGED : states::NO_PREVIOUS);
        }
        crash_point("restore: staging created");
    }

    // A private copy of the archive is verified, unpacked into the staging
    // folder and verified again there, all durable before the swap.
    void stage_archive() {
        // Everything after this reads only the private copy, so the chosen archive can no longer
        // change what is restored.
        result_.source_sha256 = copy_restore_source_snapshot(archive_, snapshot_, progress_);
        crash_point("restore: private snapshot copied");
        progress_.stage(BackupProgress::Stage::Verifying);
        result_.verification = verify_backup_artifact(snapshot_, true);
        // The copy is hashed again after verification, so the bytes that were verified are the
        // bytes extracted.
        if (hash_regular_path_bound(snapshot_, msg::VERIFIED_SNAPSHOT_LABEL).sha256 != result_.source_sha256) {
            fail(msg::SNAPSHOT_CHANGED);
        }
        extract_to_staging(snapshot_, staging_profile_, progress_);
        write_rebased_manifest(snapshot_, staging_profile_);
        progress_.stage(BackupProgress::Stage::Verifying);
        // After the folder check passes, the manifest is removed so the restored profile does not
        // contain it.
        verify_backup_directory(staging_profile_, true);
        fs::remove(staging_profile_ / std::string(MANIFEST_NAME));
        // The whole staging root, including the snapshot, is synced, so the staged profile is
        // durable before any rename.
        sync_staging_tree(staging_root_);
        crash_point("restore: staging durable");
    }

    // The profile steps aside to the rollback name and the staged one takes
    // its place.
    void swap_profiles() {
        // Recorded before the profile moves, so the commit can detect a replaced staging folder.
        const PathIdentity staging_identity = identity(staging_profile_);
        if (had_profile_) {
            recheck_restore_guard(guard_, guard_.target_identity);
            if (lstat_or_none(rollback_)) fail(msg::ROLLBACK_APPEARED);
            // Never over anything: a folder that appeared there is left alone.
            platform::rename_no_replace(profile_, rollback_);
            // Set right after the rename, so that undo reactivates even if the steps that follow
            // fail.
            moved_ = true;
            crash_point("restore: profile moved aside");
            rollback_identity_ = identity(rollback_);
            sync_directory(guard_.parent);
            crash_point("restore: parent synced after move");
        }
        // With no expected identity, the profile path must now be empty, whether the profile moved
        // aside or never existed.
        recheck_restore_guard(guard_, std::nullopt);
        if (identity(staging_profile_) != staging_identity) fail(msg::STAGING_IDENTITY_COMMIT);
        if (moved_ && identity(rollback_) != *rollback_identity_) fail(msg::ROLLBACK_IDENTITY_COMMIT);
        // The commit is one rename, and it never replaces an entry. committed_ is set only after
        // it succeeds.
        platform::rename_no_replace(staging_profile_, profile_);
        committed_ = true;
        crash_point("restore: committed");
    }

    // Puts the previous profile back where it can, and reports the state the
    // profile is left in.
    [[noreturn]] void undo_and_report(std::exception_ptr failure) {
        // Reactivation is attempted only when the profile moved, the commit did not happen and the
        // rollback's identity was recorded. The outcome is then classified from what is on disk.
        // For example, a failure during extraction, with the profile never moved, reports
        // UNCHANGED.
        bool reactivation_failed = false;
        if (moved_ && !committed_ && rollback_identity_) {
            try {
                recheck_restore_guard(guard_, std::nullopt);
                if (identity(rollback_) != *rollback_identity_) fail(msg::ROLLBACK_IDENTITY_REACTIVATION);
                platform::rename_no_replace(rollback_, profile_);
            } catch (...) {
                reactivation_failed = true;
            }
            // The parent is synced only after a successful reactivation, and its errors are
            // ignored so the original failure is the one reported.
            if (!reactivation_failed) {
                try {
                    sync_directory(guard_.parent);
                } catch (...) {
                }
            }
        }
        // Staging removal is best effort, and any remains match the staging prefix, so a later
        // recovery finds them.
        if (status_or_none(staging_root_)) {
            try {
                safe_transaction_directory(staging_root_, false);
                platform::remove_tree_no_follow(staging_root_);
            } catch (...) {
            }
        }
        if (reactivation_failed) {
            close_profile_writes(profile_);
            state_error(msg::NOT_REACTIVATED, states::PREVIOUS_RETAINED, rollback_);
        }
        std::string_view state;
        std::string_view message;
        const std::optional<platform::FileStatus> now = status_or_none(profile_);
        const bool rollback_exists = status_or_none(rollback_).has_value();
        // An unlinked entry at the profile path means the previous profile is active. A rollback
        // means it is kept aside. A linked entry means the target changed. Nothing at all means no
        // profile.
        if (now && !info_is_linked(*now)) {
            state = moved_ ? states::PREVIOUS_ACTIVE : states::UNCHANGED;
            message = msg::FAILED_PREVIOUS_ACTIVE;
        } else if (rollback_exists) {
            state = states::PREVIOUS_RETAINED;
            message = msg::FAILED_PREVIOUS_RETAINED;
        } else if (now) {
            state = states::UNKNOWN;
            message = msg::FAILED_TARGET_CHANGED;
        } else {
            state = states::NO_PREVIOUS;
            message = msg::FAILED_NO_PROFILE;
        }
        // The running program's view of the profile is gone with it.
        if (state == states::PREVIOUS_RETAINED) close_profile_writes(profile_);
        const std::optional<fs::path> kept = rollback_exists ? std::optional<fs::path>(rollback_) : std::nullopt;
        try {
            // Rethrowing sorts the cause. A state error passes through unchanged, an integrity
            // error keeps its message with the state computed here, and any other exception gets
            // the state's message plus its kind.
            std::rethrow_exception(failure);
        } catch (const BackupRestoreStateError&) {
            throw;
        } catch (const BackupIntegrityError& e) {
            state_error(e.what(), state, kept);
        } catch (const std::exception& e) {
            state_error(std::string(message) + " Cause: " + kind_of(e), state, kept);
        } catch (...) {
            state_error(std::string(message) + " Cause: Error", state, kept);
        }
        std::rethrow_exception(failure);  // not reached: every branch above throws
    }

    // Committed: what follows only warns. Nothing of this process may write
    // into the restored profile any more.
    RestoreResult finish() {
        // From here on everything only warns, and recovery's warnings come first in the result.
        close_profile_writes(profile_);
        std::vector<std::string> warnings = recovery_.cleanup_warnings;
        try {
            sync_directory(guard_.parent);
        } catch (const std::exception& e) {
            warnings.push_back(fmt::format(fmt::runtime(msg::RESTORED_SYNC_WARNING), kind_of(e)));
        }
        crash_point("restore: parent synced after commit");
        // moved_ together with a commit means rollback_identity_ was recorded, because commit
        // requires the identity check that uses it.
        if (moved_ && status_or_none(rollback_)) discard_previous_profile(warnings);
        if (status_or_none(staging_root_)) {
            try {
                safe_transaction_directory(staging_root_, false);
                platform::remove_tree_no_follow(staging_root_);
                crash_point("restore: staging removed");
                sync_directory(guard_.parent);
            } catch (const std::exception& e) {
                warnings.push_back(fmt::format(fmt::runtime(msg::STAGING_LEFT_WARNING), kind_of(e)));
            }
        }
        result_.restored_to = profile_.string();
        result_.committed = true;
        result_.cleanup_warning = join_lines(warnings);
        result_.recovered_abandoned_profile = recovery_.recovered_previous_profile;
        result_.preexisting_retained_rollbacks = recovery_.retained_rollback_paths;
        return result_;
    }

    // Checks the rollback's identity, moves it into the staging root and deletes it there. On
    // failure, it reports the rollback as retained if it still holds the rollback name, and
    // otherwise warns that it is gone. Finish's staging removal then clears any remains.
    void discard_previous_profile(std::vector<std::string>& warnings) {
        try {
            safe_transaction_directory(rollback_, true);
            if (identity(rollback_) != *rollback_identity_) fail(msg::ROLLBACK_IDENTITY_AFTER);
            // Out of the rollback name before it is deleted: a run stopped
            // part way through leaves the remains inside the staging folder,
            // which recovery removes, never a partial copy under the name
            // that stands for the whole previous profile.
            const fs::path discarded = staging_root_ / std::string(DISCARDED_PROFILE_NAME);
            platform::rename_no_replace(rollback_, discarded);
            crash_point("restore: previous profile moved into staging");
            platform::remove_tree_no_follow(discarded);
            crash_point("restore: previous profile removed");
            sync_directory(guard_.parent);
        } catch (const std::exception& e) {
            if (status_or_none(rollback_)) {
                result_.rollback_retained = true;
                result_.rollback_path = rollback_.string();
                warnings.push_back(
                    fmt::format(fmt::runtime(msg::SAFETY_COPY_RETAINED_WARNING), rollback_.string(), kind_of(e)));
            } else {
                warnings.push_back(fmt::format(fmt::runtime(msg::SAFETY_COPY_GONE_WARNING), kind_of(e)));
            }
        }
    }

    // Wraps the caller's callback, and every stage and byte count is reported through it.
    ProgressReporter progress_;
    fs::path archive_;
    fs::path profile_;
    // Must stay declared before guard_, because member initialisation follows declaration order
    // and the constructor relies on recovery running first.
    RecoveryResult recovery_;
    RestorePathGuard guard_;
    bool had_profile_ = false;
    fs::path staging_root_;
    fs::path staging_profile_;
    fs::path snapshot_;
    fs::path rollback_;
    // moved_ and committed_ together tell undo and finish how far the swap got. For example,
    // moved_ without committed_ means the profile sits under the rollback name.
    bool moved_ = false;
    bool committed_ = false;
    // Absent until the moved profile's identity is read, and without it undo leaves the rollback
    // where it is.
    std::optional<PathIdentity> rollback_identity_;
    RestoreResult result_;
};

}  // namespace

// Both paths are made absolute by text alone, then one transaction runs on a temporary object.
RestoreResult restore_backup(const fs::path& archive_arg, const fs::path& profile_arg,
                             const BackupProgressCallback& progress) {
    return RestoreTransaction(absolute_without_resolution(archive_arg), absolute_without_resolution(profile_arg),
                              progress)
        .run();
}

// Restores into the default profile at data_root().
RestoreResult restore_backup(const fs::path& archive) { return restore_backup(archive, data_root()); }

}  // namespace kestrova
