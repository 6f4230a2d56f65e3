// POSIX implementation of the backup subsystem's file and folder operations.

#include "platform/tree_ops.h"

#include "platform/posix_status.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::platform {

namespace {

// Offers a descriptor-owning file with positioned reads and writes, and removes whole folder trees
// without following symbolic links. It also lists folders, matches '*' wildcards, clears out old
// leftover files, syncs files and sets modes. RandomAccessFile never uses the descriptor's own
// offset. Appends go to its end_ mark, which truncate resets, and sequential reads advance
// read_pos_, which rewind resets. remove_tree_no_follow opens the target through its parent and
// checks device and inode after each open. remove_children then recurses through descriptors only,
// staying on one device and at most 512 levels deep.
std::system_error sys_error(int err, const std::string& what) {
    return std::system_error(err, std::generic_category(), what);
}

// Returns -1 with errno set on failure, and retries only EINTR.
int open_retry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Deepest folder nesting the deletion walks; a profile never comes close.
constexpr int MAX_TREE_DEPTH = 512;

// Deletes everything inside the open folder `dir_fd`, depth first. An error stops the walk and
// leaves whatever was not yet removed.
void remove_children(int dir_fd, dev_t device, int depth, const std::string& label) {
    if (depth > MAX_TREE_DEPTH) throw sys_error(ELOOP, "remove " + label);
    // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate keeps
    // dir_fd open for the fstatat, openat and unlinkat calls below.
    const int list_fd = ::dup(dir_fd);
    if (list_fd < 0) throw sys_error(errno, "dup " + label);
    DIR* dir = ::fdopendir(list_fd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(list_fd);
        throw sys_error(err, "opendir " + label);
    }
    // All names are collected before anything is deleted, so removals cannot disturb readdir.
    // errno is reset before each readdir so that end of listing can be told apart from an error.
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int read_err = errno;
    ::closedir(dir);
    if (read_err != 0) throw sys_error(read_err, "readdir " + label);

    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since the listing is skipped.
            if (errno == ENOENT) continue;
            throw sys_error(errno, "lstat " + label + "/" + name);
        }
        if (S_ISDIR(st.st_mode)) {
            // A folder on another device is a mount point. The walk refuses it with EXDEV rather
            // than descending into another file system.
            if (st.st_dev != device) throw sys_error(EXDEV, "remove " + label + "/" + name);
            const int child = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) throw sys_error(errno, "open " + label + "/" + name);
            struct stat opened {};
            // The entry may have been swapped between the status and the open.
            if (::fstat(child, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
                ::close(child);
                throw sys_error(ESTALE, "remove " + label + "/" + name);
            }
            try {
                remove_children(child, device, depth + 1, label + "/" + name);
            } catch (...) {
                ::close(child);
                throw;
            }
            ::close(child);
            if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                throw sys_error(errno, "rmdir " + label + "/" + name);
            }
        } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            throw sys_error(errno, "unlink " + label + "/" + name);
        }
    }
}

}  // namespace

// The source is left at -1. Its positions are copied but no longer matter.
RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept
    : fd_(other.fd_), end_(other.end_), read_pos_(other.read_pos_) {
    other.fd_ = -1;
}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        end_ = other.end_;
        read_pos_ = other.read_pos_;
        other.fd_ = -1;
    }
    return *this;
}

RandomAccessFile::~RandomAccessFile() {
    if (fd_ >= 0) ::close(fd_);
}

RandomAccessFile RandomAccessFile::create_exclusive(const fs::path& path, unsigned mode) {
    const int fd = open_retry(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(mode));
    if (fd < 0) throw sys_error(errno, "create " + path.string());
    return RandomAccessFile(fd);
}

RandomAccessFile RandomAccessFile::open_read_no_follow(const fs::path& path) {
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    const int fd = open_retry(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw sys_error(errno, "open " + path.string());
    RandomAccessFile file(fd);
    // O_NONBLOCK only kept a FIFO from blocking the open; reads stay blocking.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

void RandomAccessFile::write_all(std::string_view data) {
    // Data goes at end_, and end_ then advances by its length, so consecutive calls lay data back
    // to back whatever the descriptor's offset is.
    write_at(end_, data);
    end_ += data.size();
}

void RandomAccessFile::write_at(std::uint64_t offset, std::string_view data) {
    while (!data.empty()) {
        // pwrite leaves the descriptor's offset alone. Short writes advance both the view and the
        // offset.
        const ssize_t n = ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw sys_error(errno, "write");
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
}

std::size_t RandomAccessFile::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw sys_error(errno, "read");
    }
}

std::size_t RandomAccessFile::read_some(char* buffer, std::size_t size) {
    // Reads continue from read_pos_. Two 4096-byte reads of a 5000-byte file return 4096, then
    // 904, leaving read_pos_ at 5000. A later read returns 0.
    const std::size_t n = read_at(read_pos_, buffer, size);
    read_pos_ += n;
    return n;
}

void RandomAccessFile::rewind() { read_pos_ = 0; }

void RandomAccessFile::truncate(std::uint64_t size) {
    int rc;
    do {
        rc = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throw sys_error(errno, "truncate");
    // After truncation the next write_all continues at the new size.
    end_ = size;
}

void RandomAccessFile::sync() {
    if (::fsync(fd_) != 0) throw sys_error(errno, "fsync");
}

FileStatus RandomAccessFile::status() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw sys_error(errno, "fstat");
    return detail::from_stat(st, false);
}

void RandomAccessFile::close() {
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        // As in File::close, the member is cleared first, and EINTR counts as closed.
        if (::close(fd) != 0 && errno != EINTR) throw sys_error(errno, "close");
    }
}

