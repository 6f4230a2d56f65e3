/*
 * Runs an outside program through posix_spawn in a new session, with input from /dev/null and
 * output and error read from non-blocking pipes. run_process polls in 25 ms slices and checks
 * exit, cancellation and deadline in that order. Afterwards it kills the whole process group,
 * drains the pipes for at most two more seconds and reaps the child, keeping it a zombie until the
 * kill so that its group id stays reserved. find_program walks PATH for an executable regular
 * file, and find_installed_libreoffice tries two names in PATH and then, on macOS, the application
 * bundle.
 */
#include "platform/process.h"

#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace kestrova::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const char* what) { throw std::system_error(error, std::generic_category(), what); }

// Owns at most one descriptor. reset closes the one held before taking another, and copying is
// removed so that only one owner closes it.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

void make_pipe(Pipe& pipe) {
    int fds[2];
    // Both ends are close-on-exec, so the child sees them only through the dup2 actions, which
    // clear that flag on the new descriptor.
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(errno, "pipe");
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
}

// Reads what is there; false at end of file.
bool drain(int fd, std::string& into, std::size_t limit) {
    // Bytes beyond `limit` are still read and discarded, so a talkative child never blocks on a
    // full pipe. With limit 10, 8 bytes held and 5 read, 2 are kept. It returns true when the pipe
    // is merely empty for now, and false at end of file or on another read error.
    char block[16384];
    while (true) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got > 0) {
            const std::size_t room = into.size() < limit ? limit - into.size() : 0;
            into.append(block, std::min(room, static_cast<std::size_t>(got)));
            continue;
        }
        if (got == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

bool has_exited(pid_t pid) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    // WNOWAIT leaves the child a zombie, so its id (the group's id) cannot be
    // reused before the group is killed.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        // Errors other than EINTR, such as ECHILD, count as exited so the loop cannot spin
        // forever.
        if (errno != EINTR) return true;
    }
    // With WNOHANG and the child still running, waitid leaves si_pid at the zeroed value, so this
    // compares false.
    return info.si_pid == pid;
}

}  // namespace

ProcessRun run_process(const fs::path& program, const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& extra, std::chrono::milliseconds timeout,
                       std::size_t capture_limit, const CancelToken* cancel) {
    // A token already cancelled returns before any pipe or process is created.
    if (cancel != nullptr && cancel->cancelled()) {
        ProcessRun run;
        run.cancelled = true;
        return run;
    }
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into argv_text's strings, so argv_text must not change until the spawn is done.
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // An inherited entry is dropped when its name equals any key in `extra`. With HOME=/a
        // inherited and extra {HOME, /b}, only HOME=/b reaches the child. Duplicate keys in
        // `extra` are all appended.
        for (const auto& [key, value] : extra) replaced = replaced || key == name;
        if (!replaced) env_text.emplace_back(entry);
    }
    for (const auto& [key, value] : extra) env_text.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    Pipe out;
    Pipe err;
    make_pipe(out);
    make_pipe(err);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // SETSID makes the child lead a new session and process group whose id is its pid, which
    // kill(-pid) below relies on. The empty mask unblocks every signal. SIGPIPE, SIGINT and
    // SIGTERM return to their defaults, undoing a SIGPIPE ignore set by ignore_broken_pipe_signal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    pid_t pid = -1;
    // posix_spawn does no PATH search here and reports failure as its return value, not through
    // errno. On failure the pipes are closed by their owners as the exception leaves.
    const int spawned = ::posix_spawn(&pid, argv_text.front().c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) fail(spawned, "cannot start program");
    // The parent's write ends must close, or the pipes would never reach end of file after the
    // group dies.
    out.write.reset();
    err.write.reset();

    ProcessRun run;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool out_open = true;
    bool err_open = true;
    while (true) {
        // Exit is checked first, so a program that has finished is never reported as timed out or
        // cancelled. A zero timeout gives timed_out right after this first check.
        if (has_exited(pid)) break;
        if (cancel != nullptr && cancel->cancelled()) {
            run.cancelled = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (out_open) fds[count++] = pollfd{out.read.get(), POLLIN, 0};
        if (err_open) fds[count++] = pollfd{err.read.get(), POLLIN, 0};
        // Short slices: the exit itself is noticed by has_exited, not by poll.
        ::poll(fds, count, static_cast<int>(std::min<std::int64_t>(left.count(), 25)));
        if (out_open) out_open = drain(out.read.get(), run.out, capture_limit);
        if (err_open) err_open = drain(err.read.get(), run.err, capture_limit);
    }
    // Everything left in the group goes, finished or not.
    ::kill(-pid, SIGKILL);
    // With the group gone the pipes reach their end; a writer outside the group
    // cannot hold the run up for long.
    const auto drain_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((out_open || err_open) && std::chrono::steady_clock::now() < drain_deadline) {
        pollfd fds[2];
        nfds_t count = 0;
        if (out_open) fds[count++] = pollfd{out.read.get(), POLLIN, 0};
        if (err_open) fds[count++] = pollfd{err.read.get(), POLLIN, 0};
        ::poll(fds, count, 25);
        if (out_open) out_open = drain(out.read.get(), run.out, capture_limit);
        if (err_open) err_open = drain(err.read.get(), run.err, capture_limit);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // exit_code is filled only for a normal exit that was neither timed out nor cancelled. Every
    // other outcome leaves it at -1.
    if (!run.timed_out && !run.cancelled && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

std::optional<fs::path> find_program(const std::string& name) {
    const char* search = ::getenv("PATH");
    // When PATH is unset, this fixed list is searched.
    const std::string_view path = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // Using <= lets a trailing colon yield a final empty entry, and empty entries mean the current
    // folder. "/bin:" tries "/bin", then ".".
    while (start <= path.size()) {
        std::size_t colon = path.find(':', start);
        if (colon == std::string_view::npos) colon = path.size();
        const std::string_view folder = path.substr(start, colon - start);
        const fs::path candidate = fs::path(folder.empty() ? "." : std::string(folder)) / name;
        struct stat st;
        // stat follows symbolic links, so a link to an executable regular file is accepted. access
        // checks with the real user id.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = colon + 1;
    }
    return std::nullopt;
}

std::optional<fs::path> find_installed_libreoffice() {
    for (const char* name : {"soffice", "libreoffice"}) {
        if (auto found = find_program(name)) return found;
    }
#if defined(__APPLE__)
    const fs::path bundled = "/Applications/LibreOffice.app/Contents/MacOS/soffice";
    std::error_code error;
    // Errors from the status query just mean the bundle is not used.
    const FileStatus status = followed_status(bundled, error);
    if (!error && status.is_regular()) return bundled;
#endif
    return std::nullopt;
}

}  // namespace kestrova::platform
