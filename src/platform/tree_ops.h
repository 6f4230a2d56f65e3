#pragma once
// File and folder operations of the backup subsystem: a file on our own
// descriptor with positioned writes (the archive writer patches each member's
// header after its data), folder deletion that never follows links, and
// folder listing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kestrova::platform {

// An open file that can be read and written at any offset.
class RandomAccessFile {
public:
    RandomAccessFile() = default;
    RandomAccessFile(RandomAccessFile&& other) noexcept;
    RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;
    ~RandomAccessFile();

    // Creates a new file for reading and writing (O_EXCL, never follows links).
    static RandomAccessFile create_exclusive(const fs::path& path, unsigned mode = 0600);
    // Opens an existing file for reading; a final symbolic link makes it fail.
    static RandomAccessFile open_read_no_follow(const fs::path& path);

    bool is_open() const { return fd_ >= 0; }
    // Appends at the current end of what was written.
    void write_all(std::string_view data);
    // Writes at an absolute offset without moving the append position.
    void write_at(std::uint64_t offset, std::string_view data);
    // Reads up to size bytes at offset; 0 at end of file.
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size);
    // Sequential reads from the read position; 0 at end of file.
    std::size_t read_some(char* buffer, std::size_t size);
    // Moves the read position back to the start.
    void rewind();
    // Cuts the file to size bytes and moves the append position there.
    void truncate(std::uint64_t size);
    std::uint64_t append_position() const { return end_; }
    void sync();
    FileStatus status() const;
    void close();

private:
    explicit RandomAccessFile(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::uint64_t end_ = 0;
    std::uint64_t read_pos_ = 0;
};

// Deletes `path` with everything in it. The walk opens each folder relative
// to its parent with O_NOFOLLOW and removes entries with unlinkat, so a
// symbolic link inside is removed as a link and never followed, and a folder
// swapped for a link mid-walk makes the walk fail instead of leaving the
// tree. A folder on another device (a mount) is not entered: EXDEV.
// A missing path is not an error. Throws std::system_error.
void remove_tree_no_follow(const fs::path& path);

// The names of a folder's entries ("." and ".." left out), unsorted.
std::vector<std::string> list_folder_names(const fs::path& folder);

// True when `name` matches `pattern`, where '*' matches any run of characters.
bool name_matches(std::string_view pattern, std::string_view name);

// Removes what killed runs left in `folder`: each entry whose name `ours`
// accepts and that is a regular file with one link, not a link itself,
// owned by the user running the suite and last modified before
// `modified_before_ns` (nanoseconds since the epoch). Anything else, and an
// entry that cannot be inspected or removed, is left alone. Returns how many
// files were removed; a folder that cannot be read gives 0.
std::size_t remove_stale_files(const fs::path& folder, const std::function<bool(std::string_view name)>& ours,
                               std::int64_t modified_before_ns) noexcept;

// Opens an existing regular file for reading and writing (no-follow) and
// syncs it: what a staged tree needs before its commit rename.
void sync_file_path(const fs::path& path);

// Sets the permission bits of a path (not following a final link);
// best effort, returns false on failure.
bool restrict_mode(const fs::path& path, unsigned mode) noexcept;

}  // namespace kestrova::platform
