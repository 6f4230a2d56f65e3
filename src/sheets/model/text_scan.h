#pragma once
// Code-point level helpers for cell texts: white space, decimal digits of
// every script, upper-casing and trimming. Cell texts are UTF-8; a byte that
// does not start a well-formed sequence counts as one code point of its own.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova::sheets::text {

// Decodes the code point at `pos` and advances `pos` past it.
char32_t next_code_point(std::string_view text, std::size_t& pos);
std::size_t code_point_count(std::string_view text);
// Unicode white space, including the separators U+001C to U+001F.
bool is_space(char32_t cp);
// The value 0..9 of a decimal digit (category Nd) of any script, else -1.
int decimal_digit(char32_t cp);
// True for letters, digits and "_": the characters a word boundary separates.
bool is_word_char(char32_t cp);
std::string_view trim(std::string_view text);
// Upper-cases ASCII letters and the few other characters whose capital is
// ASCII (dotless i, long s, the Latin ligatures); other characters are kept.
std::string upper(std::string_view text);

}  // namespace kestrova::sheets::text
