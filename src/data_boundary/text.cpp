/*
 * Decodes UTF-8 just far enough to classify white space, and trims Unicode white space from both
 * ends of a view without copying. trim_unicode steps forward from the front by each decoded
 * length. From the back it steps over continuation bytes to find the lead byte of the last
 * sequence, then decodes that sequence.
 */
#include "data_boundary/text.h"

#include <cstdint>

namespace kestrova::text {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point starting at `pos` and its length in bytes (input is valid UTF-8).
std::uint32_t decode_at(std::string_view s, std::size_t pos, std::size_t& length) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
        length = 1;
        return c;
    }
    // The length comes from the lead byte alone (0xF0 and above gives 4, 0xE0 and above gives 3,
    // anything else 2), and the continuation bytes are not checked.
    length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // A sequence cut short by the end of the text is taken as its lead byte alone, so callers
    // always advance by at least one byte and never read past the end.
    if (pos + length > s.size()) {
        length = 1;
        return c;
    }
    // The lead keeps 7 minus length payload bits: 0x3F >> 1 is 0x1F for two bytes, 0x0F for three
    // and 0x07 for four.
    std::uint32_t cp = c & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
    return cp;
}

}  // namespace

bool is_unicode_space(char32_t cp) noexcept {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_unicode(std::string_view s) noexcept {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t length = 0;
        if (!is_unicode_space(decode_at(s, begin, length))) break;
        begin += length;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // The scan starts one byte before end and backs up over continuation bytes, never below
        // begin, to reach the lead of the last sequence.
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<unsigned char>(s[start]))) --start;
        std::size_t length = 0;
        if (!is_unicode_space(decode_at(s, start, length))) break;
        end = start;
    }
    // Text made only of white space leaves begin equal to end and gives an empty view.
    return s.substr(begin, end - begin);
}

}  // namespace kestrova::text
