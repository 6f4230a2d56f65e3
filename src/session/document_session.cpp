/*
 * Keeps one document's path, import protection, changed flag and recovery snapshots, and writes
 * the snapshots on a thread of its own. write_snapshot builds a Job on the user-interface thread
 * and puts it in the single queued_ slot under mutex_; run_writer takes it, makes and checks the
 * payload, saves it, and posts the outcome back as queued Qt calls. Holding, stopping and
 * cancelling set flags under the same mutex and wait on changed_ until no write runs. epoch_ keeps
 * a late success notice from reaching a replaced document.
 */
#include "session/document_session.h"

#include <QMetaObject>

#include <utility>

#include <fmt/format.h>

#include "core/profile.h"
#include "platform/platform.h"

namespace kestrova {

namespace {

[[noreturn]] void throw_too_large(std::uint64_t limit) {
    throw DocumentTooLargeError(fmt::format(fmt::runtime(session_messages::TOO_LARGE), limit));
}

}  // namespace

DocumentSession::DocumentSession(std::string module, SnapshotMode mode, RecoveryStore store, RecentFiles* recent,
                                 QObject* parent)
    : QObject(parent),
      module_(std::move(module)),
      mode_(mode),
      store_(std::move(store)),
      recent_(recent),
      recovery_id_(new_uuid()) {
    timer_.setSingleShot(true);
    // Runs on the user-interface thread when the coalescing wait ends. If a hold began in the
    // meantime, the change stays pending for release_snapshots.
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (snapshot_pending_ && !held_) write_snapshot();
    });
    writer_ = std::thread([this] { run_writer(); });
}

DocumentSession::~DocumentSession() {
    // What was handed over is still written; the view may be half gone, so
    // no new payload is taken and no status is reported.
    {
        std::lock_guard lock(mutex_);
        // Only stopping_ is set here. run_writer still writes a queued job unless snapshots are
        // held, then returns, and join waits for it.
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void DocumentSession::run_writer() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return (queued_.has_value() && !held_) || stopping_; });
        // A held record is not written even at the end: the profile may be
        // being backed up or replaced.
        if (!queued_ || held_) return;
        Job job = std::move(*queued_);
        queued_.reset();
        writing_ = true;
        // Unlocked while writing, so the user-interface thread can queue a newer job meanwhile;
        // writing_ tells waiters that a write is running.
        lock.unlock();
        bool ok = true;
        try {
            if (job.build) job.record.payload = job.build();
            if (job.check) job.check(job.record.payload);
            store_.save(job.record);
            ++snapshot_writes_;
        } catch (...) {
            // Whatever the reader's check throws means refused; nothing may escape the thread.
            ok = false;
        }
        lock.lock();
        writing_ = false;
        // Results are posted rather than called, because the callbacks belong to the
        // user-interface thread. Nothing is posted once stopping_ is set, since the object is
        // being destroyed. The epoch check drops the notice if the document was saved, opened or
        // discarded after the handover.
        if (ok && !stopping_) {
            QMetaObject::invokeMethod(
                this,
                [this, epoch = job.epoch] {
                    if (epoch == epoch_ && on_snapshot_saved) on_snapshot_saved();
                },
                Qt::QueuedConnection);
        }
        // failed_ stays set until report_failures clears it, so a run of failures posts only one
        // note.
        if (!ok && !failed_) {
            failed_ = true;
            if (!stopping_) QMetaObject::invokeMethod(this, [this] { report_failures(); }, Qt::QueuedConnection);
        }
        changed_.notify_all();
    }
}

void DocumentSession::wait_idle(std::unique_lock<std::mutex>& lock) {
    // A job that is queued but held counts as idle, since it will not run until the hold is
    // released.
    changed_.wait(lock, [this] { return (!queued_ || held_) && !writing_; });
}

void DocumentSession::cancel_pending_writes() {
    // The epoch moves first, so a success notice already posted for an older job is dropped when
    // it arrives.
    ++epoch_;
    timer_.stop();
    snapshot_pending_ = false;
    std::unique_lock lock(mutex_);
    queued_.reset();
    // Waiting for the running write means no snapshot can land after the caller's next step, such
    // as removing the file.
    wait_idle(lock);
}

