#pragma once
// The format registry: which file extensions each module reads, and which of
// them reach the module only through conversion.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

using ExtensionSet = std::set<std::string, std::less<>>;

// What each view can read (itself, or after conversion). These are not the
// formats a module saves as its own; the save policy keeps those separately,
// so the namespace says "read" wherever a set is used.
namespace read_formats {

extern const ExtensionSet WRITER_NATIVE;
extern const ExtensionSet WRITER_COMPAT;
extern const ExtensionSet SHEETS_NATIVE;
extern const ExtensionSet SHEETS_COMPAT;
extern const ExtensionSet SLIDES_NATIVE;
extern const ExtensionSet SLIDES_COMPAT;
extern const ExtensionSet DRAW_NATIVE;

extern const ExtensionSet ALL_WRITER;
extern const ExtensionSet ALL_SHEETS;
extern const ExtensionSet ALL_SLIDES;
extern const ExtensionSet ALL_SUPPORTED;

}  // namespace read_formats

// The extension as the suite sorts files by type: from the last dot of the
// last path component to its end, the component's leading dots not counting.
// "archive.tar.gz" gives ".gz", ".kdoc" gives "", "name." gives ".". Case is kept.
std::string path_suffix(const std::filesystem::path& path);

// "Sheets", "Slides" or "Draw" for their read sets; "Writer" for everything
// else, including unknown and empty suffixes.
std::string module_for_suffix(std::string_view suffix);
std::string module_for_path(const std::filesystem::path& path);

// True when the path's extension is read only through conversion.
bool needs_compatibility(const std::filesystem::path& path);

// "Writer", "Sheets", "Slides", "Draw" → that module's whole read set, sorted
// by code point.
std::map<std::string, std::vector<std::string>> registered_extensions();

}  // namespace kestrova
