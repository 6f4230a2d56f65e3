/*
 * Defines the single exception type the RTF codec throws and the fixed texts it carries. Every
 * decoding failure in the reader is an RTFFormatError built from one of the messages below. The
 * three messages containing {} are fmt format strings that the reader fills at the throw site. The
 * rtf_contexts strings are what it puts into those placeholders to say where decoding failed.
 * RTFFormatError takes its what() text from std::invalid_argument and its stable kind name from
 * NamedError.
 */
#pragma once
// The RTF codec's error kind and every message of its decoding.

#include <stdexcept>
#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova {

// The codec's one error kind: input that cannot be decoded exactly.
class RTFFormatError : public std::invalid_argument, public NamedError {
public:
    using std::invalid_argument::invalid_argument;
    // Returns a fixed literal, so the view stays valid for the program's life and callers can tell
    // this error apart without parsing the message.
    std::string_view kind() const noexcept override { return "RTFFormatError"; }
};

namespace rtf_codec_messages {
inline constexpr std::string_view TOO_LARGE = "RTF document exceeds the 64 MiB safety limit.";
inline constexpr std::string_view NOT_RTF = "The file is not a recognizable RTF document.";
inline constexpr std::string_view NESTING = "RTF group nesting exceeds the safety limit.";
inline constexpr std::string_view UNMATCHED_CLOSE = "RTF contains an unmatched closing group.";
inline constexpr std::string_view INCOMPLETE_CONTROL = "RTF ends after an incomplete control marker.";
inline constexpr std::string_view INCOMPLETE_HEX = "RTF contains an incomplete hexadecimal escape.";
inline constexpr std::string_view INVALID_HEX = "RTF contains an invalid hexadecimal escape.";
inline constexpr std::string_view WORD_TOO_LONG = "RTF control word exceeds the safety limit.";
inline constexpr std::string_view BAD_BIN = "RTF binary destination length is invalid.";
inline constexpr std::string_view BAD_UC = "RTF Unicode fallback count is invalid.";
inline constexpr std::string_view U_MISSING = "RTF Unicode escape is missing its value.";
inline constexpr std::string_view U_RANGE = "RTF Unicode escape is outside the UTF-16 range.";
inline constexpr std::string_view CPG_MISSING = "RTF ANSI code page is missing its value.";
inline constexpr std::string_view CPG_INVALID = "RTF declares an invalid ANSI code page.";
// Filled with the declared number when \ansicpg names a page without a converter, or with the
// page's name when no decoder can be created for the group's page.
inline constexpr std::string_view UNSUPPORTED_CODE_PAGE = "RTF uses an unsupported code page: {}";
inline constexpr std::string_view UNCLOSED = "RTF contains an unclosed group.";
// The first placeholder takes one of the rtf_contexts strings and the second the code page name,
// e.g. "RTF hexadecimal escape is invalid for code page cp1252."
inline constexpr std::string_view BAD_BYTE = "{} is invalid for code page {}.";
inline constexpr std::string_view INCOMPLETE_SEQUENCE =
    "{} ends with an incomplete or invalid code-page byte sequence.";
}  // namespace rtf_codec_messages

// Contexts named in the byte and boundary messages.
namespace rtf_contexts {
// Used when a brace or backslash is taken as the next byte of a multibyte sequence that raw text
// began.
inline constexpr std::string_view RAW_TRAIL = "RTF raw multibyte trail byte";
inline constexpr std::string_view RAW_TEXT = "RTF raw text byte";
inline constexpr std::string_view ESCAPED_TEXT = "RTF escaped text byte";
inline constexpr std::string_view HEX_ESCAPE = "RTF hexadecimal escape";
inline constexpr std::string_view GROUP_BOUNDARY = "RTF group code-page boundary";
inline constexpr std::string_view BIN_BOUNDARY = "RTF binary-control boundary";
inline constexpr std::string_view UNICODE_BOUNDARY = "RTF Unicode-control boundary";
inline constexpr std::string_view CODE_PAGE_CHANGE = "RTF code-page change";
inline constexpr std::string_view CONTROL_BOUNDARY = "RTF text before a control boundary";
inline constexpr std::string_view DOCUMENT = "RTF document";
}  // namespace rtf_contexts

}  // namespace kestrova
