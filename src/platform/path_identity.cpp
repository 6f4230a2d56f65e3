// POSIX side of the path probe.

#include "platform/path_identity.h"

#include "platform/posix_status.h"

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

namespace {

constexpr std::size_t MAX_MOUNT_TABLE_BYTES = 16u << 20;

// The kernel writes blanks, tabs, line feeds and backslashes in paths as
// three octal digits after a backslash.
std::string unescape_mount_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i > 3) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

}  // namespace

std::vector<MountEntry> parse_mount_table(std::string_view text) {
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // "id parent major:minor root mount-point options [optional...] - type source super-options"
        std::vector<std::string_view> fields;
        for (std::size_t start = 0; start < line.size();) {
            const std::size_t blank = line.find(' ', start);
            const std::size_t stop = blank == std::string_view::npos ? line.size() : blank;
            if (stop > start) fields.push_back(line.substr(start, stop - start));
            start = stop + 1;
        }
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        if (separator + 1 >= fields.size()) continue;
        MountEntry entry;
        const std::string_view id = fields[0];
        if (id.empty() || id.size() > 19 || id.find_first_not_of("0123456789") != std::string_view::npos) continue;
        for (const char digit : id) entry.id = entry.id * 10 + static_cast<std::uint64_t>(digit - '0');
        entry.root = unescape_mount_field(fields[3]);
        entry.mount_point = unescape_mount_field(fields[4]);
        entry.fs_type = unescape_mount_field(fields[separator + 1]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool is_whole_volume_mount(const MountEntry& entry) noexcept {
    const std::string_view type = entry.fs_type;
    const bool fuse = type == "fuse" || type == "fuseblk" || type.starts_with("fuse.");
    return entry.root == "/" && !fuse;
}

std::optional<MountEntry> PathProbe::mount_entry(const fs::path& path, std::error_code& error) noexcept {
    error.clear();
    // The mount's number names it exactly, also under mounts stacked on one
    // folder; where the kernel cannot tell it, the topmost (last) entry at
    // the folder is the one in effect.
    std::optional<std::uint64_t> id;
#ifdef STATX_MNT_ID
    struct statx extended {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &extended) == 0 &&
        (extended.stx_mask & STATX_MNT_ID) != 0) {
        id = extended.stx_mnt_id;
    }
#endif
    std::string table;
    try {
        File file = File::open_read("/proc/self/mountinfo");
        table = file.read_up_to(MAX_MOUNT_TABLE_BYTES);
    } catch (const std::system_error& e) {
        error = e.code();
        return std::nullopt;
    } catch (const std::exception&) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return std::nullopt;
    }
    std::optional<MountEntry> found;
    for (MountEntry& entry : parse_mount_table(table)) {
        if (entry.mount_point == path.native() && (!id || entry.id == *id)) found = std::move(entry);
    }
    return found;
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
    status = detail::from_stat(st, false);
    return stream;
}

}  // namespace kestrova::platform
