// The .kdeck loader with its picture checks, on arbitrary bytes: a deck it
// accepts is written and read back to the same text; anything else is
// refused with the loader's or the pictures' kinds.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data_boundary/json_codec.h"
#include "slides/model/deck_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kestrova::slides::DeckModel deck;
    try {
        deck = kestrova::slides::DeckModel::from_dict(kestrova::strict_json_load_bytes(bytes));
    } catch (const std::invalid_argument&) {
        return 0;  // DataBoundaryError kinds and ImageValidationError
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_kdeck: foreign error kind escaped: %s\n", e.what());
        std::abort();
    }
    try {
        const std::string text = kestrova::slides::deck_json(deck);
        const kestrova::slides::DeckModel again = kestrova::slides::DeckModel::from_dict(kestrova::strict_json_loads(text));
        if (kestrova::slides::deck_json(again) != text) {
            std::fprintf(stderr, "fuzz_kdeck: a loaded deck does not read back unchanged\n");
            std::abort();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_kdeck: a loaded deck could not be written back: %s\n", e.what());
        std::abort();
    }
    return 0;
}
