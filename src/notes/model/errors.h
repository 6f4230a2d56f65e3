#pragma once
// Every message of the Notes model, in one place. Row checks raise
// DataCorruptionError (data_boundary) with these texts.

#include <string_view>

namespace kestrova::notes_messages {

// Checks of one stored note row, in the order they run.
inline constexpr std::string_view INVALID_ROW = "Invalid note row.";
inline constexpr std::string_view INVALID_TEXT_FIELD = "Note contains an invalid text field.";
inline constexpr std::string_view INVALID_PINNED = "Note pinned state must be true or false.";
inline constexpr std::string_view INVALID_IDENTIFIER = "Invalid note identifier.";

// Status texts of the view.
inline constexpr std::string_view NOT_LOADED = "Notes data could not be loaded; the original file was preserved";
inline constexpr std::string_view RECOVERED = "Recovered unsaved Notes data";

}  // namespace kestrova::notes_messages
