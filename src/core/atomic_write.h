#pragma once
// Atomic writers: readers see the old content or the new, never a mix.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/errors.h"
#include "data_boundary/json.h"
#include "platform/platform.h"

namespace kestrova {

// Who may read what the atomic writers put in place. The temporary file is
// the user's alone while it is written either way.
enum class FileAccess {
    // A user's document: a new file gets the permissions the user's umask
    // gives new files; a file replaced keeps its own, so that a document the
    // user made private stays private.
    Document,
    // A file of the profile folder (settings, snapshots, collections): the
    // user's alone.
    Private,
};

// Writes through `writer` into a fresh ".tmp" file beside `path`, flushes and
// syncs it, and renames it over `path` only when `writer` returned normally.
// On any failure the temporary file is removed, the target keeps its old
// content, and the error propagates. Refuses a target folder that is a
// symbolic link and any target inside a profile closed for writes.
void atomic_write_with(const std::filesystem::path& path, const std::function<void(platform::File&)>& writer,
                       FileAccess access = FileAccess::Document);

// Only UTF-8 is written: the suite's files carry no other encoding.
void atomic_write_text(const std::filesystem::path& path, std::string_view text,
                       FileAccess access = FileAccess::Document);
void atomic_write_json(const std::filesystem::path& path, const json::Value& payload,
                       FileAccess access = FileAccess::Document);

// The permissions a document written to `path` now gets: those of the
// regular file there (links followed), else those of a new file.
std::uint32_t document_permissions(const std::filesystem::path& path);

inline constexpr std::string_view SYMLINK_DIRECTORY_MESSAGE = core_messages::SYMLINK_DIRECTORY;

}  // namespace kestrova
