// Presentations: .kdeck and .pptx checks, and conversions between .kdeck,
// .pptx and every format the Slides module reads through LibreOffice.
#include "compatibility/libreoffice_conversion.h"
#include "convert_registry.h"
#include "core/format_registry.h"
#include "ooxml/pptx_deck.h"
#include "save_policy/save_policy.h"
#include "slides/files/presentation_files.h"
#include "slides/model/deck_model.h"

namespace kestrova::convert {

namespace {

// Matching goes through lower_suffix, so "Deck.PPTX" counts as a slides input.
bool is_slides_input(const fs::path& path) {
    const std::string suffix = lower_suffix(path);
    return suffix == ".kdeck" || suffix == ".pptx" || read_formats::SLIDES_COMPAT.contains(suffix);
}

// The package check's summary and the number of slides the reader found.
std::string check_presentation(const fs::path& path) {
    // Held in an optional so each branch below can build the prepared package in place.
    std::optional<PreparedOOXML> prepared;
    if (lower_suffix(path) == ".pptx") {
        prepared.emplace(prepare_ooxml(path, "pptx"));
    } else {
        // Formats other than .pptx are first converted by LibreOffice, and the resulting payload
        // is checked as a .pptx package.
        prepared.emplace(prepare_ooxml(convert_with_libreoffice(path, "Slides").payload, "pptx"));
    }
    // The deck is named after the file's stem, so "talk.odp" gives "talk".
    const slides::DeckModel deck = ooxml::import_pptx(*prepared, path.stem().string());
    // The result reads as the package summary followed by the count, for example "..., 12 slides".
    return report_summary(prepared->report()) + ", " + std::to_string(deck.slides().size()) + " slides";
}

}  // namespace

void register_slides(Registry& registry) {
    registry.checks[".kdeck"] = {[](const fs::path& path) {
                                     slides::read_deck(path);
                                     return std::string("ok");
                                 }};
    registry.checks[".pptx"] = {check_presentation};
    for (const std::string& suffix : read_formats::SLIDES_COMPAT) registry.checks[suffix] = {check_presentation};

    registry.conversions.push_back(
        {[](const fs::path& in, const fs::path& out, bool values) {
             // With --values no slides conversion accepts, and .kdeck to .kdeck is accepted as
             // well.
             return !values && is_slides_input(in) && has_suffix(out, {".kdeck", ".pptx"});
         },
         [](const fs::path& in, const fs::path& out, bool) {
             const slides::OpenedDeck opened = slides::open_presentation(in);
             // The save is given the original input path as its imported source under the "Slides"
             // name.
             slides::save_presentation(opened.deck, out, imported_source_for("Slides", in));
         }});
}

}  // namespace kestrova::convert