void remove_tree_no_follow(const fs::path& path) {
    // A bare name is removed from the current folder. A path ending in a slash has an empty
    // filename and is rejected, as are "." and "..".
    const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") throw sys_error(EINVAL, "remove " + path.string());
    // Folders on the way to the parent are followed. Only the final component is never followed.
    const int parent_fd = open_retry(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) {
        // A missing parent or a missing target returns quietly, so removing what is already gone
        // succeeds.
        if (errno == ENOENT) return;
        throw sys_error(errno, "open " + parent.string());
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } parent_closer{parent_fd};

    struct stat st {};
    if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        throw sys_error(errno, "lstat " + path.string());
    }
    if (!S_ISDIR(st.st_mode)) {
        // A link or file in place of the folder is removed itself, never followed.
        if (::unlinkat(parent_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            throw sys_error(errno, "unlink " + path.string());
        }
        return;
    }
    const int dir_fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) throw sys_error(errno, "open " + path.string());
    Closer dir_closer{dir_fd};
    struct stat opened {};
    // A device or inode different from the lstat result means the entry was replaced between the
    // two calls, and the removal stops with ESTALE.
    if (::fstat(dir_fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        throw sys_error(ESTALE, "remove " + path.string());
    }
    // The tree's own device is passed down, so no folder on another device below it is entered.
    remove_children(dir_fd, st.st_dev, 0, path.string());
    if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        throw sys_error(errno, "rmdir " + path.string());
    }
}

std::vector<std::string> list_folder_names(const fs::path& folder) {
    const int fd = open_retry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw sys_error(errno, "open " + folder.string());
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(fd);
        throw sys_error(err, "opendir " + folder.string());
    }
    std::vector<std::string> names;
    errno = 0;
    // Names come in readdir order, unsorted, and names starting with a dot are included.
    while (struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) throw sys_error(err, "readdir " + folder.string());
    return names;
}

bool name_matches(std::string_view pattern, std::string_view name) {
    // Iterative wildcard match with one backtracking point per '*'.
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        // Only '*' is special, and matching is case-sensitive. For pattern "a*c" and name "abbc",
        // the 'c' fails against both b's, each failure moving mark one step, and then matches the
        // last character. An empty pattern matches only an empty name.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::size_t remove_stale_files(const fs::path& folder, const std::function<bool(std::string_view name)>& ours,
                               std::int64_t modified_before_ns) noexcept {
    std::size_t removed = 0;
    try {
        // O_NOFOLLOW means a folder that is itself a symbolic link yields 0.
        const int dir_fd = open_retry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir_fd < 0) return 0;
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{dir_fd};
        // The names come from a second open of the path, and each entry is checked and removed
        // through dir_fd.
        for (const std::string& name : list_folder_names(folder)) {
            if (!ours(name)) continue;
            struct stat st {};
            if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const std::int64_t mtime_ns =
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
            // Only regular files with a single link, owned by the effective user and modified
            // strictly before the cutoff, are removed. A file that has another hard link is left
            // alone.
            if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
                mtime_ns >= modified_before_ns) {
                continue;
            }
            if (::unlinkat(dir_fd, name.c_str(), 0) == 0) ++removed;
        }
    } catch (...) {
    }
    return removed;
}

void sync_file_path(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO.
    const int fd = open_retry(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw sys_error(errno, "open " + path.string());
    const int rc = ::fsync(fd);
    // errno is saved before close, which could overwrite it.
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw sys_error(err, "fsync " + path.string());
}

bool restrict_mode(const fs::path& path, unsigned mode) noexcept {
    // The mode is set to exactly `mode`, not intersected with the current one, and flags 0 follow
    // a symbolic link. Failure comes back as false only.
    return ::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(mode), 0) == 0;
}

}  // namespace kestrova::platform
