// The PPTX import behind the package check, on arbitrary bytes: it either
// gives a deck that the native format stores and reads back unchanged and
// that our own writer exports, or refuses with one of the suite's
// invalid-value kinds; nothing else may escape to the views' handlers.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "data_boundary/json_codec.h"
#include "ooxml/pptx_deck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    kestrova::OOXMLLimits limits;
    limits.read_chunk_bytes = 1024;
    kestrova::slides::DeckModel deck;
    try {
        deck = kestrova::ooxml::import_pptx(kestrova::prepare_ooxml(bytes, "pptx", limits), "fuzz");
    } catch (const std::invalid_argument&) {
        return 0;  // the preflight's, the reader's, the loader's and the pictures' kinds
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_pptx: foreign error kind escaped: %s\n", e.what());
        std::abort();
    }
    try {
        const std::string text = kestrova::slides::deck_json(deck);
        const kestrova::slides::DeckModel again = kestrova::slides::DeckModel::from_dict(kestrova::strict_json_loads(text));
        if (kestrova::slides::deck_json(again) != text) {
            std::fprintf(stderr, "fuzz_pptx: the imported deck does not read back unchanged\n");
            std::abort();
        }
        kestrova::ooxml::export_pptx(deck);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_pptx: an imported deck could not be stored or exported: %s\n", e.what());
        std::abort();
    }
    return 0;
}
