#pragma once
// DocumentSession: the file and recovery bookkeeping every document view
// (Writer, Sheets, Slides, Draw) shares, so that no view writes it again:
// the current path, the protected import source, the changed flag and title
// reporting, crash-recovery snapshots and what happens after a save.
//
// Snapshots are written on a writer thread of the session, so typing never
// waits for the disk: the user-interface thread builds the record and hands
// it over, and a newer record replaces one the writer has not started yet.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/recent_files.h"
#include "core/recovery_store.h"
#include "core/uuid.h"
#include "data_boundary/json.h"
#include "save_policy/save_policy.h"
#include "session/errors.h"

namespace kestrova {

namespace fs = std::filesystem;

class DocumentSession : public QObject {
    Q_OBJECT

public:
    // How snapshots are written: Coalesced views snapshot on every change, at
    // most one write per interval with the latest state; Periodic views (the
    // Writer) call write_snapshot_if_changed() from their own autosave timer.
    enum class SnapshotMode { Coalesced, Periodic };

    DocumentSession(std::string module, SnapshotMode mode, RecoveryStore store, RecentFiles* recent,
                    QObject* parent = nullptr);
    ~DocumentSession() override;

    // What the view supplies.
    std::function<json::Object()> snapshot_payload;     // the document as its native JSON object
    // In place of snapshot_payload for large documents: called on the
    // user-interface thread, it returns a builder that the writer thread runs
    // to make the payload, so typing never waits for a copy of tens of
    // megabytes. The builder must own what it reads (immutable shares of the
    // document), never the view's live state.
    std::function<std::function<json::Object()>()> snapshot_payload_builder;
    // What the document's reader accepts of a payload: throws what the reader
    // would throw. A refused snapshot is not written (it could never be
    // recovered) and the last good one stays. Runs on the writer thread, so
    // it must depend on the payload alone, never on the view's state.
    std::function<void(const json::Object&)> snapshot_check;
    std::function<std::string()> snapshot_title;        // the title stored in the snapshot
    std::function<void(const std::string&, bool)> on_title_changed;  // display title, changed flag
    std::function<void()> on_recent_changed;
    std::function<void(const std::string&)> on_status;  // status-bar notes (snapshot failures)
    // On the user-interface thread after a snapshot file was written, unless
    // the document was saved, replaced or discarded since it was handed over.
    std::function<void()> on_snapshot_saved;
    std::string untitled_title = "Untitled Document";   // the title of a document without a file

    const std::string& module() const { return module_; }
    const std::optional<fs::path>& current_path() const { return current_path_; }
    const std::optional<fs::path>& imported_source_path() const { return imported_source_path_; }
    const std::string& recovery_id() const { return recovery_id_; }
    bool dirty() const { return dirty_; }
    // The current file's name with its extension, or untitled_title.
    std::string display_title() const;

    // The file a save must not overwrite: the import source, or the current
    // path when that is not the module's own format.
    std::optional<fs::path> protected_import_source() const;

    // A fresh document: old snapshot deleted, new identifier, no file, clean.
    void start_new();
    // After a successful open of `path`. Never throws: a recent list that
    // cannot be updated becomes a status note.
    void opened(const fs::path& path);
    // The view replaced its content with a document of `path` (or of no
    // file): paths follow it, the document is clean; the identifier and the
    // recent list stay as they are (open and new see to those).
    void loaded(const std::optional<fs::path>& path);
    // After a recovery: the record's identifier, its original path (protected
    // unless native) and a changed document.
    void recovered(const RecoveryRecord& record);
    // The document changed: flag, title, and a snapshot (coalesced).
    void mark_changed();
    // Reports the title again (after a rename of the file, a new document...).
    void report_title();

    // Writes the document to a destination chosen by the user, after the
    // pending snapshots (so a failed save leaves a current recovery copy). `encode`
    // produces the whole file; `limit` is the size its own reader accepts
    // (0: none). Throws SavePolicyError kinds (the view warns) or other
    // errors (the view reports a failure); the destination is untouched then.
    // Returns the canonical destination. Bookkeeping is separate: call saved()
    // or exported() after this returned.
    fs::path write(const fs::path& destination, const std::function<std::string()>& encode, std::uint64_t limit,
                   bool allow_export_only);
    // The same for writers that produce the file themselves at a path: a
    // file over `limit` is measured before it replaces anything, and refused.
    fs::path write_with(const fs::path& destination, const std::function<void(const fs::path&)>& writer,
                        std::uint64_t limit, bool allow_export_only);

    // After a successful save that made `destination` the document's file.
    // Never throws: failures of the recent list or the snapshot delete become
    // a status note, since the document itself is safely written.
    void saved(const fs::path& destination);

    // Writes the pending snapshot now and waits until the writer thread has
    // written everything handed to it (before dialogs, saves, opens, closes,
    // backups and restores); a failure becomes the status note before it returns.
    void flush_snapshots();
    // Periodic mode: hands a snapshot to the writer when the document is
    // changed. A failed write becomes a status note.
    void write_snapshot_if_changed();
    // Deletes this document's snapshot (discarded document); the identifier
    // stays. A snapshot not yet written is dropped and one being written is
    // waited for, so the file cannot come back after the delete.
    void delete_snapshot() noexcept;

    // Timer control behind the view contract. While held, no snapshot is
    // written (one being written is waited for); changes stay pending and are
    // written once released. After stop, nothing is ever written again and
    // pending snapshots are dropped (after a restore the profile is not ours).
    void hold_snapshots();
    void release_snapshots();
    void stop_snapshots();
    bool snapshots_held() const { return held_; }

    // How many snapshot files were written (for diagnostics and tests).
    std::uint64_t snapshot_writes() const { return snapshot_writes_.load(); }
    static constexpr std::chrono::milliseconds COALESCE_INTERVAL{300};

private:
    void write_snapshot();
    void snapshot_soon();
    void status(std::string_view text) const;
    // Drops the record the writer has not started and waits for the one it writes.
    void cancel_pending_writes();
    // Waits until the writer has nothing left (lock held).
    void wait_idle(std::unique_lock<std::mutex>& lock);
    // On the user-interface thread: the status note for failures since the last one.
    void report_failures();
    void run_writer();

    std::string module_;
    SnapshotMode mode_;
    RecoveryStore store_;
    RecentFiles* recent_;
    std::optional<fs::path> current_path_;
    std::optional<fs::path> imported_source_path_;
    std::string recovery_id_;
    bool dirty_ = false;
    bool snapshot_pending_ = false;
    std::chrono::steady_clock::time_point last_snapshot_{};
    // Moves on whenever pending snapshots are dropped (save, new, open,
    // recovery, discard), so that news of an older write is not given.
    std::uint64_t epoch_ = 0;
    QTimer timer_;
    std::atomic<std::uint64_t> snapshot_writes_{0};

    // Shared with the writer thread, under mutex_.
    struct Job {
        std::uint64_t epoch = 0;  // epoch_ when handed over
        RecoveryRecord record;
        std::function<json::Object()> build;  // the payload, made on the writer thread
        std::function<void(const json::Object&)> check;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Job> queued_;
    bool writing_ = false;
    bool stopping_ = false;
    bool held_ = false;     // written on the user-interface thread under mutex_
    bool stopped_ = false;  // user-interface thread only
    bool failed_ = false;  // a failure not yet reported
    std::thread writer_;   // last: started once everything above exists
};

}  // namespace kestrova
