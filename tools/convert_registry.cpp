/*
 * Suffix helpers for the routes: lower_suffix lower-cases ASCII letters only, so "Report.ODT"
 * gives ".odt", and has_suffix needs an exact match against one candidate.
 */
#include "convert_registry.h"

namespace kestrova::convert {

std::string lower_suffix(const fs::path& path) {
    std::string suffix = path.extension().string();
    for (char& c : suffix) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return suffix;
}

bool has_suffix(const fs::path& path, std::initializer_list<const char*> suffixes) {
    const std::string suffix = lower_suffix(path);
    for (const char* candidate : suffixes) {
        if (suffix == candidate) return true;
    }
    return false;
}

}  // namespace kestrova::convert
