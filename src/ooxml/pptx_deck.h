#pragma once
// Decks to and from presentation packages.

#include <filesystem>
#include <optional>
#include <string>

#include "ooxml_preflight/preflight.h"
#include "slides/model/deck_model.h"

namespace kestrova::ooxml {

inline constexpr std::string_view IMPORTED_PRESENTATION_TITLE = "Imported Presentation";

// Builds a deck from a checked package: per slide the first text is the
// title ("Slide" without text), the other texts joined by a blank line the
// body, the first top-level picture that passes normalisation the picture,
// the notes text the notes, theme Midnight. The deck's title is `title`, or
// "Imported Presentation". A deck beyond the native loader's limits fails
// with the loader's message (DataCorruptionError).
slides::DeckModel import_pptx(const PreparedOOXML& prepared, const std::optional<std::string>& title = std::nullopt);

// prepare_ooxml on the file, then import_pptx titled with the file's name
// without extension.
slides::DeckModel import_pptx_file(const std::filesystem::path& path);

// The deck as a presentation package: 13.333 by 7.5 inches, one slide per
// slide with its theme's background, title and body text boxes, the
// normalised picture and the notes.
std::string export_pptx(const slides::DeckModel& deck);
// export_pptx written atomically.
void write_pptx(const std::filesystem::path& path, const slides::DeckModel& deck);

}  // namespace kestrova::ooxml
