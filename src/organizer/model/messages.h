#pragma once
// The organizer's error kind and every message and status text of its
// collections and views, in one place.

#include <stdexcept>
#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova::organizer {

// A stored row without a field its type requires. Rejects the row like any
// other bad row; its text is never shown to the user.
class MissingFieldError : public std::invalid_argument, public NamedError {
public:
    using std::invalid_argument::invalid_argument;
    std::string_view kind() const noexcept override { return "MissingFieldError"; }
};

namespace messages {
// Row checks; {} is the collection name, then the field.
inline constexpr std::string_view INVALID_ROW = "Invalid {} row.";
inline constexpr std::string_view INVALID_FIELD = "Invalid {} field: {}.";
inline constexpr std::string_view MISSING_FIELD = "Missing {} field: {}.";
inline constexpr std::string_view INVALID_IDENTIFIER = "Invalid {} identifier.";

// View status texts; {} is the module name unless said otherwise.
inline constexpr std::string_view READY = "Ready";
inline constexpr std::string_view NOT_LOADED = "{} data could not be loaded; the original file was preserved";
inline constexpr std::string_view RECOVERED = "Recovered unsaved {} data";
inline constexpr std::string_view SAVED = "Saved {}";  // the title or name
inline constexpr std::string_view EMAIL_COPIED = "Email copied";
}  // namespace messages

}  // namespace kestrova::organizer
