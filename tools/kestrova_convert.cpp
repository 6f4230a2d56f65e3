// kestrova-convert: the suite's readers and writers from the command line.
//
//   kestrova-convert --check FILE   reads FILE strictly; prints "ok" (exit 0)
//                                   or "{ErrorKind}: {message}" on stderr (exit 1)
//
// Usage errors exit 2.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "data_boundary/boundary.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

using Checker = std::function<void(const fs::path&)>;

std::string lower_suffix(const fs::path& path) {
    std::string suffix = path.extension().string();
    for (char& c : suffix) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return suffix;
}

// One reader per extension; every format the suite reads joins this table.
const std::map<std::string, Checker>& checkers() {
    static const std::map<std::string, Checker> table = {
        {".json", [](const fs::path& path) { kestrova::strict_json_load_bytes(kestrova::read_bounded(path)); }},
    };
    return table;
}

int usage() {
    std::fputs("usage: kestrova-convert --check FILE\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "--check") return usage();
    kestrova::platform::restart_with_large_page_heap(argv);
    const fs::path path = argv[2];
    const auto checker = checkers().find(lower_suffix(path));
    if (checker == checkers().end()) {
        std::fprintf(stderr, "kestrova-convert: unsupported file type: %s\n", path.filename().c_str());
        return 2;
    }
    try {
        checker->second(path);
    } catch (const std::exception& e) {
        const std::string_view kind = kestrova::error_kind_name(e);
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(kind.size()), kind.data(), e.what());
        return 1;
    }
    std::fputs("ok\n", stdout);
    std::fflush(stdout);
    // The parsed value is thrown away unread: skip tearing it down.
    std::quick_exit(0);
}
