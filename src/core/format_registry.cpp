/*
 * Defines each module's sets of readable extensions, builds each module's union from them, and
 * maps a path's suffix to a module or to whether it needs conversion. Every lookup lowercases the
 * suffix first, since all the sets are written in lowercase. A suffix that no set holds falls to
 * Writer.
 */
#include "core/format_registry.h"

#include <initializer_list>

#include "data_boundary/text.h"

namespace kestrova {

namespace fs = std::filesystem;

namespace read_formats {

namespace {

// Merges the given sets into one; a duplicate extension is kept only once.
ExtensionSet unite(std::initializer_list<const ExtensionSet*> parts) {
    ExtensionSet all;
    for (const ExtensionSet* part : parts) all.insert(part->begin(), part->end());
    return all;
}

}  // namespace

// Definition order matters: the unions below read the sets above them.
const ExtensionSet WRITER_NATIVE{".kdoc", ".docx", ".rtf", ".txt", ".md", ".html", ".htm"};
const ExtensionSet WRITER_COMPAT{".doc", ".docm", ".dot", ".dotx", ".dotm", ".odt", ".ott",
                                 ".wps", ".wpd", ".abw", ".sxw", ".lwp", ".cwk", ".pages"};
const ExtensionSet SHEETS_NATIVE{".ksheet", ".xlsx", ".csv"};
const ExtensionSet SHEETS_COMPAT{".xls", ".xlsm",  ".xlsb", ".ods", ".ots", ".tsv", ".dif",
                                 ".dbf", ".numbers", ".123", ".wk1", ".wk3", ".wk4", ".wks"};
const ExtensionSet SLIDES_NATIVE{".kdeck", ".pptx"};
const ExtensionSet SLIDES_COMPAT{".ppt", ".pptm", ".pps", ".ppsx", ".odp", ".otp", ".sxi", ".key"};
const ExtensionSet DRAW_NATIVE{".kdraw"};

const ExtensionSet ALL_WRITER = unite({&WRITER_NATIVE, &WRITER_COMPAT});
const ExtensionSet ALL_SHEETS = unite({&SHEETS_NATIVE, &SHEETS_COMPAT});
const ExtensionSet ALL_SLIDES = unite({&SLIDES_NATIVE, &SLIDES_COMPAT});
// ALL_SUPPORTED is built from the three unions and DRAW_NATIVE, so it has to follow them, and a
// new module's set must be added here too.
const ExtensionSet ALL_SUPPORTED = unite({&ALL_WRITER, &ALL_SHEETS, &ALL_SLIDES, &DRAW_NATIVE});

}  // namespace read_formats

std::string path_suffix(const fs::path& path) {
    // The last non-empty component: "folder/" names the folder.
    std::string name;
    // Keeps the last non-empty element, so the empty element after a trailing separator is
    // skipped.
    for (const fs::path& part : path) {
        const std::string text = part.string();
        if (!text.empty()) name = text;
    }
    // A path that is only the root has "/" as its last element, and that has no suffix.
    if (name == "/") return {};
    // Leading dots do not start a suffix. ".kdoc" has first = 1 and its only dot at 0, which is
    // below first, so it gives "". "..." has no other character and also gives "". "..x.y" has
    // first = 2 and dot = 3 and gives ".y".
    const std::size_t first = name.find_first_not_of('.');
    if (first == std::string::npos) return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < first) return {};
    return name.substr(dot);
}

std::string module_for_suffix(std::string_view suffix) {
    const std::string lower = text::ascii_lower(suffix);
    // The order is Sheets, Slides, then Draw. Any other suffix, such as ".zip" or "", returns
    // Writer, so Writer's sets need no test of their own.
    if (read_formats::ALL_SHEETS.contains(lower)) return "Sheets";
    if (read_formats::ALL_SLIDES.contains(lower)) return "Slides";
    if (read_formats::DRAW_NATIVE.contains(lower)) return "Draw";
    return "Writer";
}

std::string module_for_path(const fs::path& path) { return module_for_suffix(path_suffix(path)); }

bool needs_compatibility(const fs::path& path) {
    const std::string lower = text::ascii_lower(path_suffix(path));
    // Only the compatibility sets count, so a native or unknown suffix gives false.
    return read_formats::WRITER_COMPAT.contains(lower) || read_formats::SHEETS_COMPAT.contains(lower) ||
           read_formats::SLIDES_COMPAT.contains(lower);
}

std::map<std::string, std::vector<std::string>> registered_extensions() {
    // std::set of std::string already iterates in byte order, which for UTF-8
    // is code-point order.
    auto sorted = [](const ExtensionSet& set) { return std::vector<std::string>(set.begin(), set.end()); };
    // std::map orders its keys as Draw, Sheets, Slides, Writer, whatever the order of this list.
    return {{"Writer", sorted(read_formats::ALL_WRITER)},
            {"Sheets", sorted(read_formats::ALL_SHEETS)},
            {"Slides", sorted(read_formats::ALL_SLIDES)},
            {"Draw", sorted(read_formats::DRAW_NATIVE)}};
}

}  // namespace kestrova
