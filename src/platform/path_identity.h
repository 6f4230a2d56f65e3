#pragma once
// What the backup guards ask of the file system: an entry's own status, mount
// points, private folders and no-follow opens, behind one replaceable probe so
// that tests can show what real files here cannot (junctions, volumes mounted
// into folders, attribute bits, a file number changing under the caller).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace kestrova::platform {

namespace fs = std::filesystem;

// The file-type bits of a mode (S_IFMT values) for an entry kind; 0 for Missing.
std::uint32_t file_type_bits(FileKind kind) noexcept;

// One mount of the system's mount table.
struct MountEntry {
    std::uint64_t id = 0;
    std::string root;  // the folder of its file system shown here; "/" when it is the whole file system
    std::string mount_point;
    std::string fs_type;  // "ext4", "tmpfs", "fuse.sshfs", ...
};

// The rows of a mount table as /proc/self/mountinfo gives it, with octal
// escapes ("\040" for a blank) decoded; lines that do not parse are skipped.
std::vector<MountEntry> parse_mount_table(std::string_view text);

// True when the mount shows a whole file system of a kind only an
// administrator can mount: what a drive root is on Windows. A bind mount of
// a folder, or a user-space (FUSE) file system, which users can mount
// without privileges, is not.
bool is_whole_volume_mount(const MountEntry& entry) noexcept;

// The operations the guards use; the default forwards to the real system.
class PathProbe {
public:
    virtual ~PathProbe() = default;
    // The entry's own status (a final link is not followed); Missing when absent.
    virtual FileStatus link_status(const fs::path& path, std::error_code& error) noexcept;
    // True when the folder is the root of a mounted volume (a drive root, or a
    // volume mounted into a folder).
    virtual bool is_mount_point(const fs::path& path, std::error_code& error) noexcept;
    // The mount table's entry of the mount whose root the folder is; absent
    // when the table lists none there. `error` is set when the table cannot
    // be read.
    virtual std::optional<MountEntry> mount_entry(const fs::path& path, std::error_code& error) noexcept;
    // Creates exactly one folder with the given permission bits; throws
    // std::system_error (EEXIST when something already stands there).
    virtual void create_directory(const fs::path& path, unsigned mode);
    // Opens for reading without following a final link, not inherited by
    // child processes; throws std::system_error.
    virtual File open_read_no_follow(const fs::path& path);
    // The status of an open file.
    virtual FileStatus handle_status(const File& file);
};

// The probe in use (the real system unless a test installed another).
PathProbe& path_probe() noexcept;

// Installs a probe for the lifetime of this object (tests only).
class ScopedPathProbe {
public:
    explicit ScopedPathProbe(PathProbe& probe) noexcept;
    ~ScopedPathProbe();
    ScopedPathProbe(const ScopedPathProbe&) = delete;
    ScopedPathProbe& operator=(const ScopedPathProbe&) = delete;

private:
    PathProbe* previous_;
};

// Opens a regular file for reading as a C stream (for libraries that read
// through one) without following a final link; `status` receives the open
// file's status. Throws std::system_error; a non-regular file gives EINVAL.
std::FILE* open_stream_no_follow(const fs::path& path, FileStatus& status);

}  // namespace kestrova::platform
