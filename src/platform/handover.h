#pragma once
// Handing a command over to a sibling program of the suite: a tool keeps
// heavy libraries (Qt) out of its own start-up and passes the few commands
// that need them to a fuller build of itself.

#include <filesystem>

namespace kestrova::platform {

// The running program's own file.
std::filesystem::path executable_path();

// Replaces the running program by `program` with the same arguments
// (argv[0] becomes the program's path). With `large_page_heap` the program
// starts with the heap restart_with_large_page_heap would give it, so it
// need not restart itself a second time. Returns only when that failed.
void hand_over(const std::filesystem::path& program, char** argv, bool large_page_heap = false);

}  // namespace kestrova::platform
