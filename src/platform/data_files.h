#pragma once
// Where the suite's data files are (README, word list, icons), found from
// the running program's own location so that an installed tree and a build
// tree both work and neither looks into the sources it was built from.

#include <filesystem>
#include <optional>

namespace kestrova::platform {

// The shared-data folder ("share") for a program in program_dir: the
// installed one at the place the install rules give relative to the program
// folder, else the copy staged in the build tree (the nearest of the
// program folder's ancestors, at most four up, that holds CMakeCache.txt).
// A candidate counts only when it holds marker, a path relative to it.
std::optional<std::filesystem::path> find_data_root(const std::filesystem::path& program_dir,
                                                    const std::filesystem::path& marker);

// The suite's own data folder ("share/kestrova-suite") for the running
// program; absent when neither place has one.
std::optional<std::filesystem::path> suite_data_dir();

}  // namespace kestrova::platform
