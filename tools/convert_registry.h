#pragma once
// The routes of kestrova-convert: each format family registers its strict
// checks (--check) and its conversions in a file of its own.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrova::convert {

namespace fs = std::filesystem;

// Reads FILE strictly; returns the line printed on success ("ok" or a summary).
struct CheckRoute {
    std::function<std::string(const fs::path&)> run;
};

// One conversion: `accepts` decides by the paths' extensions (and --values).
struct Conversion {
    std::function<bool(const fs::path& in, const fs::path& out, bool values)> accepts;
    std::function<void(const fs::path& in, const fs::path& out, bool values)> run;
};

struct Registry {
    std::map<std::string, CheckRoute> checks;  // by lower-case suffix (".kdoc")
    std::vector<Conversion> conversions;       // first accepting route wins
};

// ".KDoc" -> ".kdoc"
std::string lower_suffix(const fs::path& path);
// True when the path's lower-case suffix is one of `suffixes`.
bool has_suffix(const fs::path& path, std::initializer_list<const char*> suffixes);

// One per family; each lives in tools/convert_<family>.cpp. kestrova-convert
// holds core, writer and sheets; pdf, slides, draw and backup need Qt and are
// built only into kestrova-convert-full, which gets the commands no route of
// kestrova-convert fits.
void register_core(Registry& registry);
void register_writer(Registry& registry);
void register_sheets(Registry& registry);
void register_pdf(Registry& registry);
void register_slides(Registry& registry);
void register_draw(Registry& registry);
void register_backup(Registry& registry);

// The fuller program beside kestrova-convert.
inline constexpr const char* FULL_PROGRAM = "kestrova-convert-full";

}  // namespace kestrova::convert
