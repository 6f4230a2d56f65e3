// The RTF reader either refuses with RTFFormatError or returns UTF-8 text,
// and that text survives the writer and the reader again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data_boundary/json_codec.h"
#include "rtf_codec/rtf_codec.h"

namespace {

[[noreturn]] void finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "fuzz_rtf: %s\n%.*s\n", what, static_cast<int>(text.size() > 2000 ? 2000 : text.size()),
                 text.data());
    std::abort();
}

// The writer turns CR LF and lone CR into LF.
std::string normalise_breaks(const std::string& text) {
    // Example: "a\r\r\nb" becomes "a\n\nb", because the first CR is lone and the CR LF after it
    // collapses to one LF.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // Skipping the LF here keeps a CR LF pair from giving two breaks.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += '\n';
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string text;
    try {
        // Only RTFFormatError is an expected refusal; other kinds escape as findings.
        text = kestrova::rtf_to_plain(input);
    } catch (const kestrova::RTFFormatError&) {
        return 0;
    }
    // The reader's text is checked before it goes to the writer, so every later step works on
    // valid UTF-8.
    if (!kestrova::is_valid_utf8(text)) finding("reader gave invalid UTF-8", text);
    const std::string rtf = kestrova::plain_to_rtf(text);
    for (const char c : rtf) {
        // The cast matters where char is signed and bytes of 128 or more would read as negative.
        if (static_cast<unsigned char>(c) >= 128) finding("writer gave non-ASCII", rtf);
    }
    std::string again;
    try {
        again = kestrova::rtf_to_plain(rtf);
    } catch (const std::exception& e) {
        // Any exception kind on our own RTF is a finding, not just RTFFormatError.
        finding("written RTF is refused", rtf + "\n" + e.what());
    }
    // The comparison uses the normalised text, since the writer is allowed to change line breaks.
    if (again != normalise_breaks(text)) finding("round trip differs", rtf);
    return 0;
}
