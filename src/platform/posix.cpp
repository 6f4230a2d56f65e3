// POSIX implementation of the platform layer.

#include "platform/platform.h"
#include "platform/posix_status.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <ctime>
#include <csignal>
#include <mutex>
#include <unistd.h>
#include <malloc.h>
#include <sys/mman.h>

#include <array>
#include <charconv>
#include <fstream>
#include <string>

namespace kestrova::platform {

namespace {

// Wraps POSIX system calls behind the platform layer's file, path, environment, time, memory and
// randomness functions, and turns failing calls into std::system_error carrying errno in the
// generic category. stat_path and detail::from_stat turn a stat record into a FileStatus, which
// both the path queries and File::status use. File owns one descriptor, retries EINTR where it
// opens, reads and writes, and gives the descriptor up to moves so that only one object ever
// closes it. create_unique_file and create_private_temp_dir draw random hex names from
// random_bytes, and is_unique_file_name recognises those names later.
std::system_error sys_error(int err, const std::string& what) {
    return std::system_error(err, std::generic_category(), what);
}

// A missing path (ENOENT, or ENOTDIR when a parent is not a folder) gives a default FileStatus and
// a cleared error, so a caller can test for absence without handling an error. Every other failure
// is stored in `error`. is_link is true only when lstat was used and the entry is a symbolic link.
FileStatus stat_path(const fs::path& path, bool follow, std::error_code& error) noexcept {
    error.clear();
    struct stat st {};
    const int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) {
        const int err = errno;
        if (err != ENOENT && err != ENOTDIR) {
            error.assign(err, std::generic_category());
        }
        return FileStatus{};
    }
    return detail::from_stat(st, !follow && S_ISLNK(st.st_mode));
}

// Each byte becomes two lowercase hex digits, high nibble first, so 8 bytes give 16 characters.
// The stack buffer holds 32 bytes, and callers in this file pass 8.
std::string random_hex(std::size_t bytes) {
    std::array<unsigned char, 32> buf{};
    random_bytes(buf.data(), bytes);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        out += HEX[buf[i] >> 4];
        out += HEX[buf[i] & 15];
    }
    return out;
}

}  // namespace

// Only the low nine permission bits are kept, and attributes is always 0 here. The modification
// time becomes nanoseconds: tv_sec 2 and tv_nsec 5 give 2000000005. Ownership is compared with the
// effective user id.
FileStatus detail::from_stat(const struct stat& st, bool is_link) {
    FileStatus status;
    if (S_ISREG(st.st_mode)) {
        status.kind = FileKind::Regular;
    } else if (S_ISDIR(st.st_mode)) {
        status.kind = FileKind::Directory;
    } else if (S_ISLNK(st.st_mode)) {
        status.kind = FileKind::Symlink;
    } else {
        status.kind = FileKind::Other;
    }
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    status.link_count = static_cast<std::uint64_t>(st.st_nlink);
    status.size = static_cast<std::uint64_t>(st.st_size);
    status.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    status.attributes = 0;
    status.permissions = static_cast<std::uint32_t>(st.st_mode & 0777);
    status.is_link = is_link;
    status.owned_by_user = st.st_uid == ::geteuid();
    return status;
}

FileStatus link_status(const fs::path& path, std::error_code& error) noexcept {
    return stat_path(path, false, error);
}

FileStatus followed_status(const fs::path& path, std::error_code& error) noexcept {
    return stat_path(path, true, error);
}

// This throwing form reports the same failures as the error_code form. A missing path still
// returns a default status rather than throwing.
FileStatus link_status(const fs::path& path) {
    std::error_code error;
    FileStatus status = link_status(path, error);
    if (error) throw sys_error(error.value(), "lstat " + path.string());
    return status;
}

FileStatus followed_status(const fs::path& path) {
    std::error_code error;
    FileStatus status = followed_status(path, error);
    if (error) throw sys_error(error.value(), "stat " + path.string());
    return status;
}

