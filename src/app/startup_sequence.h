#pragma once
// Runs the timed start-up steps (file open, recovery offer, update check) one
// after another. Qt timers fire inside modal dialogs, so without this the
// recovery offer could start while the file open's error box is still open,
// or while a backup or a restore runs behind its busy dialog.

#include <deque>
#include <functional>

namespace kestrova {

class StartupSequence {
public:
    // Runs step now, or, when another step is in progress (its dialog is
    // spinning a nested event loop) or the sequence is held, right after
    // that step has finished or the hold has ended.
    // Steps must not throw; the shell guards each one.
    void run(std::function<void()> step) noexcept;
    bool busy() const { return busy_ || holds_ > 0; }

    // Holds the steps back for as long as it lives (a backup or a restore
    // runs); those that arrived meanwhile run when the last hold ends.
    class Hold {
    public:
        explicit Hold(StartupSequence& sequence) : sequence_(sequence) { ++sequence_.holds_; }
        ~Hold() {
            if (--sequence_.holds_ == 0) sequence_.drain();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        StartupSequence& sequence_;
    };

private:
    void drain() noexcept;

    bool busy_ = false;
    int holds_ = 0;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace kestrova
