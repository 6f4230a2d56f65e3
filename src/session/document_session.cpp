#include "session/document_session.h"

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
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (snapshot_pending_) write_snapshot();
    });
}

DocumentSession::~DocumentSession() = default;

std::string DocumentSession::display_title() const {
    return current_path_ ? current_path_->filename().string() : untitled_title;
}

std::optional<fs::path> DocumentSession::protected_import_source() const {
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
    try {
        store_.remove(recovery_id_);
    } catch (const std::exception&) {
        // A snapshot that cannot be removed stays for the next start's offer.
    }
}

void DocumentSession::start_new() {
    timer_.stop();
    snapshot_pending_ = false;
    delete_snapshot();
    recovery_id_ = new_uuid();
    current_path_.reset();
    imported_source_path_.reset();
    dirty_ = false;
    report_title();
}

void DocumentSession::opened(const fs::path& path) {
    timer_.stop();
    snapshot_pending_ = false;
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

void DocumentSession::recovered(const RecoveryRecord& record) {
    timer_.stop();
    snapshot_pending_ = false;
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
    snapshot_pending_ = true;
    if (timer_.isActive()) return;
    // The first change after a quiet spell is written at once; a burst after
    // it waits for the interval and then writes only its latest state.
    const auto since = std::chrono::steady_clock::now() - last_snapshot_;
    if (since >= COALESCE_INTERVAL) {
        write_snapshot();
    } else {
        timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(COALESCE_INTERVAL - since));
    }
}

void DocumentSession::flush_snapshot() {
    timer_.stop();
    if (snapshot_pending_) write_snapshot();
}

bool DocumentSession::write_snapshot_if_changed() {
    if (!dirty_) return true;
    return write_snapshot();
}

bool DocumentSession::write_snapshot() {
    snapshot_pending_ = false;
    last_snapshot_ = std::chrono::steady_clock::now();
    try {
        RecoveryRecord record;
        record.recovery_id = recovery_id_;
        record.module = module_;
        record.title = snapshot_title ? snapshot_title() : display_title();
        record.original_path = current_path_ ? current_path_->string() : std::string();
        record.saved_at = local_timestamp();
        record.payload = snapshot_payload ? snapshot_payload() : json::Object{};
        store_.save(record);
        ++snapshot_writes_;
        return true;
    } catch (const std::exception&) {
        status(session_messages::SNAPSHOT_FAILED);
        return false;
    }
}

fs::path DocumentSession::write(const fs::path& destination, const std::function<std::string()>& encode,
                                std::uint64_t limit, bool allow_export_only) {
    const fs::path target = validate_destination(module_, destination, protected_import_source(), allow_export_only);
    // Encoded before anything touches the disk, so that a document its own
    // reader would refuse is never written and the old file stays.
    const std::string bytes = encode();
    if (limit != 0 && bytes.size() > limit) throw_too_large(limit);
    return write_atomically(target, [&bytes](const fs::path& temp) {
        platform::File file = platform::File::open_write_truncate(temp);
        file.write_all(bytes);
        file.close();
    });
}

fs::path DocumentSession::write_with(const fs::path& destination, const std::function<void(const fs::path&)>& writer,
                                     std::uint64_t limit, bool allow_export_only) {
    const fs::path target = validate_destination(module_, destination, protected_import_source(), allow_export_only);
    return write_atomically(target, [&](const fs::path& temp) {
        writer(temp);
        // Measured before the rename: a file its own reader would refuse
        // never replaces the old one, and the temporary file goes.
        if (limit != 0 && platform::link_status(temp).size > limit) throw_too_large(limit);
    });
}

void DocumentSession::saved(const fs::path& destination) {
    timer_.stop();
    snapshot_pending_ = false;
    current_path_ = destination;
    imported_source_path_.reset();
    dirty_ = false;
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
