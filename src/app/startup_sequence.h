#pragma once
// Runs the timed start-up steps (file open, recovery offer, update check) one
// after another. Qt timers fire inside modal dialogs, so without this the
// recovery offer could start while the file open's error box is still open.

#include <deque>
#include <functional>

namespace kestrova {

class StartupSequence {
public:
    // Runs step now, or, when another step is in progress (its dialog is
    // spinning a nested event loop), right after that step has finished.
    // Steps must not throw; the shell guards each one.
    void run(std::function<void()> step) noexcept;
    bool busy() const { return busy_; }

private:
    bool busy_ = false;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace kestrova
