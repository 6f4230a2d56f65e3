// Profile JSON and the ODT text fallback.
#include "compatibility/odt_text.h"
#include "convert_registry.h"
#include "core/atomic_write.h"
#include "data_boundary/boundary.h"
#include "data_boundary/json_codec.h"

namespace kestrova::convert {

void register_core(Registry& registry) {
    registry.checks[".json"] = {[](const fs::path& path) {
                                    strict_json_load_bytes(read_bounded(path));
                                    return std::string("ok");
                                }};
#ifndef KESTROVA_CONVERT_WRITER
    // Without the Writer's routes .odt is read by the built-in extraction
    // alone; with them it is converted first, with this as the fallback.
    registry.conversions.push_back(
        {[](const fs::path& in, const fs::path& out, bool values) {
             return !values && has_suffix(in, {".odt"}) && has_suffix(out, {".txt"});
         },
         [](const fs::path& in, const fs::path& out, bool) { atomic_write_text(out, extract_odt_text(in) + "\n"); }});
#endif
}

}  // namespace kestrova::convert
