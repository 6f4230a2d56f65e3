// The HTML reader takes any text without failing and gives UTF-8 without
// runs of three line breaks or white space at the ends.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data_boundary/json_codec.h"
#include "document_formats/document_formats.h"

namespace {

[[noreturn]] void finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "fuzz_html: %s\n%.*s\n", what, static_cast<int>(text.size() > 2000 ? 2000 : text.size()),
                 text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source =
        kestrova::decode_utf8_replacing(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!kestrova::is_valid_utf8(source)) finding("decoder gave invalid UTF-8", source);
    const std::string text = kestrova::html_to_plain(source);
    if (!kestrova::is_valid_utf8(text)) finding("reader gave invalid UTF-8", source);
    if (text.find("\n\n\n") != std::string::npos) finding("three line breaks kept", source);
    if (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.back() == ' ' || text.back() == '\n')) {
        finding("white space at an end", source);
    }
    // The suite's own page of any text reads back without failing.
    const std::string page =
        kestrova::plain_to_html(text, kestrova::decode_utf8_replacing(std::string_view(text).substr(0, 16)));
    if (!kestrova::is_valid_utf8(kestrova::html_to_plain(page))) finding("own page reads as invalid UTF-8", page);
    return 0;
}
