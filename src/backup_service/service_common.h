#pragma once
// Helpers shared by backup creation and restore.

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "backup_integrity/errors.h"
#include "backup_service/backup_service.h"
#include "platform/platform.h"

namespace kestrova::backup_detail {

template <typename... Args>
[[noreturn]] void fail(std::string_view pattern, const Args&... args) {
    throw BackupIntegrityError(fmt::format(fmt::runtime(pattern), args...));
}

// The name of an error's kind for "...: {kind}" messages.
std::string kind_of(const std::exception& error);
std::string kind_of(const std::exception_ptr& error);

// 32 lower-case hexadecimal digits of a fresh random (version 4) UUID.
std::string uuid_hex();
// A short random hexadecimal part for temporary names.
std::string random_part();

// The current UTC time in ISO 8601 with microseconds (dropped when zero) and "Z".
std::string utc_timestamp_micro();

// A regular, unlinked file of at most one hard link.
bool linked_or_irregular(const platform::FileStatus& status);

// True when `inner` is `outer` or lies below it, comparing path components.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Counts one operation's progress and hands it to the caller's callback,
// whose failures never reach the operation. Without a callback it does nothing.
class ProgressReporter {
public:
    explicit ProgressReporter(const BackupProgressCallback& callback) : callback_(callback) {}
    // Starts a stage with its totals (0: not known) and nothing done.
    void stage(BackupProgress::Stage stage, std::uint64_t files_total = 0, std::uint64_t bytes_total = 0);
    void add_bytes(std::uint64_t bytes);
    void file_done();

private:
    void report() noexcept;

    const BackupProgressCallback& callback_;
    BackupProgress progress_;
};

}  // namespace kestrova::backup_detail
