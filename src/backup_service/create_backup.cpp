// Backup creation: every profile file read twice (manifest, then archive)
// through handles bound to its identity, the archive written to a private
// temporary file, verified, installed by rename with the previous file kept
// aside, and verified again where it lies.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "backup_service/backup_service.h"
#include "backup_service/guarded_paths.h"
#include "backup_service/service_common.h"
#include "backup_service/zip_writer.h"
#include "core/profile.h"
#include "data_boundary/sha256.h"
#include "platform/tree_ops.h"

namespace kestrova {

using namespace backup_detail;
namespace msg = backup_service_messages;

namespace {

// Temporary archives beside a destination older than this were left by killed runs.
constexpr std::int64_t STALE_TEMPORARY_NS = 3600LL * 1000000000LL;

// The guard of the backup being written, for member writes without one.
thread_local const BackupSourceGuard* g_active_source_guard = nullptr;

class ActiveGuardScope {
public:
    explicit ActiveGuardScope(const BackupSourceGuard* guard) : previous_(g_active_source_guard) {
        g_active_source_guard = guard;
    }
    // Restores the guard that was active before this scope, so nested scopes unwind to their own
    // outer guard. The same thread must leave scopes in the reverse order it entered them.
    ~ActiveGuardScope() { g_active_source_guard = previous_; }
    ActiveGuardScope(const ActiveGuardScope&) = delete;
    ActiveGuardScope& operator=(const ActiveGuardScope&) = delete;

private:
    const BackupSourceGuard* previous_;
};

// An lstat failure counts as "no such entry". Callers then report the file as gone rather than
// passing on the system error.
std::optional<platform::FileStatus> own_status(const fs::path& path) {
    try {
        return lstat_or_none(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// The first reading, which gives a manifest row. The path is lstat'ed and the file is opened, and
// the open handle must match that lstat, so a file swapped in between is refused. The file is then
// hashed in blocks. Afterwards both the handle's status and a fresh lstat must still match the
// first lstat, and the byte count must equal the lstat size. Growth and shrinking during the read
// are caught either way.
FileIdentity hash_profile_file(const fs::path& file, const std::string& member, const BackupSourceGuard& guard,
                               ProgressReporter& progress) {
    recheck_backup_source_guard(guard);
    const std::optional<platform::FileStatus> before = own_status(file);
    if (!before) fail(msg::HASH_DISAPPEARED, member);
    if (linked_or_irregular(*before)) fail(msg::HASH_LINKED, member);
    if (before->size > MAX_MEMBER_BYTES) fail(msg::HASH_TOO_BIG, member);
    Sha256 sha;
    std::uint64_t count = 0;
    platform::FileStatus after_handle;
    try {
        platform::File handle = platform::File::open_read(file, true);
        if (!signatures_match(handle.status(), *before)) fail(msg::HASH_IDENTITY, member);
        std::string block(COPY_BLOCK_SIZE, '\0');
        for (;;) {
            const std::size_t n = handle.read_some(block.data(), block.size());
            if (n == 0) break;
            count += n;
            // Growth is refused as soon as it shows. A file lstat'ed at 10 bytes that has grown to
            // 12 fails when the count reaches 12, without reading the rest.
            if (count > MAX_MEMBER_BYTES || count > before->size) fail(msg::FILE_CHANGED_OR_LIMITS, member);
            sha.update(std::string_view(block.data(), n));
            progress.add_bytes(n);
        }
        after_handle = handle.status();
    } catch (const BackupIntegrityError&) {
        throw;
    } catch (const std::exception&) {
        fail(msg::HASH_READ, member);
    }
    const std::optional<platform::FileStatus> after_path = own_status(file);
    if (!after_path) fail(msg::HASH_DISAPPEARED_AFTER, member);
    recheck_backup_source_guard(guard);
    if (!signatures_match(after_handle, *before) || !signatures_match(*after_path, *before)) {
        fail(msg::HASH_CHANGED, member);
    }
    // Shrinking shows here. A file lstat'ed at 10 bytes that yields only 8 before end of file
    // fails even though its signatures still match.
    if (count != before->size) fail(msg::HASH_SIZE_CHANGED, member);
    return FileIdentity{count, sha.hex_upper()};
}

// Walks the profile's regular files and builds one row per file: the prefixed member name, the
// size and the hash. Paths in `excluded` are compared as absolute paths without resolving links.
// The source guard is rechecked before the walk, for each file and after the walk.
std::vector<ManifestRow> manifest_rows(const fs::path& profile, const std::vector<fs::path>& excluded,
                                       const BackupSourceGuard& guard, ProgressReporter& progress) {
    recheck_backup_source_guard(guard);
    progress.stage(BackupProgress::Stage::Reading);
    std::vector<ManifestRow> rows;
    std::uint64_t total = 0;
    const std::string manifest_key = backup_fold_key(MANIFEST_NAME);
    walk_regular_files(profile, [&](const fs::path& file, const platform::FileStatus&) {
        recheck_backup_source_guard(guard);
        const fs::path absolute = absolute_without_resolution(file);
        for (const fs::path& skip : excluded) {
            if (absolute == skip) return;
        }
        const std::string relative = file.lexically_relative(profile).generic_string();
        const std::string member = safe_member(std::string(PROFILE_PREFIX) + "/" + relative);
        // A restore writes its own manifest at the profile's root to check the
        // extracted tree; a profile file of that name would collide with it.
        if (relative.find('/') == std::string::npos && backup_fold_key(relative) == manifest_key) {
            fail(msg::MANIFEST_NAME_COLLISION, member);
        }
        const FileIdentity id = hash_profile_file(file, member, guard, progress);
        progress.file_done();
        total += id.size;
        // The total is checked after adding each file's size. The count is checked before the
        // push, so a (MAX_FILES+1)-th file fails and at most MAX_FILES rows are returned.
        if (total > MAX_TOTAL_BYTES || rows.size() >= MAX_FILES) fail(msg::PROFILE_LIMITS);
        rows.push_back(ManifestRow{member, id.size, id.sha256});
    });
    recheck_backup_source_guard(guard);
    // The rows are sorted so their order does not depend on directory listing order. The archive
    // is later written in this same order.
    sort_manifest_rows(rows);
    return rows;
}

// The second reading, streamed into the archive. The file must still have the manifest row's size,
// and it must hash to the row's digest. When no guard is passed, the thread's active guard is
// used. With neither, the guard rechecks are skipped.
void write_profile_member(ZipWriter& zip, const fs::path& file, const std::string& member, const ManifestRow& row,
                          const BackupSourceGuard* given_guard, ProgressReporter& progress) {
    const BackupSourceGuard* guard = given_guard != nullptr ? given_guard : g_active_source_guard;
    if (guard != nullptr) recheck_backup_source_guard(*guard);
    const std::optional<platform::FileStatus> before = own_status(file);
    if (!before) fail(msg::WRITE_DISAPPEARED, member);
    if (linked_or_irregular(*before)) fail(msg::WRITE_LINKED, member);
    if (before->size != row.size) fail(msg::WRITE_SIZE, member);
    Sha256 sha;
    std::uint64_t count = 0;
    platform::FileStatus after_handle;
    try {
        platform::File handle = platform::File::open_read(file, true);
        // The identity check comes before begin_entry, so a swapped file is refused before any
        // entry header is written.
        if (!signatures_match(handle.status(), *before)) fail(msg::WRITE_IDENTITY, member);
        ZipEntryOptions options;
        options.zip64 = true;
        zip.begin_entry(member, options);
        std::string block(COPY_BLOCK_SIZE, '\0');
        for (;;) {
            const std::size_t n = handle.read_some(block.data(), block.size());
            if (n == 0) break;
            count += n;
            if (count > row.size || count > MAX_MEMBER_BYTES) fail(msg::FILE_CHANGED_OR_LIMITS, member);
            const std::string_view data(block.data(), n);
            sha.update(data);
            zip.write(data);
            progress.add_bytes(n);
        }
        // end_entry sits inside the try, so a failure to finish the entry is reported as
        // WRITE_FAILED for this member.
        zip.end_entry();
        after_handle = handle.status();
    } catch (const BackupIntegrityError&) {
        throw;
    } catch (const std::exception& e) {
        fail(msg::WRITE_FAILED, member, kind_of(e));
    }
    const std::optional<platform::FileStatus> after_path = own_status(file);
    if (!after_path) fail(msg::WRITE_DISAPPEARED_AFTER, member);
    if (guard != nullptr) recheck_backup_source_guard(*guard);
    if (!signatures_match(after_handle, *before) || !signatures_match(*after_path, *before)) {
        fail(msg::WRITE_CHANGED, member);
    }
    // A change in content between the two readings is caught here even when size and signatures
    // still match. In that case the archive would disagree with its manifest.
    if (count != row.size || sha.hex_upper() != row.sha256) fail(msg::WRITE_MISMATCH, member);
}

// Undoes a commit that got as far as moving the previous backup aside or installing the candidate.
// The rollback copy must still carry the identity and digest recorded by check_previous before it
// is renamed back over the destination. The result is then hashed again. With no previous backup,
// whatever is at the destination is removed, but only if it is a regular file that is not a link.
void restore_backup_destination_after_failed_commit(const fs::path& destination, const fs::path& rollback,
                                                    bool had_previous,
                                                    const std::optional<std::string>& previous_digest,
                                                    const std::optional<PathIdentity>& previous_identity) {
    try {
        if (had_previous) {
            if (!lstat_or_none(rollback)) fail(msg::ROLLBACK_MISSING);
            const BoundHash copy = hash_regular_path_bound(rollback, msg::ROLLBACK_LABEL);
            // These values are missing only if check_previous never stored them. Renaming back a
            // file that cannot be proven to be the previous backup is refused.
            if (!previous_digest || !previous_identity || copy.sha256 != *previous_digest ||
                copy.identity != *previous_identity) {
                fail(msg::ROLLBACK_UNSAFE);
            }
            platform::rename_replace(rollback, destination);
            const BoundHash back = hash_regular_path_bound(destination, msg::RESTORED_LABEL);
            if (back.sha256 != *previous_digest || back.identity != *previous_identity) fail(msg::RESTORED_CHANGED);
        } else if (const std::optional<platform::FileStatus> st = lstat_or_none(destination)) {
            if (info_is_linked(*st) || !st->is_regular()) fail(msg::FAILED_TARGET_UNSAFE);
            fs::remove(destination);
        }
        // The parent is synced so that the rename or removal that undid the commit is durable.
        sync_directory(destination.parent_path());
    } catch (const BackupIntegrityError&) {
        throw;
    } catch (const std::exception&) {
        // Any other failure names the rollback path, where the previous backup may still lie.
        fail(msg::COMMIT_FAILED_RETAINED, rollback.string());
    }
}

// Repairs what a stopped restore of the profile left behind, so that the
// backup reads the real profile: with the profile still in its rollback
// folder it would archive an empty folder made in its place and replace the
// last good backup with it. Returns the repair's warnings.
std::vector<std::string> repair_interrupted_restore(const fs::path& profile) {
    RecoveryResult recovery;
    try {
        recovery = recover_abandoned_restore_state(profile);
    } catch (const BackupIntegrityError& e) {
        // Stays true when the parent cannot be listed, so a recovery error is still reported when
        // it is unknown whether a restore left anything.
        bool interrupted = true;
        try {
            interrupted = !find_restore_leftovers(profile).empty();
        } catch (const std::system_error&) {
        }
        // With nothing left by a restore there is nothing to repair: what the
        // restore refuses about the path (a profile folder that is a mount
        // point, say) is for the backup's own guards to judge.
        if (interrupted) fail(msg::RESTORE_NOT_REPAIRED, e.what());
    }
    try {
        // The profile is missing while a rollback folder still exists. Backing up now would miss
        // the profile that is held in that folder.
        if (!lstat_or_none(profile)) {
            const RestoreLeftovers leftovers = find_restore_leftovers(profile);
            if (!leftovers.rollbacks.empty()) fail(msg::PROFILE_IN_ROLLBACK, leftovers.rollbacks.front().string());
        }
    } catch (const std::system_error& e) {
        fail(msg::CREATION_FAILED, kind_of(e));
    }
    return recovery.cleanup_warnings;
}

// A killed run may leave its temporary archive beside the destination, and
// the previous backup under its rollback name with no destination at all.
// Temporary archives untouched for an hour are removed. When the destination
// is missing, the newest previous backup waiting beside it is renamed back
// first, so that the new attempt replaces it as it would have replaced the
// destination; such a copy may be the user's only backup and is never
// deleted here. True when one was put back.
bool tidy_beside_destination(const BackupDestinationGuard& target) {
    const std::string name = target.target.filename().string();
    const std::int64_t now_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Matches the names that open_temporary_archive gives, such as "." + name + "." + random part
    // + ".tmp".
    const std::string temporary_prefix = "." + name + ".";
    platform::remove_stale_files(
        target.parent,
        [&](std::string_view entry) { return platform::is_unique_file_name(entry, temporary_prefix, ".tmp"); },
        now_ns - STALE_TEMPORARY_NS);
    if (target.target_identity) return false;

    // Matches the rollback names that run() gives: "." + name + ".previous-" + hex + ".tmp".
    const std::string previous_prefix = "." + name + ".previous-";
    std::vector<std::string> names;
    try {
        names = platform::list_folder_names(target.parent);
    } catch (const std::system_error& e) {
        fail(msg::CREATION_FAILED, kind_of(e));
    }
    // The names are sorted first and ties are broken by >=. Of two copies with equal mtimes, the
    // one whose name sorts later is chosen.
    std::sort(names.begin(), names.end());
    std::optional<fs::path> newest;
    std::int64_t newest_mtime_ns = 0;
    for (const std::string& entry : names) {
        if (!platform::is_unique_file_name(entry, previous_prefix, ".tmp", 32)) continue;
        const fs::path path = target.parent / entry;
        const std::optional<platform::FileStatus> st = own_status(path);
        // Links, non-regular entries and files not owned by the user are never put back.
        if (!st || linked_or_irregular(*st) || !st->owned_by_user) continue;
        if (!newest || st->mtime_ns >= newest_mtime_ns) {
            newest = path;
            newest_mtime_ns = st->mtime_ns;
        }
    }
    if (!newest) return false;
    try {
        // The rename never replaces an existing file. A destination that appears meanwhile makes
        // the put-back fail instead of being overwritten.
        platform::rename_no_replace(*newest, target.target);
    } catch (const std::exception& e) {
        fail(msg::PREVIOUS_NOT_PUT_BACK, newest->string(), kind_of(e));
    }
    platform::sync_directory(target.parent);
    return true;
}

// Best-effort removal for cleanup paths. A missing file or a failure is ignored, so cleanup never
// hides the error that is being rethrown.
void remove_if_present(const fs::path& path) noexcept {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// A destination inside the profile is refused before its folders could be
// created there: choosing a profile file would replace it, and a backup kept
// in the profile is deleted by the next restore.
void refuse_destination_inside_profile(const fs::path& destination, const fs::path& profile) {
    // The lexical test always applies. The resolved test is added only when both paths resolve.
    // For example, a destination reached through a link that points into the profile is outside
    // lexically but inside once resolved, so it is refused.
    bool inside = path_within(destination, profile);
    std::error_code error;
    const fs::path resolved_destination = fs::weakly_canonical(destination, error);
    std::error_code profile_error;
    const fs::path resolved_profile = fs::weakly_canonical(profile, profile_error);
    if (!error && !profile_error) inside = inside || path_within(resolved_destination, resolved_profile);
    if (inside) fail(msg::DESTINATION_INSIDE_PROFILE);
}

// One backup in the making: the guarded source and destination, the
// temporary archive, and how far the commit has gone.
class BackupCreation {
public:
    // The members are initialised in declaration order. The repair therefore runs before either
    // guard is prepared, and both guards record the repaired state.
    BackupCreation(const fs::path& destination, const fs::path& profile, const BackupProgressCallback& progress)
        : progress_(progress), destination_(destination), warnings_(repair_interrupted_restore(profile)),
          source_(prepare_backup_source(profile, true)), target_(prepare_backup_destination(destination)) {
        // After a previous backup was renamed back, the destination guard is prepared again so
        // that it records that file's identity. had_previous_ then becomes true.
        if (tidy_beside_destination(target_)) target_ = prepare_backup_destination(destination);
        folder_ = target_.parent;
        name_ = destination.filename().string();
        had_previous_ = target_.target_identity.has_value();
    }

    // Order matters here. The manifest is built first, then the archive is written and verified.
    // The previous backup is moved aside only after the candidate is proven, and the candidate is
    // installed last. Any failure on the way is handled by undo_and_rethrow.
    BackupCreateResult run() {
        // The first reading of every file gives the rows and the manifest.
        const std::vector<ManifestRow> rows = manifest_rows(source_.root, {}, source_, progress_);
        const std::string manifest = manifest_text(rows, utc_timestamp_micro());
        open_temporary_archive();
        // The rollback name is fixed before anything is written, so undo_and_rethrow always has a
        // path. Removing that path is harmless if the previous backup was never moved there.
        rollback_ = folder_ / ("." + name_ + ".previous-" + uuid_hex() + ".tmp");
        std::exception_ptr failure;
        {
            // While this scope lasts, write_profile_member's null guard resolves to source_. The
            // scope ends before the undo runs.
            ActiveGuardScope active(&source_);
            try {
                write_archive(rows, manifest);
                const BoundHash candidate = verify_candidate();
                if (had_previous_) {
                    check_previous();
                    move_previous_aside();
                }
                install(candidate);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // The failure is handled only after the guard scope has closed.
        if (failure) undo_and_rethrow(failure);
        return finish();
    }

private:
    // Creates the temporary archive exclusively, with mode 0600, beside the destination. The
    // attempt counter reaches 100 before a name collision is rethrown, so at most 101 names are
    // tried. Any failure becomes CREATION_FAILED.
    void open_temporary_archive() {
        try {
            for (int attempt = 0;; ++attempt) {
                temp_path_ = folder_ / ("." + name_ + "." + random_part() + ".tmp");
                try {
                    temp_file_ = platform::RandomAccessFile::create_exclusive(temp_path_, 0600);
                    return;
                } catch (const std::system_error& e) {
                    if (e.code() != std::errc::file_exists || attempt >= 100) throw;
                }
            }
        } catch (const std::exception& e) {
            fail(msg::CREATION_FAILED, kind_of(e));
        }
    }

    // The second reading of every file, into the temporary archive.
    void write_archive(const std::vector<ManifestRow>& rows, const std::string& manifest) {
        const std::optional<platform::FileStatus> temp_status = lstat_or_none(temp_path_);
        // The temporary path must still be a regular file that is not a link before the archive is
        // written into the open handle.
        if (!temp_status || linked_or_irregular(*temp_status)) fail(msg::TEMP_NOT_REGULAR);
        {
            // The writer is scoped so that it is gone before the file is synced and closed.
            ZipWriter zip(temp_file_);
            std::uint64_t bytes_total = 0;
            for (const ManifestRow& row : rows) bytes_total += row.size;
            progress_.stage(BackupProgress::Stage::Writing, rows.size(), bytes_total);
            for (const ManifestRow& row : rows) {
                // Strips the prefix and its slash from the member name to get the path under the
                // profile root.
                const std::string relative = row.path.substr(PROFILE_PREFIX.size() + 1);
                write_profile_member(zip, source_.root / relative, row.path, row, nullptr, progress_);
                progress_.file_done();
                crash_point("create: member written");
            }
            // The guard is rechecked after the last member and before the manifest entry. The
            // manifest is the archive's final entry.
            recheck_backup_source_guard(source_);
            ZipEntryOptions manifest_options;
            manifest_options.modified = zip_time_now_local();
            zip.add_entry(std::string(MANIFEST_NAME), manifest, manifest_options);
            zip.finish();
        }
        // The file is synced before it is closed, so the archive that is verified and installed is
        // already durable.
        temp_file_.sync();
        temp_file_.close();
        crash_point("create: temporary archive synced");
    }

    // The archive is proven before the previous backup is touched.
    BoundHash verify_candidate() {
        progress_.stage(BackupProgress::Stage::Verifying);
        // The full verification runs first. The file is hashed afterwards, so the bound hash
        // covers exactly the file that passed.
        verify_backup_artifact(temp_path_, true);
        const BoundHash candidate = hash_regular_path_bound(temp_path_, msg::CANDIDATE_LABEL);
        recheck_backup_source_guard(source_);
        // Both guards must still hold before the previous backup is touched.
        recheck_backup_destination(target_);
        return candidate;
    }

    void check_previous() {
        // The destination must still be the file the guard saw. Its digest and identity are stored
        // for the rename back on failure.
        const BoundHash existing = hash_regular_path_bound(destination_, msg::EXISTING_LABEL);
        if (existing.identity != *target_.target_identity) fail(msg::EXISTING_CHANGED);
        previous_digest_ = existing.sha256;
        previous_identity_ = existing.identity;
        recheck_backup_destination(target_);
    }

    // The previous file steps aside under a name nobody else uses.
    void move_previous_aside() {
        // A file already at the rollback name is refused rather than overwritten.
        if (lstat_or_none(rollback_)) fail(msg::ROLLBACK_EXISTS);
        platform::rename_no_replace(destination_, rollback_);
        // Set right after the rename, so that any later failure renames the previous backup back
        // into place.
        rollback_active_ = true;
        crash_point("create: previous destination moved aside");
        const BoundHash moved = hash_regular_path_bound(rollback_, msg::ROLLBACK_LABEL);
        if (moved.identity != *previous_identity_ || moved.sha256 != *previous_digest_) fail(msg::ROLLBACK_CHANGED);
        sync_directory(folder_);
        crash_point("create: rollback folder synced");
    }

    // The candidate replaces the destination and is checked again there.
    void install(const BoundHash& candidate) {
        platform::rename_replace(temp_path_, destination_);
        // Set right after the rename, so that any later failure restores or removes what now lies
        // at the destination.
        candidate_installed_ = true;
        crash_point("create: archive installed");
        const BoundHash installed = hash_regular_path_bound(destination_, msg::COMMITTED_LABEL);
        if (installed.identity != candidate.identity || installed.sha256 != candidate.sha256) {
            fail(msg::COMMITTED_MISMATCH);
        }
        // The archive is verified a second time where it lies. It is then hashed again, so that a
        // change during this verification is caught.
        result_.verification = verify_backup_artifact(destination_, true);
        const BoundHash final_hash = hash_regular_path_bound(destination_, msg::COMMITTED_LABEL);
        if (final_hash.identity != candidate.identity || final_hash.sha256 != candidate.sha256) {
            fail(msg::COMMITTED_CHANGED);
        }
        result_.sha256 = final_hash.sha256;
        committed_ = true;
    }

    // Puts the previous backup back and removes what this attempt made.
    [[noreturn]] void undo_and_rethrow(std::exception_ptr failure) {
        std::exception_ptr raised = failure;
        try {
            std::rethrow_exception(failure);
        } catch (const BackupIntegrityError&) {
        } catch (const std::exception& e) {
            raised = std::make_exception_ptr(BackupIntegrityError(fmt::format(fmt::runtime(msg::CREATION_FAILED), kind_of(e))));
        } catch (...) {
            raised = std::make_exception_ptr(BackupIntegrityError(fmt::format(fmt::runtime(msg::CREATION_FAILED), "Error")));
        }
        if (candidate_installed_ || rollback_active_) {
            try {
                restore_backup_destination_after_failed_commit(destination_, rollback_, had_previous_, previous_digest_,
                                                               previous_identity_);
                // Cleared only when the put-back succeeded. If it failed, its error replaces the
                // original one and the rollback path is kept.
                rollback_active_ = false;
            } catch (const BackupIntegrityError&) {
                raised = std::current_exception();
            }
        }
        // Assigning an empty file closes the handle before the temporary path is removed.
        if (temp_file_.is_open()) temp_file_ = platform::RandomAccessFile();
        if (!committed_) remove_if_present(temp_path_);
        // A previous file that could not be put back is never deleted.
        if (!rollback_active_) remove_if_present(rollback_);
        std::rethrow_exception(raised);
    }

    // Durability and the previous file's removal are warnings only.
    BackupCreateResult finish() {
        try {
            sync_directory(folder_);
        } catch (const std::exception& e) {
            warnings_.push_back(fmt::format(fmt::runtime(msg::DESTINATION_SYNC_WARNING), kind_of(e)));
        }
        crash_point("create: destination folder synced");
        // True only when a previous backup was moved aside and nothing undid it. If it cannot be
        // removed, it stays and its path is reported.
        if (rollback_active_) {
            try {
                fs::remove(rollback_);
                crash_point("create: previous destination removed");
                sync_directory(folder_);
            } catch (const std::exception& e) {
                warnings_.push_back(fmt::format(fmt::runtime(msg::ROLLBACK_RETAINED_WARNING), rollback_.string(), kind_of(e)));
                result_.previous_destination_retained = true;
                result_.previous_destination_path = rollback_.string();
            }
        }
        result_.path = destination_.string();
        result_.committed = true;
        // The warnings are joined with newlines. For example, "A" and "B" become "A\nB". No
        // warnings give an empty string.
        for (std::size_t i = 0; i < warnings_.size(); ++i) {
            if (i > 0) result_.durability_warning += "\n";
            result_.durability_warning += warnings_[i];
        }
        return result_;
    }

    ProgressReporter progress_;
    fs::path destination_;
    // Filled by the constructor's repair and then by finish.
    std::vector<std::string> warnings_;
    BackupSourceGuard source_;
    BackupDestinationGuard target_;
    fs::path folder_;
    std::string name_;
    bool had_previous_ = false;
    platform::RandomAccessFile temp_file_;
    fs::path temp_path_;
    // Fixed in run() before anything is written. undo_and_rethrow and finish both use it.
    fs::path rollback_;
    // Set when the candidate has been renamed over the destination.
    bool candidate_installed_ = false;
    // True while the previous backup lies at rollback_ and has been neither put back nor removed.
    bool rollback_active_ = false;
    // Set only after the installed archive has passed verification and its final hash has matched.
    bool committed_ = false;
    // Filled by check_previous. undo_and_rethrow needs them to prove a rollback copy before
    // renaming it back.
    std::optional<std::string> previous_digest_;
    std::optional<PathIdentity> previous_identity_;
    BackupCreateResult result_;
};

}  // namespace

BackupCreateResult create_backup(const fs::path& destination_arg, const fs::path& profile_arg,
                                 const BackupProgressCallback& progress) {
    // Both paths are made absolute without resolving links. The inside-profile check therefore
    // sees the paths as given.
    const fs::path profile = absolute_without_resolution(profile_arg);
    const fs::path destination = absolute_without_resolution(destination_arg);
    refuse_destination_inside_profile(destination, profile);
    return BackupCreation(destination, profile, progress).run();
}

// Backs up the profile at data_root() with no progress callback.
BackupCreateResult create_backup(const fs::path& destination) { return create_backup(destination, data_root()); }

}  // namespace kestrova
