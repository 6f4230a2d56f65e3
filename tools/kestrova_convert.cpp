// kestrova-convert: the suite's readers and writers from the command line.
//
//   kestrova-convert --check FILE   reads FILE strictly; prints "ok" (exit 0)
//                                   or "{ErrorKind}: {message}" on stderr (exit 1)
//   kestrova-convert IN OUT         converts a Writer document (.kdoc .rtf .html
//                                   .htm .txt .md) into the format OUT's
//                                   extension names; refusals as for --check
//   kestrova-convert IN.odt OUT.txt the plain-text fallback of an .odt file
//   kestrova-convert BOOK.ksheet OUT.csv
//                                   the first sheet's stored texts as CSV
//   kestrova-convert --values BOOK.ksheet OUT.csv
//                                   the same layout with the values the grid shows
//
// --check on .docx .xlsx .pptx runs the package preflight, and on formats read
// through conversion runs LibreOffice and then the preflight; both print the
// preflight report's one-line summary instead of "ok".
//
// Usage errors exit 2.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "compatibility/odt_text.h"
#include "compatibility/office_check.h"
#include "core/atomic_write.h"
#include "data_boundary/boundary.h"
#ifdef KESTROVA_WITH_DOCUMENT_FORMATS
#include "document_formats/document_formats.h"
#endif
#include "platform/platform.h"
#include "sheets/model/workbook_model.h"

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
        {".ksheet", [](const fs::path& path) { kestrova::sheets::read_workbook(path); }},
#ifdef KESTROVA_WITH_DOCUMENT_FORMATS
        {".kdoc", [](const fs::path& path) { kestrova::read_text_document(path); }},
        {".rtf", [](const fs::path& path) { kestrova::read_text_document(path); }},
        {".html", [](const fs::path& path) { kestrova::read_text_document(path); }},
        {".htm", [](const fs::path& path) { kestrova::read_text_document(path); }},
        {".txt", [](const fs::path& path) { kestrova::read_text_document(path); }},
        {".md", [](const fs::path& path) { kestrova::read_text_document(path); }},
#endif
    };
    return table;
}

int usage() {
    std::fputs("usage: kestrova-convert --check FILE\n       kestrova-convert IN OUT\n"
               "       kestrova-convert [--values] BOOK.ksheet OUT.csv\n",
               stderr);
    return 2;
}

int report(const std::exception& e) {
    const std::string_view kind = kestrova::error_kind_name(e);
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(kind.size()), kind.data(), e.what());
    return 1;
}

#ifdef KESTROVA_WITH_DOCUMENT_FORMATS
bool is_writer_document(const fs::path& path) {
    const std::string suffix = lower_suffix(path);
    return suffix == ".kdoc" || suffix == ".rtf" || suffix == ".html" || suffix == ".htm" || suffix == ".txt" ||
           suffix == ".md";
}

// Writer documents: read by the input's extension, written by the output's.
int convert_writer_document(const fs::path& in, const fs::path& out) {
    if (!is_writer_document(in) || !is_writer_document(out)) {
        std::fprintf(stderr, "kestrova-convert: unsupported conversion: %s to %s\n", in.filename().c_str(),
                     out.filename().c_str());
        return 2;
    }
    try {
        kestrova::write_text_document(kestrova::read_text_document(in), out);
    } catch (const std::exception& e) {
        return report(e);
    }
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Workbooks to CSV: stored texts, or with --values what the grid shows.
    const bool values = argc == 4 && std::string_view(argv[1]) == "--values";
    if (values || (argc == 3 && lower_suffix(argv[1]) == ".ksheet" && !std::string_view(argv[1]).starts_with("-"))) {
        const fs::path in = argv[argc - 2];
        const fs::path out = argv[argc - 1];
        if (lower_suffix(in) != ".ksheet" || lower_suffix(out) != ".csv") return usage();
        try {
            kestrova::sheets::export_first_sheet_csv(in, out, values);
        } catch (const std::exception& e) {
            return report(e);
        }
        return 0;
    }
    if (argc == 3 && lower_suffix(argv[1]) == ".odt" && lower_suffix(argv[2]) == ".txt" &&
        !std::string_view(argv[1]).starts_with("-")) {
        try {
            kestrova::atomic_write_text(argv[2], kestrova::extract_odt_text(argv[1]) + "\n");
        } catch (const std::exception& e) {
            return report(e);
        }
        return 0;
    }
#ifdef KESTROVA_WITH_DOCUMENT_FORMATS
    if (argc == 3 && std::string_view(argv[1]) != "--check" && !std::string_view(argv[1]).starts_with("-")) {
        return convert_writer_document(argv[1], argv[2]);
    }
#endif
    if (argc != 3 || std::string_view(argv[1]) != "--check") return usage();
    const fs::path path = argv[2];
    // Office checks hold no large trees: no restart for a larger page heap.
    if (kestrova::is_office_check_path(path)) {
        try {
            const std::string summary = kestrova::check_office_file(path);
            std::printf("%s\n", summary.c_str());
        } catch (const std::exception& e) {
            return report(e);
        }
        std::fflush(stdout);
        std::quick_exit(0);
    }
    kestrova::platform::restart_with_large_page_heap(argv);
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
