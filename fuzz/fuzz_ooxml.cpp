// The package preflight on arbitrary bytes: it either accepts, or refuses
// with its own error kind; no other kind may escape to the views' handlers.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ooxml_preflight/preflight.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    // Small blocks: members and XML parts cross block boundaries even in
    // small inputs, and each run stays cheap.
    kestrova::OOXMLLimits limits;
    limits.read_chunk_bytes = 1024;
    try {
        const kestrova::PreparedOOXML prepared = kestrova::prepare_ooxml(bytes, "docx", limits);
        if (prepared.report().archive_bytes != size || prepared.shared_payload() != bytes) {
            std::fprintf(stderr, "fuzz_ooxml: accepted package reported the wrong payload\n");
            std::abort();
        }
    } catch (const kestrova::OOXMLPreflightError&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_ooxml: foreign error kind escaped: %s\n", e.what());
        std::abort();
    }
    return 0;
}
