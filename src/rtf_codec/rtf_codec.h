#pragma once
// The Writer's RTF codec: the visible text of an RTF file, and plain text
// written as ASCII-only RTF. Formatting is neither read nor written.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "rtf_codec/errors.h"

namespace kestrova {

inline constexpr std::size_t MAX_RTF_BYTES = 67108864;
// Entries of the group-state stack, the base entry included.
inline constexpr std::size_t MAX_GROUP_DEPTH = 512;
inline constexpr std::size_t MAX_CONTROL_WORD = 96;
inline constexpr std::int64_t MAX_UC_SKIP = 32;

// The visible text (UTF-8) of an RTF file given as bytes. One pass, bounded;
// throws RTFFormatError for anything it cannot decode exactly.
std::string rtf_to_plain(std::string_view data);

// The text (UTF-8; invalid sequences read as U+FFFD) as RTF of ASCII
// characters only. Never fails.
std::string plain_to_rtf(std::string_view text);

// Whether "cp{number}" is a code page the reader can decode.
bool rtf_code_page_supported(std::int64_t number);

}  // namespace kestrova
