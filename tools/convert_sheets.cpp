// Workbooks: .ksheet checks, and the first sheet as CSV (stored texts, or with
// --values what the grid shows).
#include "convert_registry.h"
#include "sheets/model/workbook_model.h"

namespace kestrova::convert {

void register_sheets(Registry& registry) {
    registry.checks[".ksheet"] = {[](const fs::path& path) {
                                      sheets::read_workbook(path);
                                      return std::string("ok");
                                  },
                                  true};
    registry.conversions.push_back({[](const fs::path& in, const fs::path& out, bool) {
                                        return has_suffix(in, {".ksheet"}) && has_suffix(out, {".csv"});
                                    },
                                    [](const fs::path& in, const fs::path& out, bool values) {
                                        sheets::export_first_sheet_csv(in, out, values);
                                    }});
}

}  // namespace kestrova::convert