void DocumentSession::report_failures() {
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        // Cleared here so that a later failure is reported again; the note is given outside the
        // lock.
        failed = std::exchange(failed_, false);
    }
    if (failed) status(session_messages::SNAPSHOT_FAILED);
}

std::string DocumentSession::display_title() const {
    return current_path_ ? current_path_->filename().string() : untitled_title;
}

std::optional<fs::path> DocumentSession::protected_import_source() const {
    // A recorded import source wins; otherwise a non-native current path counts too.
    if (imported_source_path_) return imported_source_path_;
    return imported_source_for(module_, current_path_);
}

void DocumentSession::status(std::string_view text) const {
    if (on_status) on_status(std::string(text));
}

void DocumentSession::report_title() {
    if (on_title_changed) on_title_changed(display_title(), dirty_);
}

void DocumentSession::delete_snapshot() noexcept {
    cancel_pending_writes();
    try {
        store_.remove(recovery_id_);
    } catch (const std::exception&) {
        // A snapshot that cannot be removed stays for the next start's offer.
    }
}

void DocumentSession::start_new() {
    // Deleted before the new identifier is made, since delete_snapshot removes the file under
    // recovery_id_.
    delete_snapshot();
    recovery_id_ = new_uuid();
    current_path_.reset();
    imported_source_path_.reset();
    dirty_ = false;
    report_title();
}

void DocumentSession::opened(const fs::path& path) {
    delete_snapshot();
    recovery_id_ = new_uuid();
    current_path_ = path;
    imported_source_path_ = imported_source_for(module_, path);
    dirty_ = false;
    try {
        if (recent_) recent_->add(path, module_);
        if (on_recent_changed) on_recent_changed();
    } catch (const std::exception&) {
        status(session_messages::OPEN_BOOKKEEPING_FAILED);
    }
    report_title();
}

void DocumentSession::loaded(const std::optional<fs::path>& path) {
    // Pending writes are not cancelled and the identifier is kept, so a queued snapshot still
    // lands under this document's record.
    current_path_ = path;
    imported_source_path_ = imported_source_for(module_, path);
    dirty_ = false;
    report_title();
}

void DocumentSession::recovered(const RecoveryRecord& record) {
    // The old document's snapshot must not land after the switch either.
    cancel_pending_writes();
    // The session's own snapshot is deleted only when a different record is recovered; otherwise
    // the record being recovered would be removed.
    if (record.recovery_id != recovery_id_) delete_snapshot();
    recovery_id_ = record.recovery_id;
    current_path_.reset();
    if (!record.original_path.empty()) current_path_ = fs::path(record.original_path);
    imported_source_path_ = imported_source_for(module_, current_path_);
    dirty_ = true;
    report_title();
}

void DocumentSession::mark_changed() {
    dirty_ = true;
    report_title();
    if (mode_ == SnapshotMode::Coalesced) snapshot_soon();
}

void DocumentSession::snapshot_soon() {
    if (stopped_) return;
    // Set before the hold and timer checks, so release_snapshots or the timer slot still finds the
    // change.
    snapshot_pending_ = true;
    if (held_ || timer_.isActive()) return;
    // The first change after a quiet spell is written at once; a burst after
    // it waits for the interval and then writes only its latest state.
    const auto since = std::chrono::steady_clock::now() - last_snapshot_;
    // Example with the 300 ms interval: a change 100 ms after the last snapshot starts a 200 ms
    // timer. Further changes in that span only keep snapshot_pending_ set, and the timer writes
    // their latest state.
    if (since >= COALESCE_INTERVAL) {
        write_snapshot();
    } else {
        timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(COALESCE_INTERVAL - since));
    }
}

void DocumentSession::flush_snapshots() {
    timer_.stop();
    if (snapshot_pending_) write_snapshot();
    {
        std::unique_lock lock(mutex_);
        // A held job counts as done here, so a flush during a hold returns without writing it.
        wait_idle(lock);
    }
    report_failures();
}

void DocumentSession::write_snapshot_if_changed() {
    if (stopped_ || !dirty_) return;
    if (held_) {
        snapshot_pending_ = true;
        return;
    }
    write_snapshot();
}

