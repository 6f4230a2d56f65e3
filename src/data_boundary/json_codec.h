#pragma once
// Parsing and writing of the suite's JSON dialect.

#include <cstddef>
#include <string>
#include <string_view>

#include "data_boundary/json.h"

namespace kestrova {

// Deepest nesting of arrays and objects the parser accepts.
inline constexpr int MAX_JSON_DEPTH = 512;

// Most values one text may hold. Every value costs tens of bytes in memory
// whatever its length in the text ("[]" is two bytes), so the count bounds
// memory where the file's byte limit does not: 128 MiB of empty arrays would
// take gigabytes. The suite's largest documents (a full workbook, about 2.7
// million values) stay well below it.
inline constexpr std::size_t MAX_JSON_VALUES = 8388608;

// Parses UTF-8 text (already validated as UTF-8 by the caller or not: invalid
// sequences inside strings are refused). Throws DuplicateKeyError for a key
// repeated in one object and DataCorruptionError ("Invalid JSON data: ...")
// for anything else. A byte-order mark is refused here.
json::Value strict_json_loads(std::string_view text);
// The same with another bound on the number of values.
json::Value strict_json_loads(std::string_view text, std::size_t max_values);

// Decodes bytes as UTF-8 (one leading BOM dropped) and parses them.
// Throws DataCorruptionError "JSON data is not valid UTF-8." for bad UTF-8.
json::Value strict_json_load_bytes(std::string_view data);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view data);

// The layout of the profile and document files: two-space indentation,
// record order, non-ASCII as itself, LF line ends, no final line end.
std::string json_dumps_pretty(const json::Value& value);

// Compact form: no blanks, keys sorted by code point, non-ASCII escaped as
// \u sequences (surrogate pairs beyond the BMP).
std::string json_dumps_compact_sorted(const json::Value& value);

// Shortest round-trip text of a double: positional for decimal exponents
// -4..15 (whole values end in ".0"), exponent form otherwise ("1e+16",
// "1e-05"); "NaN", "Infinity", "-Infinity" for the non-finite values.
std::string format_float(double value);

// The single-quoted literal used in messages: 'text', or "text" when the text
// holds a ' and no "; escapes for the quote, \\, \t, \n, \r and \xNN for other
// control characters.
std::string quoted_literal(std::string_view text);

}  // namespace kestrova