// The source is left at -1 so that its destructor and close do nothing.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the new one is taken. The self-move check
        // keeps the object from closing its own descriptor.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

File File::open_read(const fs::path& path, bool no_follow) {
    int flags = O_RDONLY | O_CLOEXEC;
    // With O_NOFOLLOW, the open fails if the final path component is a symbolic link. Links in the
    // folders above it are still followed.
    if (no_follow) flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw sys_error(errno, "open " + path.string());
    return File(fd);
}

File File::create_exclusive(const fs::path& path, unsigned mode) {
    int fd;
    do {
        // O_EXCL with O_NOFOLLOW fails with EEXIST when anything already has this name, a dangling
        // link included. The mode is narrowed further by the process umask.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw sys_error(errno, "create " + path.string());
    return File(fd);
}

File File::open_write_truncate(const fs::path& path) {
    int fd;
    do {
        // There is no O_CREAT, so the file must already exist. It is cut to zero length on open.
        fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw sys_error(errno, "open " + path.string());
    return File(fd);
}

File File::open_directory(const fs::path& path) {
    // Unlike the other opens, this one does not retry on EINTR.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw sys_error(errno, "open " + path.string());
    return File(fd);
}

std::size_t File::read_some(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        // A result of 0 means end of file, or a request of 0 bytes.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw sys_error(errno, "read");
    }
}

std::string File::read_up_to(std::size_t max_bytes) {
    std::string data;
    // Start from the file's size so that the common case is one allocation,
    // but never trust it beyond max_bytes.
    const FileStatus st = status();
    // The reported size only sizes the first buffer. Files such as /proc entries report 0, and the
    // growth step below handles them.
    std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(st.size, max_bytes));
    data.resize(std::max<std::size_t>(capacity, 1));
    std::size_t used = 0;
    while (used < max_bytes) {
        if (used == data.size()) {
            // The buffer grows by doubling, starting from at least 64 KiB, and never beyond
            // max_bytes. A file reporting size 0 with max_bytes 1 MiB starts at 1 byte, then grows
            // to 65536, 131072 and so on. With max_bytes 0 the loop never runs, and the result is
            // empty.
            data.resize(std::min<std::size_t>(max_bytes, std::max<std::size_t>(data.size() * 2, 65536)));
        }
        const std::size_t n = read_some(data.data() + used, std::min(data.size(), max_bytes) - used);
        if (n == 0) break;
        used += n;
    }
    data.resize(used);
    return data;
}

void File::write_all(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw sys_error(errno, "write");
        }
        // A short write only advances the view, and the loop writes the rest.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void File::sync() {
    if (::fsync(fd_) != 0) throw sys_error(errno, "fsync");
}

void File::set_permissions(std::uint32_t permissions) {
    // Masking with 0777 means setuid, setgid and sticky bits can never be set through this call.
    if (::fchmod(fd_, static_cast<mode_t>(permissions & 0777)) != 0) throw sys_error(errno, "fchmod");
}

FileStatus File::status() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw sys_error(errno, "fstat");
    return detail::from_stat(st, false);
}

void File::close() {
    if (fd_ >= 0) {
        const int fd = fd_;
        // The member is cleared before closing, so a throw here cannot lead the destructor to
        // close the same number again. EINTR from close is treated as closed.
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) throw sys_error(errno, "close");
    }
}

void copy_metadata(const File& from, File& to) {
    struct stat st {};
    if (::fstat(from.fd_, &st) != 0) throw sys_error(errno, "fstat");
    // Unlike set_permissions, this copies 07777, so setuid, setgid and sticky bits carry over. The
    // times array is access time, then modification time, as futimens expects.
    if (::fchmod(to.fd_, st.st_mode & 07777) != 0) throw sys_error(errno, "fchmod");
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(to.fd_, times) != 0) throw sys_error(errno, "futimens");
}

