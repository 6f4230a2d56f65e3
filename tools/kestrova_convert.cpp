// kestrova-convert: the suite's readers and writers from the command line.
//
//   kestrova-convert --check FILE   reads FILE strictly; prints "ok" or the
//                                   reader's summary (exit 0), or
//                                   "{ErrorKind}: {message}" on stderr (exit 1)
//   kestrova-convert IN OUT         converts IN into the format OUT's extension
//                                   names; refusals as for --check
//   kestrova-convert --values BOOK OUT.csv
//                                   a workbook's first sheet with the values the
//                                   grid shows
//   kestrova-convert --help | --version
//
// Each format family registers its routes in tools/convert_<family>.cpp;
// families that need Qt are built only into kestrova-convert-full (beside it,
// or installed in the suite's program folder), which gets every command no
// route here fits.
// --check on .docx .xlsx .pptx without a reader of their own runs the package
// preflight, and on formats read through conversion runs LibreOffice and then
// the preflight; both print the preflight report's one-line summary.
//
// Usage errors exit 2.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "compatibility/office_check.h"
#include "convert_registry.h"
#include "core/profile.h"
#include "data_boundary/errors.h"
#include "platform/handover.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova::convert;

// Reserved at the heap's top on large pages; trees beyond it grow on small
// pages as before. Only touched pages take memory.
constexpr std::size_t LARGE_PAGE_HEAP_BYTES = std::size_t{256} << 20;

Registry build_registry() {
    Registry registry;
    register_core(registry);
#ifdef KESTROVA_CONVERT_WRITER
    register_writer(registry);
#endif
#ifdef KESTROVA_CONVERT_SHEETS
    register_sheets(registry);
#endif
#ifdef KESTROVA_CONVERT_PDF
    register_pdf(registry);
#endif
#ifdef KESTROVA_CONVERT_SLIDES
    register_slides(registry);
#endif
#ifdef KESTROVA_CONVERT_DRAW
    register_draw(registry);
#endif
#ifdef KESTROVA_CONVERT_BACKUP
    register_backup(registry);
#endif
    return registry;
}

// Commands no route here fits go to the fuller build: beside this program
// in the build tree, in the suite's program folder once installed. Returns
// only when there is none (or this is it).
void hand_over_unmatched(char** argv) {
#ifndef KESTROVA_CONVERT_FULL
    try {
        const fs::path here = kestrova::platform::executable_path().parent_path();
        for (const fs::path& full : {here / FULL_PROGRAM, here / KESTROVA_FULL_FROM_BIN / FULL_PROGRAM}) {
            if (fs::exists(full)) kestrova::platform::hand_over(full, argv);
        }
    } catch (const std::exception&) {
    }
#else
    (void)argv;
#endif
}

constexpr const char* USAGE =
    "usage: kestrova-convert --check FILE\n       kestrova-convert IN OUT\n"
    "       kestrova-convert --values BOOK OUT.csv\n";

int usage() {
    std::fputs(USAGE, stderr);
    return 2;
}

int help() {
    std::fputs(USAGE, stdout);
    std::fputs("\n"
               "Reads and converts files the way Kestrova Suite does.\n"
               "\n"
               "  --check FILE      read FILE strictly; print \"ok\" or a summary\n"
               "  IN OUT            convert IN into the format OUT's extension names\n"
               "  --values BOOK OUT.csv\n"
               "                    a workbook's first sheet with the values the grid shows\n"
               "  --help            show this help\n"
               "  --version         show the version\n"
               "\n"
               "Refusals print \"{ErrorKind}: {message}\" on standard error and exit 1;\n"
               "usage errors exit 2. See kestrova-convert(1).\n",
               stdout);
    return 0;
}

int version() {
    std::printf("kestrova-convert %.*s\n", static_cast<int>(kestrova::APP_VERSION.size()), kestrova::APP_VERSION.data());
    return 0;
}

int report(const std::exception& e) {
    const std::string_view kind = kestrova::error_kind_name(e);
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(kind.size()), kind.data(), e.what());
    return 1;
}

// The result is printed and the process ends without tearing down what the
// reader built: nothing of it is used again.
[[noreturn]] void finish(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
    std::quick_exit(0);
}

int check(const Registry& registry, char** argv, const fs::path& path) {
    const auto route = registry.checks.find(lower_suffix(path));
    // The fuller build may read the file with a reader of its own (pictures
    // and presentations); it falls back to the package check as this would.
    if (route == registry.checks.end()) hand_over_unmatched(argv);
    if (route == registry.checks.end() && !kestrova::is_office_check_path(path)) {
        std::fprintf(stderr, "kestrova-convert: unsupported file type: %s\n", path.filename().c_str());
        return 2;
    }
    try {
        if (route != registry.checks.end()) finish(route->second.run(path));
        finish(kestrova::check_office_file(path));
    } catch (const std::exception& e) {
        return report(e);
    }
}

int convert(const Registry& registry, char** argv, const fs::path& in, const fs::path& out, bool values) {
    for (const Conversion& conversion : registry.conversions) {
        if (!conversion.accepts(in, out, values)) continue;
        try {
            conversion.run(in, out, values);
        } catch (const std::exception& e) {
            return report(e);
        }
        return 0;
    }
    hand_over_unmatched(argv);
    std::fprintf(stderr, "kestrova-convert: unsupported conversion: %s to %s\n", in.filename().c_str(),
                 out.filename().c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A short-lived tool: readers build their trees on large pages.
    kestrova::platform::use_large_page_heap(LARGE_PAGE_HEAP_BYTES);
    if (argc == 2 && std::string_view(argv[1]) == "--help") return help();
    if (argc == 2 && std::string_view(argv[1]) == "--version") return version();
    const Registry registry = build_registry();
    if (argc == 3 && std::string_view(argv[1]) == "--check") return check(registry, argv, argv[2]);
    if (argc == 4 && std::string_view(argv[1]) == "--values") return convert(registry, argv, argv[2], argv[3], true);
    if (argc == 3 && !std::string_view(argv[1]).starts_with("-")) return convert(registry, argv, argv[1], argv[2], false);
    return usage();
}
