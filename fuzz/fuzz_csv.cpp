// The CSV and TSV import on arbitrary bytes (the first byte picks the
// delimiter): it stores the sheet or refuses with the import's own error;
// what it stores exports as CSV and imports back with the same cells.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data_boundary/errors.h"
#include "sheets/model/csv_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char delimiter = (data[0] & 1) ? '\t' : ',';
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    kestrova::sheets::SheetModel sheet;
    try {
        sheet = kestrova::sheets::parse_delimited(text, delimiter);
    } catch (const kestrova::InvalidValueError&) {
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_csv: foreign error kind escaped: %s\n", e.what());
        std::abort();
    }
    try {
        const kestrova::sheets::SheetModel back =
            kestrova::sheets::parse_delimited(kestrova::sheets::sheet_to_csv(sheet), ',');
        if (back.cells() != sheet.cells()) {
            std::fprintf(stderr, "fuzz_csv: export and import changed the cells\n");
            std::abort();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_csv: the export did not read back: %s\n", e.what());
        std::abort();
    }
    return 0;
}