std::pair<File, fs::path> create_unique_file(const fs::path& folder, std::string_view prefix,
                                             std::string_view suffix, unsigned mode) {
    for (int attempt = 0;; ++attempt) {
        fs::path candidate = folder / (std::string(prefix) + random_hex(8) + std::string(suffix));
        try {
            File file = File::create_exclusive(candidate, mode);
            return {std::move(file), std::move(candidate)};
        } catch (const std::system_error& e) {
            // Only a name collision is retried, for at most 101 tries (attempts 0 to 100). Any
            // other error, or the last collision, is rethrown.
            if (e.code().value() != EEXIST || attempt >= 100) throw;
        }
    }
}

bool is_unique_file_name(std::string_view name, std::string_view prefix, std::string_view suffix,
                         std::size_t hex_digits) noexcept {
    // The length must match exactly. Prefix "tmp-", 16 hex digits and suffix ".part" accept only
    // 25-character names. Only lowercase digits pass, matching what random_hex produces.
    if (name.size() != prefix.size() + hex_digits + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return false;
    }
    const std::string_view random = name.substr(prefix.size(), hex_digits);
    return random.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::uint32_t new_file_permissions() {
    // The kernel reports the umask without changing it (Linux 4.7 on).
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("Umask:")) continue;
            std::string_view digits(line);
            digits.remove_prefix(6);
            while (!digits.empty() && (digits.front() == '\t' || digits.front() == ' ')) digits.remove_prefix(1);
            unsigned mask = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), mask, 8);
            // The mask is octal. Umask 022 gives 0666 & ~022 = 0644. If the line cannot be parsed,
            // the loop stops and the umask fallback below is used.
            if (ec == std::errc{} && end != digits.data()) return 0666u & ~mask & 0777u;
            break;
        }
    }
    // Elsewhere the umask can only be read by setting it: briefly to a
    // stricter one, so that a file another thread creates meanwhile is
    // never more open than it should be.
    static std::mutex mutex;
    // The mutex serialises only callers of this function. Other code that calls umask is not held
    // back by it.
    const std::lock_guard lock(mutex);
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return 0666u & ~static_cast<std::uint32_t>(mask) & 0777u;
}

bool sync_directory(const fs::path& folder) noexcept {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Failure to open or to fsync comes back as false rather than as an exception.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void rename_replace(const fs::path& from, const fs::path& to) {
    // rename replaces an existing target in one step.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw sys_error(errno, "rename " + from.string() + " -> " + to.string());
    }
}

void rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    const int err = errno;
    // Only EINVAL and ENOSYS, meaning the flag or call is unsupported, fall back to the link path.
    // EEXIST and all other errors are thrown here.
    if (err != EINVAL && err != ENOSYS) {
        throw sys_error(err, "rename " + from.string() + " -> " + to.string());
    }
    // File systems without RENAME_NOREPLACE: a hard link fails when the target
    // exists, which gives the same guarantee for regular files.
    if (::link(from.c_str(), to.c_str()) != 0) {
        throw sys_error(errno, "rename " + from.string() + " -> " + to.string());
    }
    // Between link and unlink both names exist. If unlink fails, the new name is removed again, so
    // the source stays as it was, and the unlink error is reported.
    if (::unlink(from.c_str()) != 0) {
        const int unlink_err = errno;
        ::unlink(to.c_str());
        throw sys_error(unlink_err, "rename " + from.string() + " -> " + to.string());
    }
}

fs::path create_private_temp_dir(const fs::path& parent, std::string_view prefix) {
    for (int attempt = 0;; ++attempt) {
        fs::path candidate = parent / (std::string(prefix) + random_hex(8));
        // Mode 0700 can only be narrowed further by the umask. Retries follow the same rule as
        // create_unique_file.
        if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
        if (errno != EEXIST || attempt >= 100) throw sys_error(errno, "mkdir " + candidate.string());
    }
}

fs::path temp_root() {
    const auto tmp = env("TMPDIR");
    // An empty or relative TMPDIR is ignored in favour of /tmp.
    if (tmp && !tmp->empty() && fs::path(*tmp).is_absolute()) return fs::path(*tmp);
    return fs::path("/tmp");
}

