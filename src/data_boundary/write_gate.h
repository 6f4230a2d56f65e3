#pragma once
// The process-wide profile write gate. After a successful restore the profile
// on disk is the restored one; anything still running must not write into it.

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova {

// Closes the gate for every path inside `profile_root`. Cannot be undone
// within the process (only tests reopen it).
void close_profile_writes(const std::filesystem::path& profile_root);
bool profile_writes_closed() noexcept;
// Throws ProfileWritesClosedError when the gate is closed and `target` lies
// inside the closed profile folder.
void require_profile_writable(const std::filesystem::path& target);

namespace testing {
void reopen_profile_writes();
}

}  // namespace kestrova
