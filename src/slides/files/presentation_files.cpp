/*
 * Picks how to read or write a presentation from its lower-cased suffix. On open, .pptx goes
 * straight to the OOXML importer; suffixes in the Slides compatibility set are first converted by
 * LibreOffice and then imported as pptx; any other suffix is read as a native deck. Saving
 * validates the destination first.
 */
#include "slides/files/presentation_files.h"

#include "compatibility/libreoffice_conversion.h"
#include "core/format_registry.h"
#include "data_boundary/text.h"
#include "ooxml/pptx_deck.h"
#include "save_policy/save_policy.h"

namespace kestrova::slides {

OpenedDeck open_presentation(const std::filesystem::path& path) {
    const std::string suffix = text::ascii_lower(path_suffix(path));
    if (suffix == ".pptx") return {ooxml::import_pptx_file(path), {}};
    if (read_formats::SLIDES_COMPAT.contains(suffix)) {
        const ConversionResult converted = convert_with_libreoffice(path, "Slides");
        // The conversion's note is returned beside the imported deck, and the source's stem is
        // passed to the importer.
        return {ooxml::import_pptx(prepare_ooxml(converted.payload, "pptx"), path.stem().string()), converted.note};
    }
    return {read_deck(path), {}};
}

std::filesystem::path save_presentation(const DeckModel& deck, const std::filesystem::path& destination,
                                        const std::optional<std::filesystem::path>& imported_source) {
    const std::filesystem::path target = validate_destination("Slides", destination, imported_source);
    // The suffix comes from the path validation returned, not from the requested destination.
    if (text::ascii_lower(path_suffix(target)) == ".pptx") {
        ooxml::write_pptx(target, deck);
    } else {
        write_deck(target, deck);
    }
    return target;
}

}  // namespace kestrova::slides