std::optional<std::string> env(std::string_view name) {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

fs::path home_dir() {
    const auto home = env("HOME");
    if (home && !home->empty()) return fs::path(*home);
    std::array<char, 4096> buf{};
    struct passwd pwd {};
    struct passwd* result = nullptr;
    // The home folder falls back to the password entry of the real user id, and then to "/". A
    // lookup that fails, including one whose entry does not fit in 4096 bytes, ends at "/".
    if (::getpwuid_r(::getuid(), &pwd, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        return fs::path(result->pw_dir);
    }
    return fs::path("/");
}

// This is a byte comparison with no normalisation, so "a/b" and "a//b" differ.
bool same_path_text(const fs::path& a, const fs::path& b) { return a.native() == b.native(); }

std::string error_text(const std::error_code& error) {
    // The value is always interpreted as an errno, whatever the code's category is.
    return std::generic_category().message(error.value());
}

namespace {
CivilTime civil_from_tm(const struct tm& t) {
    // struct tm counts years from 1900 and months from 0. CivilTime holds the full year and a
    // month from 1 to 12.
    return CivilTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}
}  // namespace

CivilTime utc_now() {
    const time_t now = ::time(nullptr);
    struct tm t {};
    ::gmtime_r(&now, &t);
    return civil_from_tm(t);
}

CivilTime local_now() {
    const time_t now = ::time(nullptr);
    struct tm t {};
    ::localtime_r(&now, &t);
    return civil_from_tm(t);
}

bool use_large_page_heap(std::size_t reserve) {
#if defined(__GLIBC__)
    // A large page is 2 MiB.
    constexpr std::uintptr_t LARGE_PAGE = std::uintptr_t{2} << 20;
    // Blocks up to the library's largest threshold stay on the heap, and
    // freed memory is kept for the next request instead of being returned.
    if (::mallopt(M_MMAP_THRESHOLD, 32 << 20) == 0) return false;
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(reserve * 2, 1u << 30)));
    ::mallopt(M_TOP_PAD, static_cast<int>(reserve));
    // Threads allocate from this heap too rather than from arenas of their
    // own on small pages.
    ::mallopt(M_ARENA_MAX, 1);
    // The program break before growth marks the lowest address that this step can add to the heap.
    const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    // Grow the heap with one block and free it again. Only the page after
    // the block gets written (the header of what follows it), so every large
    // page below it is still untouched when the advice is given: a range
    // with a small page already in it stays in small pages.
    // volatile: the compiler may drop an allocation that is freed unused.
    void* volatile grow = std::malloc(std::min<std::size_t>(reserve / 2, 30u << 20));
    // The request stays below the 32 MiB mmap threshold set above, so it is served by moving the
    // break. The free keeps the memory in the heap because of the trim threshold.
    std::free(grow);
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    // Only whole large pages inside the grown range are advised. A break moving from 0x1234000 to
    // 0x5600000 gives start 0x1400000, end 0x5600000 and 66 MiB advised. A range under one page
    // returns false.
    const std::uintptr_t start = (before + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const std::uintptr_t end = after & ~(LARGE_PAGE - 1);
    if (end <= start) return false;
    return ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0;
#else
    (void)reserve;
    return false;
#endif
}

void ignore_broken_pipe_signal() {
    static std::once_flag once;
    // Once SIGPIPE is ignored, a write to a closed pipe fails with EPIPE instead of ending the
    // process. Repeated calls install the handler only once.
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// SIGKILL cannot be caught, so no destructors or exit handlers run.
void kill_current_process() noexcept { ::kill(::getpid(), SIGKILL); }

void random_bytes(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // getrandom can return fewer bytes than requested, so the loop continues until the buffer
        // is full. Flags 0 blocks until the kernel pool is ready.
        const ssize_t n = ::getrandom(out, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw sys_error(errno, "getrandom");
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace kestrova::platform
