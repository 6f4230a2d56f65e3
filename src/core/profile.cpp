/*
 * Finds the profile folder and turns user-given paths into absolute ones. The environment's choice
 * is computed once and cached. An override, set under a mutex, replaces that choice for every
 * later data_root call until an empty path clears it.
 */
#include "core/profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace kestrova {

namespace {
// Guards g_override only; the cached environment root is a function-local static, and the language
// already makes its initialisation safe across threads.
std::mutex g_root_mutex;
std::optional<fs::path> g_override;
}  // namespace

bool is_module_name(std::string_view name) {
    return std::find(MODULES.begin(), MODULES.end(), name) != MODULES.end();
}

fs::path data_root_from_environment() {
    // An empty or relative LOCALAPPDATA would put the profile wherever the
    // program happens to start; treat it as unset.
    const std::optional<std::string> local = platform::env("LOCALAPPDATA");
    fs::path base;
    if (local && !local->empty() && fs::path(*local).is_absolute()) {
        base = fs::path(*local);
    } else {
        base = platform::home_dir();
    }
    return base / std::string(PUBLISHER) / std::string(APP_NAME);
}

fs::path data_root() {
    static const fs::path from_environment = data_root_from_environment();
    std::lock_guard lock(g_root_mutex);
    return g_override ? *g_override : from_environment;
}

void set_data_root_override(const fs::path& root) {
    std::lock_guard lock(g_root_mutex);
    if (root.empty()) {
        g_override.reset();
    } else {
        g_override = root;
    }
}

fs::path resolve_user_path(const fs::path& path) {
    fs::path expanded = path;
    const std::string text = path.string();
    // Only "~" and paths starting with "~/" are expanded, and "~name" is left as written. For
    // example, "~/docs" becomes the home folder joined with "docs".
    if (text == "~" || text.starts_with("~/")) {
        expanded = platform::home_dir() / (text.size() > 2 ? text.substr(2) : std::string());
    }
    std::error_code error;
    fs::path absolute = fs::absolute(expanded, error);
    // If absolute fails, the path is kept as given. weakly_canonical resolves only the existing
    // leading part, and if it fails the result falls back to lexical normalisation, for example
    // "/a/./b/../c" to "/a/c".
    if (error) absolute = expanded;
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

std::string local_timestamp() {
    const platform::CivilTime t = platform::local_now();
    // The zero padding keeps the width fixed, so month 1 prints as "01".
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace kestrova
