#pragma once
// Profile backups: creating a verified archive of the profile folder and
// restoring one as a transaction, and repairing a restore that was stopped
// between its renames.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backup_integrity/backup_integrity.h"
#include "backup_service/errors.h"
#include "data_boundary/json.h"

namespace kestrova {

namespace fs = std::filesystem;

// What create_backup returns: the final verification of the installed archive and the installation's outcome.
struct BackupCreateResult {
    BackupVerification verification;
    std::string path;  // absolute destination
    std::string sha256;
    bool committed = false;
    std::string durability_warning;
    bool previous_destination_retained = false;
    std::string previous_destination_path;
};

struct RecoveryResult {
    bool recovered_previous_profile = false;
    std::vector<std::string> retained_rollback_paths;
    std::vector<std::string> cleanup_warnings;
};

struct RestoreResult {
    BackupVerification verification;  // of the private snapshot
    std::string restored_to;
    std::string source_sha256;
    bool committed = false;
    std::string cleanup_warning;
    bool rollback_retained = false;
    std::string rollback_path;
    bool recovered_abandoned_profile = false;
    std::vector<std::string> preexisting_retained_rollbacks;
};

// How far a backup or a restore has come, for a progress display. A total
// of 0 is not known yet.
struct BackupProgress {
    enum class Stage {
        Reading,     // creation: every profile file hashed for the manifest
        Writing,     // creation: every profile file copied into the archive
        Copying,     // restore: the chosen archive copied privately
        Extracting,  // restore: the archive's files written into staging
        Verifying,   // either: the result checked as a whole
    };
    Stage stage = Stage::Reading;
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
};
// Called on the thread that runs the operation, at each stage and after each
// block of at most 1 MiB; it must be cheap. What it throws is ignored.
using BackupProgressCallback = std::function<void(const BackupProgress&)>;

// Writes a verified archive of `profile` to `destination`; the destination
// holds its previous file or the new, verified archive, never anything else.
// An interrupted restore of the profile is repaired first; while it cannot
// be, no backup is taken. Throws BackupIntegrityError.
BackupCreateResult create_backup(const fs::path& destination, const fs::path& profile,
                                 const BackupProgressCallback& progress = {});
BackupCreateResult create_backup(const fs::path& destination);  // the profile at data_root()

// Replaces `profile` with the archive's profile in one rename. Throws
// BackupRestoreStateError (or a BackupIntegrityError from the recovery step).
// After a commit, and after a failure that leaves the previous profile only in
// a rollback folder, the process's profile writes are closed.
RestoreResult restore_backup(const fs::path& archive, const fs::path& profile,
                             const BackupProgressCallback& progress = {});
RestoreResult restore_backup(const fs::path& archive);

// Puts back a profile that a stopped restore left in its rollback folder and
// removes abandoned staging folders. Throws BackupRestoreStateError.
RecoveryResult recover_abandoned_restore_state(const fs::path& profile);
RecoveryResult recover_abandoned_restore_state();

// The transaction folders that restores of a profile left beside it.
struct RestoreLeftovers {
    std::vector<fs::path> staging;    // sorted by name
    std::vector<fs::path> rollbacks;  // sorted by name
    bool empty() const { return staging.empty() && rollbacks.empty(); }
};
// Lists the profile folder's parent (nothing when it does not exist); throws
// std::system_error when it cannot be listed.
RestoreLeftovers find_restore_leftovers(const fs::path& profile);

// The result maps as JSON objects, keys as the suite names them.
json::Value to_json(const BackupVerification& verification);
json::Value to_json(const BackupCreateResult& result);
json::Value to_json(const RestoreResult& result);
json::Value to_json(const RecoveryResult& result);

namespace backup_detail {
// Where crash-safety tests stop the process: with KESTROVA_BACKUP_CRASH_AT=N
// the N-th point reached ends the process with SIGKILL; with
// KESTROVA_BACKUP_CRASH_TRACE set each point is named on standard error.
// Does nothing when neither is set.
void crash_point(const char* name) noexcept;
}  // namespace backup_detail

}  // namespace kestrova
