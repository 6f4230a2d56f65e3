// POSIX side of the path probe.

#include "platform/path_identity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::platform {

namespace {

PathProbe& real_probe() noexcept {
    static PathProbe probe;
    return probe;
}

PathProbe* current_probe = nullptr;

}  // namespace

std::uint32_t file_type_bits(FileKind kind) noexcept {
    switch (kind) {
    case FileKind::Regular: return S_IFREG;
    case FileKind::Directory: return S_IFDIR;
    case FileKind::Symlink: return S_IFLNK;
    case FileKind::Other: return 0170000;  // some other type; such entries are refused anyway
    case FileKind::Missing: break;
    }
    return 0;
}

FileStatus PathProbe::link_status(const fs::path& path, std::error_code& error) noexcept {
    return platform::link_status(path, error);
}

bool PathProbe::is_mount_point(const fs::path& path, std::error_code& error) noexcept {
    error.clear();
    struct stat self {};
    if (::lstat(path.c_str(), &self) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    if (!S_ISDIR(self.st_mode)) return false;
#ifdef STATX_ATTR_MOUNT_ROOT
    // The kernel knows every mount root, bind mounts of a folder of the same
    // volume included, which the device comparison below cannot see.
    struct statx extended {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, 0, &extended) == 0 &&
        (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
        return true;
    }
#endif
    // A folder whose parent lies on another device, or that is its own parent
    // (the root), starts a mounted volume.
    const fs::path parent = path / "..";
    struct stat up {};
    if (::lstat(parent.c_str(), &up) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    return self.st_dev != up.st_dev || self.st_ino == up.st_ino;
}

void PathProbe::create_directory(const fs::path& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        throw std::system_error(errno, std::generic_category(), "mkdir " + path.string());
    }
}

File PathProbe::open_read_no_follow(const fs::path& path) { return File::open_read(path, /*no_follow=*/true); }

FileStatus PathProbe::handle_status(const File& file) { return file.status(); }

PathProbe& path_probe() noexcept { return current_probe != nullptr ? *current_probe : real_probe(); }

ScopedPathProbe::ScopedPathProbe(PathProbe& probe) noexcept : previous_(current_probe) { current_probe = &probe; }

ScopedPathProbe::~ScopedPathProbe() { current_probe = previous_; }

std::FILE* open_stream_no_follow(const fs::path& path, FileStatus& status) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "open " + path.string());
    }
    // O_NONBLOCK only kept a FIFO from blocking the open; regular files ignore it.
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        const int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "fdopen " + path.string());
    }
    status = FileStatus{};
    status.kind = FileKind::Regular;
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    status.link_count = static_cast<std::uint64_t>(st.st_nlink);
    status.size = static_cast<std::uint64_t>(st.st_size);
    status.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    status.attributes = 0;
    status.permissions = static_cast<std::uint32_t>(st.st_mode & 0777);
    status.is_link = false;
    return stream;
}

}  // namespace kestrova::platform
