// Formulas over a small random sheet: no crash, no hang, and every value the
// same as a naive evaluator's whenever that one finishes within its budget.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "sheets/model/cell_address.h"
#include "sheets/model/formula.h"
#include "sheets/model/errors.h"
#include "sheets/model/sheet_model.h"

namespace {

using namespace kestrova::sheets;

struct OutOfBudget {};

CellValue naive_value(const SheetModel& sheet, const std::string& address, std::set<std::string> path, long& budget) {
    if (--budget < 0) throw OutOfBudget{};
    const std::string canonical = normalize_cell(address);
    if (path.size() > 32) return CellValue::marker(sheets_messages::ERROR_MARKER);
    if (path.count(canonical)) return CellValue::marker(sheets_messages::CYCLE_MARKER);
    path.insert(canonical);
    return value_of_raw(sheet.raw(canonical),
                        [&](const std::string& reference) { return naive_value(sheet, reference, path, budget); });
}

}  // namespace

// The input is up to nine cell texts for A1..C3, one per line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    SheetModel sheet;
    std::size_t start = 0;
    for (int cell = 0; cell < 9 && start <= input.size(); ++cell) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string address = std::string(1, static_cast<char>('A' + cell % 3)) + std::to_string(1 + cell / 3);
        sheet.set(address, input.substr(start, end - start));
        start = end + 1;
    }
    for (int cell = 0; cell < 9; ++cell) {
        const std::string address = std::string(1, static_cast<char>('A' + cell % 3)) + std::to_string(1 + cell / 3);
        const CellValue fast = sheet.value(address);
        long budget = 20000;
        try {
            const CellValue naive = naive_value(sheet, address, {}, budget);
            if (!(fast == naive)) std::abort();
        } catch (const OutOfBudget&) {
        }
    }
    return 0;
}
