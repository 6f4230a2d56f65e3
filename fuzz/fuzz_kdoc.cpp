// The .kdoc reader refuses with the data-boundary kinds or gives a document
// that the writer encodes and the reader reads back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data_boundary/errors.h"
#include "document_formats/document_formats.h"

namespace {

// Prints the message and at most the first 2000 bytes of the text, then aborts so that the fuzzer
// keeps the input as a finding.
[[noreturn]] void finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "fuzz_kdoc: %s\n%.*s\n", what, static_cast<int>(text.size() > 2000 ? 2000 : text.size()),
                 text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kestrova::KestrovaDocument document;
    try {
        // Only DataBoundaryError counts as a refusal; any other exception leaves the harness and
        // is reported as a crash.
        document = kestrova::load_native_bytes(input);
    } catch (const kestrova::DataBoundaryError&) {
        return 0;
    }
    // Encoding sits outside any try, so a throw here is a finding too.
    const std::string encoded = kestrova::encode_native(document);
    kestrova::KestrovaDocument again;
    try {
        again = kestrova::load_native_bytes(encoded);
    } catch (const std::exception& e) {
        // The reader's message follows the encoded bytes, so the report shows both.
        finding("written document is refused", encoded + "\n" + e.what());
    }
    if (!(again == document)) finding("round trip differs", encoded);
    // Stability is checked byte for byte: re-encoding the re-read document must give the very same
    // string.
    if (kestrova::encode_native(again) != encoded) finding("encoding is not stable", encoded);
    return 0;
}
