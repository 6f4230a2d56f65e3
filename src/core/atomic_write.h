#pragma once
// Atomic writers: readers see the old content or the new, never a mix.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/messages.h"
#include "data_boundary/json.h"
#include "platform/platform.h"

namespace kestrova {

// Writes through `writer` into a fresh ".tmp" file beside `path`, flushes and
// syncs it, and renames it over `path` only when `writer` returned normally.
// On any failure the temporary file is removed, the target keeps its old
// content, and the error propagates. Refuses a target folder that is a
// symbolic link and any target inside a profile closed for writes.
void atomic_write_with(const std::filesystem::path& path, const std::function<void(platform::File&)>& writer);

// Only UTF-8 is written: the suite's files carry no other encoding.
void atomic_write_text(const std::filesystem::path& path, std::string_view text);
void atomic_write_json(const std::filesystem::path& path, const json::Value& payload);

inline constexpr std::string_view SYMLINK_DIRECTORY_MESSAGE = core_messages::SYMLINK_DIRECTORY;

}  // namespace kestrova
