/*
 * Chooses how a Sheets file is read from its lower-cased extension. .xlsx, .csv and .tsv go
 * straight to their readers. Other extensions in the compatibility set are converted by
 * LibreOffice and read as XLSX, and the rest are read as native workbooks.
 */
#include "sheets/files/workbook_open.h"

#include "compatibility/libreoffice_conversion.h"
#include "core/format_registry.h"
#include "data_boundary/text.h"
#include "ooxml/xlsx_reader.h"
#include "sheets/model/csv_import.h"

namespace kestrova::sheets {

bool opens_through_conversion(const std::filesystem::path& path) {
    const std::string suffix = text::ascii_lower(path_suffix(path));
    // .tsv is read directly by open_workbook_file before the compatibility test, so it is excluded
    // here even if the set lists it.
    return suffix != ".tsv" && read_formats::SHEETS_COMPAT.contains(suffix);
}

OpenedWorkbook open_workbook_file(const std::filesystem::path& path, const platform::CancelToken* cancel) {
    const std::string suffix = text::ascii_lower(path_suffix(path));
    if (suffix == ".xlsx") return {ooxml::import_xlsx(path), {}};
    if (suffix == ".csv") return {import_csv(path), {}};
    if (suffix == ".tsv") return {import_tsv(path), {}};
    if (read_formats::SHEETS_COMPAT.contains(suffix)) {
        ConversionOptions options;
        options.cancel = cancel;
        const ConversionResult converted = convert_with_libreoffice(path, "Sheets", std::nullopt,
                                                                    std::chrono::seconds(CONVERSION_TIMEOUT_SECONDS), options);
        return {ooxml::import_xlsx(converted.payload, path.stem().string()), converted.note};
    }
    return {read_workbook(path), {}};
}

}  // namespace kestrova::sheets
