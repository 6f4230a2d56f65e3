#pragma once
// Small text helpers for every unit: ASCII case, code points, trimming.
// Text is UTF-8; these never depend on the C locale, which Qt may switch.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova::text {

// ASCII letters lower-cased; every other byte, UTF-8 included, kept as is.
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Code points of UTF-8 text: every byte that does not continue a sequence,
// so a malformed byte counts as one.
inline std::size_t code_points(std::string_view utf8) noexcept {
    std::size_t count = 0;
    for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// White space as the C locale classifies it: space, tab, LF, VT, FF, CR.
inline bool is_ascii_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Removes ASCII white space (as above) from both ends.
inline std::string_view trim_ascii_space(std::string_view text) noexcept {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

// Unicode white space as text tools trim it: ASCII blanks, the separators
// U+001C to U+001F, NEL, NBSP and the Unicode space characters.
bool is_unicode_space(char32_t cp) noexcept;

// Removes Unicode white space (as above) from both ends of well-formed UTF-8.
std::string_view trim_unicode(std::string_view utf8) noexcept;

}  // namespace kestrova::text
