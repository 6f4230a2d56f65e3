#pragma once
// Everything the suite asks of the operating system. Nothing outside this
// folder calls POSIX (or, later, Win32) directly.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrova::platform {

namespace fs = std::filesystem;

enum class FileKind { Missing, Regular, Directory, Symlink, Other };

// Status of one directory entry. attributes carries the Windows file
// attribute bits (reparse point = 1024); always 0 on POSIX.
struct FileStatus {
    FileKind kind = FileKind::Missing;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t link_count = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint32_t attributes = 0;
    // Read, write and execute for owner, group and others (0777 at most).
    std::uint32_t permissions = 0;
    bool is_link = false;
    bool owned_by_user = false;  // belongs to the user running the suite

    bool exists() const { return kind != FileKind::Missing; }
    bool is_regular() const { return kind == FileKind::Regular; }
    bool is_directory() const { return kind == FileKind::Directory; }
};

inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 1024;

// Status of the path itself, not following a final symbolic link. A path
// that does not exist (or runs through a non-folder) gives kind Missing with
// no error; any other failure sets `error`.
FileStatus link_status(const fs::path& path, std::error_code& error) noexcept;
// Same, following symbolic links (a dangling link is Missing).
FileStatus followed_status(const fs::path& path, std::error_code& error) noexcept;
// Throwing forms: std::system_error on failures other than "missing".
FileStatus link_status(const fs::path& path);
FileStatus followed_status(const fs::path& path);

// An open file descriptor, closed on destruction.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens an existing file for reading. When no_follow is set, a final
    // symbolic link makes the open fail (ELOOP).
    static File open_read(const fs::path& path, bool no_follow = false);
    // Creates a new file that must not exist yet (O_EXCL; never follows links).
    static File create_exclusive(const fs::path& path, unsigned mode = 0666);
    // Opens an existing regular file for writing from the start, emptying it;
    // a final symbolic link makes the open fail.
    static File open_write_truncate(const fs::path& path);
    // Opens a folder for flushing its entries.
    static File open_directory(const fs::path& path);

    bool is_open() const { return fd_ >= 0; }
    // Reads up to size bytes; returns 0 at end of file. Retries on EINTR.
    std::size_t read_some(char* buffer, std::size_t size);
    // Reads until end of file or until max_bytes were read.
    std::string read_up_to(std::size_t max_bytes);
    void write_all(std::string_view data);
    // Forces the file's data and metadata to stable storage.
    void sync();
    // Sets the read, write and execute bits of owner, group and others.
    void set_permissions(std::uint32_t permissions);
    FileStatus status() const;
    void close();

private:
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
    friend void copy_metadata(const File&, File&);
};

// Copies permission bits and access/modification times from one open file to another.
void copy_metadata(const File& from, File& to);

// Creates a new, uniquely named file in `folder` whose name is
// prefix + random part + suffix, opened exclusively. Returns the file and its path.
// The mode is filtered by the process's umask as usual.
std::pair<File, fs::path> create_unique_file(const fs::path& folder, std::string_view prefix,
                                             std::string_view suffix, unsigned mode = 0600);
// True when `name` is prefix + `hex_digits` lower-case hexadecimal digits +
// suffix: the shape of the names create_unique_file gives (16 digits), so
// that sweeps of leftovers touch only names the suite makes.
bool is_unique_file_name(std::string_view name, std::string_view prefix, std::string_view suffix,
                         std::size_t hex_digits = 16) noexcept;

// The permissions a file created now with read and write for everyone
// gets: 0666 less the process's umask.
std::uint32_t new_file_permissions();

// Longest file name (one path component) in bytes.
inline constexpr std::size_t MAX_NAME_BYTES = 255;

// Flushes a folder's entries to stable storage. Returns false where the
// folder cannot be opened or synced (callers treat that as best effort).
bool sync_directory(const fs::path& folder) noexcept;

// Renames `from` to `to` in one atomic step, replacing an existing `to`.
void rename_replace(const fs::path& from, const fs::path& to);
// Renames `from` to `to`, failing with EEXIST when `to` exists.
void rename_no_replace(const fs::path& from, const fs::path& to);

// Creates a new folder only the user can enter: parent / (prefix + random).
fs::path create_private_temp_dir(const fs::path& parent, std::string_view prefix);
// The system's folder for temporary files.
fs::path temp_root();

// An environment variable; absent when unset.
std::optional<std::string> env(std::string_view name);
// The user's home folder (HOME, else the password database).
fs::path home_dir();

// Path equality after the platform's case folding (exact on POSIX).
bool same_path_text(const fs::path& a, const fs::path& b);

// The system's text for an error number, without a prefix.
std::string error_text(const std::error_code& error);

// A calendar date and time of day, to the second.
struct CivilTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
CivilTime utc_now();
CivilTime local_now();

// Tools that build large in-memory trees (a 30 MiB document becomes ~170 MB
// of small allocations) spend much of their time in page faults on 4 KiB
// pages, each of which costs microseconds on a virtual machine. This keeps
// blocks up to 32 MiB and freed memory on the heap, grows the heap by
// `reserve` bytes and asks for transparent huge pages there before any of
// it is touched. For short-lived tools only: the heap is not given back.
// False when the system cannot do it (the heap then works as before).
bool use_large_page_heap(std::size_t reserve);

// Writing to a connection the peer has closed must fail with an error, not
// end the process: network code calls this once before its first exchange.
void ignore_broken_pipe_signal();

// Random bytes from the system's source.
void random_bytes(void* buffer, std::size_t size);

// Ends this process at once, as a crash would: no handlers, no flushing, no
// clean-up. For crash-safety checks that stop a child at a chosen step.
void kill_current_process() noexcept;

}  // namespace kestrova::platform
