#pragma once
// Small UTF-8 text helpers for validating outside input.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova::text {

// Number of code points of well-formed UTF-8.
std::size_t code_points(std::string_view utf8);
// Removes Unicode white space from both ends.
std::string_view trim_unicode(std::string_view utf8);
bool is_ascii_digits(std::string_view text);

}  // namespace kestrova::text
