#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace kestrova::platform {

namespace fs = std::filesystem;

namespace {

// A stable name for a profile path (FNV-1a, 64 bits), short enough that the
// socket's path stays within the 108 bytes a local address allows.
std::string profile_key(const fs::path& profile_root) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(profile_root), error);
    if (error) resolved = fs::absolute(profile_root).lexically_normal();
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : resolved.string()) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Creates folder (mode 0700) unless it exists, then insists that it is a real
// folder of this user that nobody else can enter.
void ensure_private_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + folder.string());
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot inspect " + folder.string());
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        throw std::runtime_error("The folder for the suite's lock is not private: " + folder.string());
    }
}

fs::path runtime_folder() {
    if (const auto runtime = env("XDG_RUNTIME_DIR"); runtime && fs::path(*runtime).is_absolute()) {
        std::error_code error;
        if (followed_status(*runtime, error).is_directory()) return fs::path(*runtime) / "kestrova-suite";
    }
    // Not TMPDIR: a suite and a tool started with different ones must still
    // meet at the same lock.
    return fs::path("/tmp") / ("kestrova-suite-" + std::to_string(::geteuid()));
}

}  // namespace

InstancePlaces instance_places(const fs::path& profile_root) {
    const fs::path folder = runtime_folder();
    ensure_private_folder(folder);
    const std::string key = profile_key(profile_root);
    return InstancePlaces{folder / (key + ".lock"), folder / (key + ".socket")};
}

std::optional<InstanceLock> InstanceLock::try_acquire(const fs::path& lock_file) {
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + lock_file.string());
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return InstanceLock(fd);
    const int saved = errno;
    ::close(fd);
    if (saved == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(saved, std::generic_category(), "cannot lock " + lock_file.string());
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace kestrova::platform
