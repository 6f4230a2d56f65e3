// Workbooks: --check reads .ksheet, .xlsx, .csv, .tsv and every format the
// Sheets module converts, the way the module opens them; conversions read any
// of those and write .ksheet, .xlsx or the first sheet as CSV (stored texts,
// or with --values what the grid shows).
#include "compatibility/libreoffice_conversion.h"
#include "convert_registry.h"
#include "core/format_registry.h"
#include "ooxml/xlsx_reader.h"
#include "ooxml/xlsx_writer.h"
#include "ooxml_preflight/preflight.h"
#include "sheets/files/workbook_open.h"
#include "sheets/model/csv_import.h"
#include "sheets/model/workbook_model.h"

namespace kestrova::convert {

namespace {

bool is_workbook_input(const fs::path& path) {
    const std::string suffix = lower_suffix(path);
    return suffix == ".ksheet" || suffix == ".xlsx" || suffix == ".csv" ||
           read_formats::SHEETS_COMPAT.contains(suffix);
}

// The preflight's summary, once the reader has read the whole package.
std::string check_xlsx(const fs::path& path) {
    const PreparedOOXML prepared = prepare_ooxml(path, "xlsx");
    ooxml::read_xlsx(prepared);
    return report_summary(prepared.report());
}

std::string check_converted(const fs::path& path) {
    const ConversionResult converted = convert_with_libreoffice(path, "Sheets");
    const PreparedOOXML prepared = prepare_ooxml(converted.payload, "xlsx");
    ooxml::read_xlsx(prepared);
    return report_summary(prepared.report());
}

void convert_workbook(const fs::path& in, const fs::path& out, bool values) {
    const sheets::WorkbookModel workbook = sheets::open_workbook_file(in).workbook;
    const std::string suffix = lower_suffix(out);
    if (suffix == ".csv") {
        sheets::write_sheet_csv(out, workbook.sheets().front(), values);
    } else if (suffix == ".xlsx") {
        ooxml::write_xlsx(out, workbook);
    } else {
        sheets::write_workbook(out, workbook);
    }
}

}  // namespace

void register_sheets(Registry& registry) {
    registry.checks[".ksheet"] = {[](const fs::path& path) {
                                      sheets::read_workbook(path);
                                      return std::string("ok");
                                  }};
    registry.checks[".xlsx"] = {check_xlsx};
    for (const char* suffix : {".csv", ".tsv"}) {
        registry.checks[suffix] = {[](const fs::path& path) {
                                       sheets::open_workbook_file(path);
                                       return std::string("ok");
                                   }};
    }
    for (const std::string& suffix : read_formats::SHEETS_COMPAT) {
        if (suffix != ".tsv") registry.checks[suffix] = {check_converted};
    }
    registry.conversions.push_back({[](const fs::path& in, const fs::path& out, bool values) {
                                        if (!is_workbook_input(in)) return false;
                                        return has_suffix(out, {".csv"}) ||
                                               (!values && has_suffix(out, {".xlsx", ".ksheet"}));
                                    },
                                    convert_workbook});
}

}  // namespace kestrova::convert