void DocumentSession::hold_snapshots() {
    timer_.stop();
    std::unique_lock lock(mutex_);
    held_ = true;
    // held_ is set under the lock so the writer starts no new job; only the running one is waited
    // for.
    changed_.wait(lock, [this] { return !writing_; });
}

void DocumentSession::release_snapshots() {
    if (stopped_) return;
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
    if (snapshot_pending_) {
        // Cleared and then set again through snapshot_soon, so the write after a release still
        // honours the coalescing interval.
        snapshot_pending_ = false;
        snapshot_soon();
    }
}

void DocumentSession::stop_snapshots() {
    stopped_ = true;
    timer_.stop();
    snapshot_pending_ = false;
    std::unique_lock lock(mutex_);
    // A hold that is never released: run_writer takes no further job, even while the destructor
    // drains.
    held_ = true;
    queued_.reset();
    changed_.wait(lock, [this] { return !writing_; });
}

void DocumentSession::write_snapshot() {
    if (stopped_) return;
    snapshot_pending_ = false;
    // Stamped even when building the record fails below, so the next attempt still waits out the
    // interval.
    last_snapshot_ = std::chrono::steady_clock::now();
    Job job;
    job.epoch = epoch_;
    try {
        job.record.recovery_id = recovery_id_;
        job.record.module = module_;
        job.record.title = snapshot_title ? snapshot_title() : display_title();
        job.record.original_path = current_path_ ? current_path_->string() : std::string();
        job.record.saved_at = local_timestamp();
        if (snapshot_payload_builder) {
            // Only the builder is taken here; the payload is made on the writer thread.
            job.build = snapshot_payload_builder();
        } else {
            job.record.payload = snapshot_payload ? snapshot_payload() : json::Object{};
        }
        job.check = snapshot_check;
    } catch (const std::exception&) {
        status(session_messages::SNAPSHOT_FAILED);
        return;
    }
    {
        // The latest state wins: a record the writer has not started is replaced.
        std::lock_guard lock(mutex_);
        queued_ = std::move(job);
    }
    changed_.notify_all();
}

fs::path DocumentSession::write(const fs::path& destination, const std::function<std::string()>& encode,
                                std::uint64_t limit, bool allow_export_only) {
    flush_snapshots();
    const fs::path target = validate_destination(module_, destination, protected_import_source(), allow_export_only);
    // Encoded before anything touches the disk, so that a document its own
    // reader would refuse is never written and the old file stays.
    const std::string bytes = encode();
    // Example: a limit of 1000 and 1200 encoded bytes throws before any file is created.
    if (limit != 0 && bytes.size() > limit) throw_too_large(limit);
    // bytes is captured by reference; write_atomically calls the lambda before it returns, so
    // bytes is still alive.
    return write_atomically(target, [&bytes](const fs::path& temp) {
        platform::File file = platform::File::open_write_truncate(temp);
        file.write_all(bytes);
        file.close();
    });
}

fs::path DocumentSession::write_with(const fs::path& destination, const std::function<void(const fs::path&)>& writer,
                                     std::uint64_t limit, bool allow_export_only) {
    flush_snapshots();
    const fs::path target = validate_destination(module_, destination, protected_import_source(), allow_export_only);
    return write_atomically(target, [&](const fs::path& temp) {
        writer(temp);
        // Measured before the rename: a file its own reader would refuse
        // never replaces the old one, and the temporary file goes.
        if (limit != 0 && platform::link_status(temp).size > limit) throw_too_large(limit);
    });
}

void DocumentSession::saved(const fs::path& destination) {
    // The saved state needs no snapshot, and none may land after the delete.
    cancel_pending_writes();
    current_path_ = destination;
    imported_source_path_.reset();
    dirty_ = false;
    // The snapshot is removed under the identifier it already has. Both bookkeeping failures fold
    // into one status note.
    bool complete = true;
    try {
        store_.remove(recovery_id_);
    } catch (const std::exception&) {
        complete = false;
    }
    try {
        if (recent_) recent_->add(destination, module_);
        if (on_recent_changed) on_recent_changed();
    } catch (const std::exception&) {
        complete = false;
    }
    if (!complete) status(session_messages::BOOKKEEPING_FAILED);
    report_title();
}

}  // namespace kestrova
