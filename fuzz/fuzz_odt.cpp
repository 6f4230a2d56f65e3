// The ODT text fallback: content.xml on its own (most inputs), and whole
// packages through a file when the input looks like a ZIP archive. Only the
// fallback's own refusals may escape.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "compatibility/errors.h"
#include "compatibility/odt_text.h"
#include "platform/platform.h"

namespace {

const std::filesystem::path& scratch() {
    static const std::filesystem::path path =
        kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-fuzz-odt-") / "in.odt";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        if (input.starts_with("PK")) {
            std::ofstream(scratch(), std::ios::binary | std::ios::trunc) << input;
            (void)kestrova::extract_odt_text(scratch());
        } else {
            const std::string text = kestrova::compat_detail::odt_content_text(input);
            if (text.size() > 67108864) std::abort();
        }
    } catch (const kestrova::CompatibilityError&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_odt: foreign error kind escaped: %s\n", e.what());
        std::abort();
    }
    return 0;
}
