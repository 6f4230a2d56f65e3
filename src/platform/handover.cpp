/*
 * Finds the running program through the /proc/self/exe link. It can also replace the process with
 * another program, passing on the caller's arguments after argv[0].
 */
#include "platform/handover.h"

#include "platform/platform.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace kestrova::platform {

std::filesystem::path executable_path() {
    std::vector<char> buffer(4096);
    // One byte is kept spare; readlink writes no terminator, so the returned length bounds the
    // string.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) throw std::system_error(errno, std::generic_category(), "Could not find the running program");
    return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

void hand_over(const std::filesystem::path& program, char** argv) {
    std::vector<char*> arguments;
    std::string name = program.string();
    // name must stay alive through execv; data() gives the non-const char* that execv's array
    // needs.
    arguments.push_back(name.data());
    // argv must end with a null entry; copying starts at argv[1] because argv[0] is replaced by
    // the program's path.
    for (char** arg = argv + 1; *arg; ++arg) arguments.push_back(*arg);
    arguments.push_back(nullptr);
    ::execv(name.c_str(), arguments.data());
}

}  // namespace kestrova::platform
