/*
 * Opens a workbook chosen by its lowercased file suffix, so ".XLSX" matches too. xlsx, csv and tsv
 * files have their own importers. Suffixes in SHEETS_COMPAT are converted by LibreOffice to xlsx
 * bytes and imported under the file's stem, keeping the conversion note. Any other suffix goes to
 * sheets::read_workbook.
 */
#include "ooxml/xlsx_open.h"

#include "compatibility/libreoffice_conversion.h"
#include "core/format_registry.h"
#include "data_boundary/text.h"
#include "ooxml/xlsx_reader.h"
#include "sheets/model/csv_import.h"

namespace kestrova::ooxml {

OpenedWorkbook open_workbook_file(const std::filesystem::path& path) {
    const std::string suffix = text::ascii_lower(path_suffix(path));
    if (suffix == ".xlsx") return {import_xlsx(path), {}};
    if (suffix == ".csv") return {sheets::import_csv(path), {}};
    if (suffix == ".tsv") return {sheets::import_tsv(path), {}};
    if (read_formats::SHEETS_COMPAT.contains(suffix)) {
        const ConversionResult converted = convert_with_libreoffice(path, "Sheets");
        return {import_xlsx(converted.payload, path.stem().string()), converted.note};
    }
    return {sheets::read_workbook(path), {}};
}

}  // namespace kestrova::ooxml
