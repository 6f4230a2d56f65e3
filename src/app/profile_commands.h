#pragma once
// What the shell's backup and restore commands say: the busy dialog's
// progress line and the messages after each outcome.

#include <QString>

#include <optional>

#include "backup_service/backup_service.h"

namespace kestrova {

// The busy dialog's line, e.g. "Writing the backup: 3 of 12 files, 1.5 MB of 4.0 MB".
QString backup_progress_text(const BackupProgress& progress);
// The share of the bytes done; nothing while the total is not known.
std::optional<double> backup_progress_fraction(const BackupProgress& progress);

// "Verified backup created." with the files, the digest and any durability warning.
QString backup_created_text(const BackupCreateResult& result);
// "Backup restored and verified." with the files, the closing and any cleanup warning.
QString restore_succeeded_text(const RestoreResult& result);

struct RestoreFailureReport {
    QString text;
    // The profile this session loaded is no longer the active one (kept in
    // a rollback folder, or its state is unknown): the suite must end.
    bool ends_session = false;
};
RestoreFailureReport restore_failure_report(const BackupRestoreStateError& error);

}  // namespace kestrova
