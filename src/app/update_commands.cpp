// The shell's update commands: the automatic check after start-up and the
// manual one, the queue the worker hands its result to, the poll that takes
// it on the user-interface thread, and the "Update Available" dialog.

#include <QApplication>
#include <QTimer>

#include <deque>
#include <mutex>

#include "app/kestrova_app.h"
#include "app/update_dialog.h"
#include "platform/desktop_opener.h"
#include "ui/messages.h"

namespace kestrova {

namespace detail {

// The one thing the worker thread touches: it puts its result here.
class UpdateResultQueue {
public:
    void push(UpdateResult result) {
        std::lock_guard lock(mutex_);
        results_.push_back(std::move(result));
    }
    std::optional<UpdateResult> try_pop() {
        std::lock_guard lock(mutex_);
        if (results_.empty()) return std::nullopt;
        UpdateResult result = std::move(results_.front());
        results_.pop_front();
        return result;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        results_.clear();
    }

private:
    std::mutex mutex_;
    std::deque<UpdateResult> results_;
};

}  // namespace detail

namespace {

constexpr int POLL_MS = 100;
const QString SHELL_TITLE = QStringLiteral("Kestrova Suite");
const QString ALREADY_CHECKING = QStringLiteral("Kestrova is already checking for updates.");
const QString UP_TO_DATE_TEXT = QStringLiteral("Kestrova Suite is up to date.");
const QString CHECK_FAILED_TEXT =
    QStringLiteral("Kestrova couldn't check for updates right now. You can continue using the application normally.");

bool offers_version(const UpdateResult& result) {
    return result.status == "update_available" && result.latest_version && !result.latest_version->empty();
}

}  // namespace

void KestrovaApp::automatic_update_check() {
    if (settings_.auto_check_updates) start_update_check(false);
}

void KestrovaApp::check_for_updates_now() { start_update_check(true); }

void KestrovaApp::start_update_check(bool manual) {
    if (profile_released_) return;
    if (update_in_flight_) {
        if (manual) show_message(MessageKind::Information, this, SHELL_TITLE, ALREADY_CHECKING);
        return;
    }
    if (!update_queue_) update_queue_ = std::make_shared<detail::UpdateResultQueue>();
    update_in_flight_ = true;
    update_manual_ = manual;
    std::unique_ptr<UpdateCheckWorker> worker;
    try {
        if (hooks_.start_update_check) {
            worker = hooks_.start_update_check(
                manual, [queue = update_queue_](UpdateResult result) { queue->push(std::move(result)); });
        }
    } catch (...) {
        // Reported below as a check that could not be made.
    }
    if (!worker) {
        // No worker, no result will come: the flag must not stay set.
        update_in_flight_ = false;
        if (manual) show_message(MessageKind::Information, this, SHELL_TITLE, CHECK_FAILED_TEXT);
        return;
    }
    update_worker_ = std::move(worker);
    schedule_update_poll();
}

void KestrovaApp::schedule_update_poll() {
    // Tied to the window: polling ends with it.
    QTimer::singleShot(POLL_MS, this, [this] { poll_update_results(); });
}

void KestrovaApp::poll_update_results() {
    if (!update_in_flight_) return;  // abandoned for a backup or a restore
    if (!deferred_update_result_) {
        std::optional<UpdateResult> result = update_queue_->try_pop();
        if (!result) {
            schedule_update_poll();
            return;
        }
        deferred_update_result_ = std::move(result);
        update_worker_.reset();  // its one result is in: the thread is ending
    }
    // Timers fire inside modal dialogs: what this result shows waits until
    // no other dialog (a file dialog, the recovery offer) is open.
    const UpdateResult& pending = *deferred_update_result_;
    const bool shows = offers_version(pending)
                           ? update_manual_ || !notified_versions_.contains(*pending.latest_version)
                           : update_manual_ && (pending.status == "current" || pending.status == "error");
    if (shows && (QApplication::activeModalWidget() != nullptr || startup_.busy())) {
        schedule_update_poll();
        return;
    }
    const UpdateResult result = std::move(*deferred_update_result_);
    deferred_update_result_.reset();
    update_in_flight_ = false;
    act([&] { handle_update_result(result, update_manual_); });
}

void KestrovaApp::handle_update_result(const UpdateResult& result, bool manual) {
    if (offers_version(result)) {
        const std::string& version = *result.latest_version;
        if (!manual && notified_versions_.contains(version)) return;
        notified_versions_.insert(version);
        if (ask_update_available(this, update_offer_from(result)) != UpdateChoice::ViewUpdate) return;
        const std::string address = update_address(result);
        if (!address.empty()) platform::desktop_opener().open_address(address);
    } else if (result.status == "current") {
        if (manual) show_message(MessageKind::Information, this, SHELL_TITLE, UP_TO_DATE_TEXT);
    } else if (result.status == "error") {
        if (manual) show_message(MessageKind::Information, this, SHELL_TITLE, CHECK_FAILED_TEXT);
    }
}

void KestrovaApp::cancel_update_check() {
    if (update_worker_) {
        update_worker_->cancel();
        update_worker_.reset();  // waits for the thread: its last state write is done
    }
    if (update_queue_) update_queue_->clear();
    deferred_update_result_.reset();
    update_in_flight_ = false;
}

}  // namespace kestrova
