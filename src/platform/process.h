#pragma once
// Starting an outside program (LibreOffice for conversions): directly, with
// no shell, no input, output captured, and a time limit that takes down
// everything the program started.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::platform {

// A request, from any thread, that a running program be ended early. Once
// cancelled it stays cancelled.
class CancelToken {
public:
    void cancel() noexcept { cancelled_.store(true, std::memory_order_release); }
    bool cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> cancelled_{false};
};

struct ProcessRun {
    bool timed_out = false;
    // Ended because the run's CancelToken was cancelled.
    bool cancelled = false;
    // The exit status; -1 when the program ended by a signal or was killed.
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (after the program itself). Standard input
// is the null device; the environment is this process's own with `extra`
// set on top. The program leads a new session and process group; when it
// ends, or the time limit passes, the whole group is killed, so helpers it
// forked (a launcher script's real binary) cannot outlive the run. Each
// output stream keeps at most `capture_limit` bytes. When `cancel` is given
// and gets cancelled, the whole group is killed the same way within a few
// hundredths of a second and the run comes back marked cancelled; a token
// cancelled before the start starts nothing. Throws std::system_error when
// the program cannot be started.
ProcessRun run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& extra,
                       std::chrono::milliseconds timeout, std::size_t capture_limit = 1 << 20,
                       const CancelToken* cancel = nullptr);

// The first executable regular file of that name in the program search path.
std::optional<std::filesystem::path> find_program(const std::string& name);

// LibreOffice's program where this system installs it: first by name in the
// program search path ("soffice", then "libreoffice"; on Windows "soffice.exe",
// then "soffice"), then in the fixed install places (on macOS the application
// bundle, on Windows "LibreOffice/program/soffice.exe" under PROGRAMFILES and
// PROGRAMFILES(X86)). Absent when none is there.
std::optional<std::filesystem::path> find_installed_libreoffice();

}  // namespace kestrova::platform
