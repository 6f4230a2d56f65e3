#include "app/startup_sequence.h"

namespace kestrova {

void StartupSequence::run(std::function<void()> step) noexcept {
    waiting_.push_back(std::move(step));
    drain();
}

void StartupSequence::drain() noexcept {
    if (busy_ || holds_ > 0) return;
    busy_ = true;
    while (!waiting_.empty() && holds_ == 0) {
        std::function<void()> next = std::move(waiting_.front());
        waiting_.pop_front();
        try {
            next();
        } catch (...) {
            // A step that escaped its guard must not stop the ones queued behind it.
        }
    }
    busy_ = false;
}

}  // namespace kestrova
