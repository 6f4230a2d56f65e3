/*
 * Runs one piece of work on a second thread when asked to, and lets the creating thread wait for
 * it while running its own budget callback. The destructor raises the stop flag and joins, so the
 * thread is still reclaimed when wait is left by an exception.
 */
#include "ooxml_preflight/helper_thread.h"

#include <chrono>
#include <system_error>

namespace kestrova::ooxml_detail {

HelperThread::HelperThread(bool wanted, std::function<void(const std::atomic<bool>& stop)> work) {
    // hardware_concurrency can report 0 when the count is unknown; that is treated as a single
    // core.
    if (!wanted || std::thread::hardware_concurrency() < 2) return;
    try {
        thread_ = std::thread([this, work = std::move(work)] {
            try {
                work(stop_);
            } catch (...) {
            }
            {
                const std::lock_guard lock(mutex_);
                done_ = true;
            }
            finished_.notify_one();
        });
    } catch (const std::system_error&) {
        // No second thread: the caller does the work alone.
    }
}

HelperThread::~HelperThread() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void HelperThread::wait(const std::function<void()>& budget) {
    if (!started()) return;
    std::unique_lock lock(mutex_);
    while (!done_) {
        lock.unlock();
        budget();
        lock.lock();
        // The one-millisecond wait bounds how long a cancel or a deadline can go unnoticed while
        // the helper is still busy.
        finished_.wait_for(lock, std::chrono::milliseconds(1), [this] { return done_; });
    }
}

}  // namespace kestrova::ooxml_detail
