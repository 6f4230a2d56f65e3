/*
 * Finds the suite's shared data folder from the running program's folder alone. It tries the
 * installed place first, the folder at KESTROVA_DATA_FROM_BIN relative to the program. Failing
 * that, it walks up to a build tree's root, marked by CMakeCache.txt, and uses its "share".
 * suite_data_dir feeds executable_path's folder into find_data_root, using the suite folder itself
 * as the marker.
 */
#include "platform/data_files.h"

#include "platform/handover.h"
#include "platform/platform.h"

#ifndef KESTROVA_DATA_FROM_BIN
// The build may override this relative path; for a program in "/usr/bin" it gives "/usr/share"
// after lexical normalisation.
#define KESTROVA_DATA_FROM_BIN "../share"
#endif

namespace kestrova::platform {

namespace fs = std::filesystem;

namespace {

constexpr int BUILD_TREE_DEPTH = 4;
constexpr const char* SUITE_FOLDER = "kestrova-suite";

bool holds(const fs::path& root, const fs::path& marker) {
    std::error_code error;
    return followed_status(root / marker, error).exists();
}

}  // namespace

std::optional<fs::path> find_data_root(const fs::path& program_dir, const fs::path& marker) {
    const fs::path installed = (program_dir / KESTROVA_DATA_FROM_BIN).lexically_normal();
    if (holds(installed, marker)) return installed;
    fs::path folder = program_dir.lexically_normal();
    // Checks the program folder and up to four of its ancestors (up 0 to 4), stopping early at the
    // root, whose parent is itself.
    for (int up = 0; up <= BUILD_TREE_DEPTH && !folder.empty(); ++up) {
        std::error_code error;
        if (followed_status(folder / "CMakeCache.txt", error).is_regular()) {
            if (holds(folder / "share", marker)) return folder / "share";
            // The first folder holding CMakeCache.txt decides alone: its "share" is not searched
            // further up even when the marker is absent.
            return std::nullopt;
        }
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

std::optional<fs::path> suite_data_dir() {
    fs::path program_dir;
    try {
        program_dir = executable_path().parent_path();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto root = find_data_root(program_dir, SUITE_FOLDER);
    if (!root) return std::nullopt;
    return *root / SUITE_FOLDER;
}

}  // namespace kestrova::platform
