// The shell's profile commands: creating and restoring a backup behind the
// busy dialog (on a worker thread, with every view's timers held), and the
// About box.

#include <QLocale>

#include <mutex>

#include "app/kestrova_app.h"
#include "app/profile_commands.h"
#include "core/profile.h"
#include "data_boundary/write_gate.h"
#include "ui/dialogs.h"
#include "ui/messages.h"

namespace kestrova {

namespace {

const QString SHELL_TITLE = QStringLiteral("Kestrova Suite");

// Fixed English locale so the text reads the same on every system; the traditional format uses
// 1024-based units with one decimal, e.g. 1536 bytes gives "1.5 KB".
QString size_text(std::uint64_t bytes) {
    return QLocale(QLocale::English).formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

QString trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

// The latest report of the worker, read by the dialog's timer.
class ProgressBoard {
public:
    // The callback captures this, so the board must outlive every report the worker sends; both
    // commands declare it before run_busy and keep it past its return.
    BackupProgressCallback callback() {
        return [this](const BackupProgress& progress) {
            // Each report replaces the previous one under the mutex, so the dialog shows only the
            // newest and intermediate reports may never be seen.
            std::lock_guard lock(mutex_);
            latest_ = progress;
        };
    }
    // Returns a copy taken under the lock, so the caller formats it without holding the mutex
    // while the worker keeps reporting.
    std::optional<BackupProgress> latest() const {
        std::lock_guard lock(mutex_);
        return latest_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<BackupProgress> latest_;
};

// Both lambdas capture board by reference, so the request is only good while that board lives;
// before the first report they give no fraction and "Starting…".
BusyRequest busy_request(const QString& title, const QString& text, const ProgressBoard& board) {
    BusyRequest request;
    request.title = title;
    request.text = text;
    request.progress = [&board]() -> std::optional<double> {
        const std::optional<BackupProgress> latest = board.latest();
        return latest ? backup_progress_fraction(*latest) : std::nullopt;
    };
    request.detail = [&board] {
        const std::optional<BackupProgress> latest = board.latest();
        return latest ? backup_progress_text(*latest) : QStringLiteral("Starting…");
    };
    return request;
}

}  // namespace

// Verifying, and any stage value the switch does not list, ends at the fallback text below.
QString backup_progress_text(const BackupProgress& p) {
    using Stage = BackupProgress::Stage;
    switch (p.stage) {
        case Stage::Reading:
            // Reading has no totals yet, so it shows running counts only, e.g. "Reading the
            // profile: 12 files, 3.4 MB".
            return QStringLiteral("Reading the profile: %1 files, %2").arg(p.files_done).arg(size_text(p.bytes_done));
        case Stage::Writing:
            return QStringLiteral("Writing the backup: %1 of %2 files, %3 of %4")
                .arg(p.files_done)
                .arg(p.files_total)
                .arg(size_text(p.bytes_done), size_text(p.bytes_total));
        case Stage::Copying:
            return QStringLiteral("Copying the backup: %1 of %2").arg(size_text(p.bytes_done), size_text(p.bytes_total));
        case Stage::Extracting:
            return QStringLiteral("Restoring files: %1 of %2 files, %3 of %4")
                .arg(p.files_done)
                .arg(p.files_total)
                .arg(size_text(p.bytes_done), size_text(p.bytes_total));
        case Stage::Verifying: break;
    }
    return QStringLiteral("Verifying…");
}

std::optional<double> backup_progress_fraction(const BackupProgress& p) {
    // A zero total gives no fraction instead of dividing by zero; 512 of 2048 bytes gives 0.25.
    if (p.bytes_total == 0) return std::nullopt;
    return static_cast<double>(p.bytes_done) / static_cast<double>(p.bytes_total);
}

QString backup_created_text(const BackupCreateResult& result) {
    QString text = QStringLiteral("Verified backup created.\n\nFiles: %1\nSHA-256: %2")
                       .arg(result.verification.files)
                       .arg(QString::fromStdString(result.sha256));
    // A warning made only of blanks counts as none and adds nothing.
    const QString warning = trimmed(result.durability_warning);
    if (!warning.isEmpty()) text += QStringLiteral("\n\nImportant: ") + warning;
    return text;
}

QString restore_succeeded_text(const RestoreResult& result) {
    QString text = QStringLiteral("Backup restored and verified.\n\nFiles: %1\nKestrova will now close.")
                       .arg(result.verification.files);
    if (!result.cleanup_warning.empty()) {
        text += QStringLiteral("\n\nThe restore succeeded, but Kestrova retained a safety copy or cleanup item:\n") +
                QString::fromStdString(result.cleanup_warning);
    }
    return text;
}

// Maps the profile state carried by the error to a detail line; only a retained previous profile
// or an unrecognised state sets ends_session, because then the profile on disk is no longer the
// one this session loaded.
RestoreFailureReport restore_failure_report(const BackupRestoreStateError& error) {
    namespace states = profile_states;
    const std::string& state = error.profile_state();
    RestoreFailureReport report;
    QString detail;
    if (state == states::UNCHANGED || state == states::PREVIOUS_ACTIVE) {
        detail = QStringLiteral("The previous Kestrova profile is active and was not replaced.");
    } else if (state == states::PREVIOUS_RETAINED) {
        detail = QStringLiteral("The previous Kestrova profile is preserved in a recovery directory and was not deleted.");
        // The recovery location is added only when the error carries one.
        if (error.rollback_path()) {
            detail += QStringLiteral("\n\nRecovery location: ") + QString::fromStdString(*error.rollback_path());
        }
        report.ends_session = true;
    } else if (state == states::NO_PREVIOUS) {
        detail = QStringLiteral("No new profile was committed.");
    } else {
        detail = QStringLiteral("Kestrova preserved all recoverable restore data for manual review.");
        report.ends_session = true;
    }
    report.text = QStringLiteral("The backup was rejected or could not be restored safely.\n\n") + detail;
    // The profile this session would write into is no longer the one it loaded.
    if (report.ends_session) report.text += QStringLiteral("\n\nKestrova will now close.");
    return report;
}

// Steps in order: choose a destination, cancel the update check, save Notes and flush every view,
// then create the backup on the worker with all timers suspended, and report a verified result or
// one generic failure.
void KestrovaApp::create_profile_backup() {
    // No start-up step (the recovery offer, a file open) starts inside this
    // command's dialogs; they run once it has ended.
    StartupSequence::Hold steps_held(startup_);
    const std::optional<QString> chosen =
        choose_save_file(this, FileRequest{QStringLiteral("Create Kestrova Profile Backup"),
                                           {{QStringLiteral("Kestrova backup"), {QStringLiteral("*.kbackup")}},
                                            {QStringLiteral("ZIP archive"), {QStringLiteral("*.zip")}}},
                                           QString(),
                                           QStringLiteral(".kbackup")});
    // A cancelled file dialog returns before anything is saved or cancelled.
    if (!chosen) return;
    const fs::path destination = chosen->toStdString();
    const fs::path profile = data_root();
    // A late write of the update state would change the profile under the backup.
    cancel_update_check();
    // Unsaved notes and pending snapshots belong in the backup.
    if (ModuleView* notes = view("Notes"); notes && notes->has(ViewOperation::SaveNow)) {
        // Only when a Notes view exists and declares SaveNow; a failed save is swallowed so the
        // backup still runs.
        try {
            notes->save_now();
        } catch (...) {
        }
    }
    for (ModuleView* each : all_views()) {
        try {
            if (each) each->flush_pending();
        } catch (...) {
            // The view reports its own failure; the backup takes what is on disk.
        }
    }
    // Declared outside the block so it outlives the worker's callback and the dialog's reads.
    ProgressBoard board;
    std::optional<BackupCreateResult> result;
    // Set on an integrity error only; the lambda catches no other exception.
    bool refused = false;
    {
        // Nothing writes into the profile while it is read.
        TimersSuspended held(all_views());
        // The timers stay suspended while run_busy runs the worker and until held leaves scope at
        // the block's end.
        run_busy(this, busy_request(QStringLiteral("Create Kestrova Profile Backup"),
                                    QStringLiteral("Creating a verified backup of the local profile…"), board),
                 [&] {
                     try {
                         result = create_backup(destination, profile, board.callback());
                     } catch (const BackupIntegrityError&) {
                         refused = true;
                     }
                 });
    }
    // Both a refusal and a missing result get the same text.
    if (refused || !result) {
        show_message(MessageKind::Error, this, SHELL_TITLE,
                     QStringLiteral("Kestrova could not create a verified backup. The existing profile was not changed."));
        return;
    }
    show_message(MessageKind::Information, this, SHELL_TITLE, backup_created_text(*result));
}

// Steps in order: choose an archive, confirm, ask the document views as at closing, cancel the
// update check, restore on the worker with timers suspended, then either end the session or report
// and keep running.
void KestrovaApp::restore_profile_backup() {
    // As for a backup; after a successful restore the held steps do nothing.
    StartupSequence::Hold steps_held(startup_);
    const std::optional<QString> chosen = choose_open_file(
        this, FileRequest{QStringLiteral("Restore Kestrova Profile Backup"),
                          {{QStringLiteral("Kestrova backup"), {QStringLiteral("*.kbackup"), QStringLiteral("*.zip")}},
                           {QStringLiteral("All files"), {QStringLiteral("*.*")}}},
                          QString(),
                          QString()});
    if (!chosen) return;
    // Declining returns before any view is asked about its documents.
    if (!ask_yes_no(this, SHELL_TITLE,
                    QStringLiteral("Kestrova will fully validate this backup in a staging directory before replacing "
                                   "the local profile.\n\nAfter a successful restore, Kestrova will close so the "
                                   "restored data cannot be overwritten by the current session. Continue?"))) {
        return;
    }
    // The restore replaces everything the views could still save into the
    // profile; their documents are asked about as at closing.
    if (!confirm_document_views()) return;
    const fs::path archive = chosen->toStdString();
    const fs::path profile = data_root();
    // A late write of the update state could recreate the profile folder
    // between the move aside and the commit.
    cancel_update_check();
    ProgressBoard board;
    std::optional<RestoreResult> result;
    std::optional<RestoreFailureReport> failure;
    // Three outcomes are told apart: a result, a state error turned into a report, or an integrity
    // rejection; if none is set, nothing is shown.
    bool rejected = false;
    {
        TimersSuspended held(all_views());
        run_busy(this, busy_request(QStringLiteral("Restore Kestrova Profile Backup"),
                                    QStringLiteral("Validating the backup and restoring the local profile…"), board),
                 [&] {
                     try {
                         result = restore_backup(archive, profile, board.callback());
                     } catch (const BackupRestoreStateError& error) {
                         failure = restore_failure_report(error);
                     } catch (const BackupIntegrityError&) {
                         rejected = true;
                     }
                 });
        // Still inside the block, so writes are closed and timers stopped before held is released
        // at its end.
        if (result || (failure && failure->ends_session)) {
            // Before the message box runs its event loop: no timer of this
            // session may write into the profile again.
            close_profile_writes(profile);
            profile_released_ = true;
            // A throwing view is skipped over so every other view still gets stop_timers.
            for (ModuleView* each : all_views()) {
                try {
                    if (each) each->stop_timers();
                } catch (...) {
                }
            }
        }
    }
    // A success always ends the session, a failure only when its report says so, and a rejection
    // leaves the session running with the profile unchanged.
    if (result) {
        release_profile_and_end(MessageKind::Information, restore_succeeded_text(*result));
    } else if (failure) {
        if (failure->ends_session) {
            release_profile_and_end(MessageKind::Error, failure->text);
        } else {
            show_message(MessageKind::Error, this, SHELL_TITLE, failure->text);
        }
    } else if (rejected) {
        show_message(MessageKind::Error, this, SHELL_TITLE,
                     QStringLiteral("The backup was rejected before the local Kestrova profile was changed."));
    }
}

// Writes are closed and the update check cancelled before the message box, whose event loop would
// otherwise still run timers and update polls.
void KestrovaApp::release_profile_and_end(MessageKind kind, const QString& text) {
    close_profile_writes(data_root());
    profile_released_ = true;
    cancel_update_check();
    show_message(kind, this, SHELL_TITLE, text);
    // Without the close sequence: nothing is asked, saved or stored.
    closing_ = true;
    hide();
    // quit is a hook and may be empty; the window is then only hidden.
    if (hooks_.quit) hooks_.quit();
}

// The first line is the title shown while Home is open, then fixed text.
void KestrovaApp::about() {
    show_message(MessageKind::Information, this, SHELL_TITLE,
                 home_window_title() +
                     QStringLiteral("\n\nFunctional multi-module preview: Writer, Sheets, Slides, Notes, Draw, Tasks, "
                                    "Calendar, and Contacts.\n\nPublisher: Quorvin Works\nLocal-first. No account, "
                                    "cloud service, telemetry, or subscription."));
}

}  // namespace kestrova
