#pragma once
// A second thread for the package check. The caller's cancel check and
// clock are only ever called on the calling thread: the helper watches a
// stop flag instead, which is set when the calling thread stops waiting
// for it (its own failure, the deadline, a cancel) and when it is dropped.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrova::ooxml_detail {

class HelperThread {
public:
    // Runs `work` on a second thread when `wanted` and the machine has a
    // second core; otherwise (or when no thread can be had) nothing runs
    // and started() is false. Exceptions of `work` end it quietly: it
    // reports through what it writes.
    HelperThread(bool wanted, std::function<void(const std::atomic<bool>& stop)> work);
    // Stops the work and waits for it.
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    bool started() const { return thread_.joinable(); }
    // Blocks until the work is done, running `budget` (which may throw)
    // about every millisecond meanwhile.
    void wait(const std::function<void()>& budget);

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace kestrova::ooxml_detail
