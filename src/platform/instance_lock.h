#pragma once
// One running suite per profile. The guarantee is an advisory lock (flock) on
// a file that the kernel releases when its holder ends, however it ends; a
// local socket beside it is only the channel a second start uses to reach
// the holder. Both live in a folder only this user can enter.

#include <filesystem>
#include <optional>

namespace kestrova::platform {

struct InstancePlaces {
    std::filesystem::path lock_file;
    std::filesystem::path socket;
};

// The lock file and the socket for the profile at profile_root: named after
// the profile's resolved path, in "kestrova-suite" under XDG_RUNTIME_DIR when
// that names an absolute folder, else in "/tmp/kestrova-suite-{uid}" (not
// TMPDIR, which differs between programs more often). Creates that folder with access for the user alone and
// refuses (std::runtime_error) a folder that is a link, belongs to someone
// else or lets others in. The profile folder itself is not touched.
InstancePlaces instance_places(const std::filesystem::path& profile_root);

// A held lock; released when destroyed (or when the process ends).
class InstanceLock {
public:
    // Takes the lock without waiting, creating the file when needed; absent
    // when another process holds it. Throws std::system_error when the file
    // cannot be opened.
    static std::optional<InstanceLock> try_acquire(const std::filesystem::path& lock_file);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace kestrova::platform
