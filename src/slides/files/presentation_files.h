#pragma once
// Opening and saving presentations the way the Slides module does: .pptx
// through the package check and our reader, the compatibility formats
// through LibreOffice first, anything else as a native ".kdeck"; saves
// through the save policy's checks.

#include <filesystem>
#include <optional>
#include <string>

#include "slides/model/deck_model.h"

namespace kestrova::slides {

struct OpenedDeck {
    DeckModel deck;
    // The conversion's note for decks read through LibreOffice, else empty.
    std::string note;
};

// Opens a presentation by its lower-cased extension.
OpenedDeck open_presentation(const std::filesystem::path& path);

// Saves the deck as .pptx or .kdeck by the destination's lower-cased
// extension, once the save policy accepts the destination (an imported
// original is never overwritten). Returns the canonical destination.
std::filesystem::path save_presentation(const DeckModel& deck, const std::filesystem::path& destination,
                                        const std::optional<std::filesystem::path>& imported_source = std::nullopt);

}  // namespace kestrova::slides
