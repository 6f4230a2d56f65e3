// Whatever the strict parser accepts must survive both writers: each form
// re-parses to an equal value, and the compact form is a fixed point.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data_boundary/errors.h"
#include "data_boundary/json_codec.h"

namespace {

[[noreturn]] void finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "fuzz_json: %s\n%.*s\n", what, static_cast<int>(text.size() > 2000 ? 2000 : text.size()),
                 text.data());
    std::abort();
}

kestrova::json::Value reparse(const char* form, const std::string& text) {
    try {
        return kestrova::strict_json_load_bytes(text);
    } catch (const std::exception& e) {
        finding(form, text + "\n" + e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kestrova::json::Value value;
    try {
        value = kestrova::strict_json_load_bytes(input);
    } catch (const kestrova::DataBoundaryError&) {
        return 0;  // refusals are expected; anything else escapes and is a finding
    }

    const std::string pretty = kestrova::json_dumps_pretty(value);
    if (!(reparse("pretty form does not re-parse", pretty) == value)) finding("pretty round trip differs", pretty);

    const std::string compact = kestrova::json_dumps_compact_sorted(value);
    const kestrova::json::Value again = reparse("compact form does not re-parse", compact);
    if (!(again == value)) finding("compact round trip differs", compact);
    if (kestrova::json_dumps_compact_sorted(again) != compact) finding("compact form is not stable", compact);
    return 0;
}
