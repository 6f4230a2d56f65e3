#pragma once
// Handing a command over to a sibling program of the suite: a tool keeps
// heavy libraries (Qt) out of its own start-up and passes the few commands
// that need them to a fuller build of itself.

#include <filesystem>

namespace kestrova::platform {

// The running program's own file.
std::filesystem::path executable_path();

// Replaces the running program by `program` with the same arguments
// (argv[0] becomes the program's path). Returns only when that failed.
void hand_over(const std::filesystem::path& program, char** argv);

}  // namespace kestrova::platform
