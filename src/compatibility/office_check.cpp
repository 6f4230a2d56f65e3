/*
 * Routes an office file to the OOXML preflight, converting it through LibreOffice first when its
 * format needs compatibility handling; the converted bytes reach the preflight from memory.
 */
#include "compatibility/office_check.h"

#include "compatibility/libreoffice_conversion.h"
#include "core/format_registry.h"
#include "data_boundary/text.h"
#include "ooxml_preflight/preflight.h"

namespace kestrova {

namespace {

// ".docx" gives "docx"; a suffix of one character or none is passed on unchanged.
std::string ooxml_kind(const std::string& suffix) { return suffix.size() > 1 ? suffix.substr(1) : suffix; }

const char* kind_for_module(const std::string& module) {
    if (module == "Sheets") return "xlsx";
    if (module == "Slides") return "pptx";
    // Any module other than Sheets or Slides is checked as a Writer document.
    return "docx";
}

}  // namespace

bool is_office_check_path(const std::filesystem::path& path) {
    const std::string suffix = text::ascii_lower(path_suffix(path));
    return suffix == ".docx" || suffix == ".xlsx" || suffix == ".pptx" || needs_compatibility(path);
}

std::string check_office_file(const std::filesystem::path& path) {
    const std::string suffix = text::ascii_lower(path_suffix(path));
    if (!needs_compatibility(path)) return report_summary(prepare_ooxml(path, ooxml_kind(suffix)).report());
    const std::string module = module_for_path(path);
    const ConversionResult converted = convert_with_libreoffice(path, module);
    return report_summary(prepare_ooxml(converted.payload, kind_for_module(module)).report());
}

}  // namespace kestrova
