#pragma once
// Every message of the native document file and the simple text formats.

#include <string_view>

namespace kestrova {

namespace document_formats_messages {
inline constexpr std::string_view INVALID_DOCUMENT = "Invalid Kestrova document.";
inline constexpr std::string_view INVALID_ROOT = "Invalid Kestrova document root.";
inline constexpr std::string_view INVALID_VERSION = "Invalid Kestrova document format version.";
inline constexpr std::string_view TITLE_TEXT = "Kestrova document title/text must be strings.";
inline constexpr std::string_view TAGS_INVALID = "Kestrova document formatting data is invalid or too large.";
inline constexpr std::string_view METADATA = "Kestrova document metadata must be an object.";
inline constexpr std::string_view RANGE_NOT_OBJECT = "Kestrova document contains an invalid formatting range.";
inline constexpr std::string_view RANGE_INVALID = "Invalid formatting range in Kestrova document.";
// Saving refuses what the reader would refuse, so no unreadable file is written.
inline constexpr std::string_view SAVE_TOO_MANY_TAGS =
    "Kestrova document has more than 250,000 formatting ranges and cannot be saved as .kdoc.";
inline constexpr std::string_view SAVE_TOO_LARGE =
    "Kestrova document exceeds the 32 MiB .kdoc size limit and cannot be saved.";
}  // namespace document_formats_messages

}  // namespace kestrova
