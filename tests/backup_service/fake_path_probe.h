#pragma once
// A path probe that changes what the real file system reports, per path:
// links and reparse points, mount points, attribute bits and file numbers,
// and failures to create folders. It covers what real files here cannot
// show (junctions, volumes mounted into folders, Windows attributes) and
// what another process could do between two looks at a path.

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "platform/path_identity.h"

namespace kestrova::test {

class FakePathProbe : public platform::PathProbe {
public:

    // The entry reads as a symbolic link.
    void mark_link(const std::filesystem::path& path) { links_.insert(path); }
    // The entry carries the reparse-point attribute (a directory junction).
    void mark_reparse(const std::filesystem::path& path) { attributes_[path] |= platform::FILE_ATTRIBUTE_REPARSE_POINT; }
    // Extra attribute bits (0x2 hidden, ...).
    void add_attributes(const std::filesystem::path& path, std::uint32_t bits) { attributes_[path] |= bits; }
    // The folder is the root of a mounted volume that the mount table does not describe.
    void mark_mount(const std::filesystem::path& path) { mounts_.insert(path); }
    // The folder is the root of this mount.
    void mark_mount(const std::filesystem::path& path, platform::MountEntry entry) {
        mounts_.insert(path);
        entries_[path] = std::move(entry);
    }
    // The entry reports another file number from now on.
    void shift_inode(const std::filesystem::path& path, std::uint64_t by = 1000003) { inode_shift_[path] += by; }
    // The open handle of this path reports another file number (a swap
    // between the look at the path and the open).
    void shift_handle_inode(const std::filesystem::path& path) { handle_shift_.insert(path); }
    // The path's status (and its handle's) report this size.
    void fake_size(const std::filesystem::path& path, std::uint64_t size) { sizes_[path] = size; }
    // Creating this folder fails.
    void refuse_create(const std::filesystem::path& path) { refused_.insert(path); }
    void clear() { *this = FakePathProbe(); }

    platform::FileStatus link_status(const std::filesystem::path& path, std::error_code& error) noexcept override {
        platform::FileStatus status = PathProbe::link_status(path, error);
        if (error || !status.exists()) return status;
        if (links_.contains(path)) {
            status.kind = platform::FileKind::Symlink;
            status.is_link = true;
        }
        if (const auto it = attributes_.find(path); it != attributes_.end()) status.attributes |= it->second;
        if (const auto it = inode_shift_.find(path); it != inode_shift_.end()) status.inode += it->second;
        if (const auto it = sizes_.find(path); it != sizes_.end()) status.size = it->second;
        return status;
    }

    bool is_mount_point(const std::filesystem::path& path, std::error_code& error) noexcept override {
        if (mounts_.contains(path)) {
            error.clear();
            return true;
        }
        return PathProbe::is_mount_point(path, error);
    }

    std::optional<platform::MountEntry> mount_entry(const std::filesystem::path& path,
                                                    std::error_code& error) noexcept override {
        if (const auto it = entries_.find(path); it != entries_.end()) {
            error.clear();
            return it->second;
        }
        return PathProbe::mount_entry(path, error);
    }

    void create_directory(const std::filesystem::path& path, unsigned mode) override {
        if (refused_.contains(path)) throw std::system_error(EACCES, std::generic_category(), "mkdir");
        PathProbe::create_directory(path, mode);
    }

    platform::File open_read_no_follow(const std::filesystem::path& path) override {
        last_opened_ = path;
        return PathProbe::open_read_no_follow(path);
    }

    platform::FileStatus handle_status(const platform::File& file) override {
        platform::FileStatus status = PathProbe::handle_status(file);
        if (const auto it = inode_shift_.find(last_opened_); it != inode_shift_.end()) status.inode += it->second;
        if (handle_shift_.contains(last_opened_)) status.inode += 7;
        if (const auto it = sizes_.find(last_opened_); it != sizes_.end()) status.size = it->second;
        return status;
    }

private:
    std::set<std::filesystem::path> links_;
    std::map<std::filesystem::path, std::uint32_t> attributes_;
    std::set<std::filesystem::path> mounts_;
    std::map<std::filesystem::path, platform::MountEntry> entries_;
    std::map<std::filesystem::path, std::uint64_t> inode_shift_;
    std::set<std::filesystem::path> handle_shift_;
    std::map<std::filesystem::path, std::uint64_t> sizes_;
    std::set<std::filesystem::path> refused_;
    std::filesystem::path last_opened_;
};

}  // namespace kestrova::test
