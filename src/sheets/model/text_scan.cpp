/*
 * Reads UTF-8 text one code point at a time and classifies code points for the formula scanner:
 * white space, decimal digits from any script, and word characters. It also trims white space and
 * upper-cases text. Each function has a pure-ASCII shortcut and falls back to decoding with
 * next_code_point. That decoder turns each malformed byte into U+FFFD and never stops early, so
 * every loop over a string always finishes.
 */
#include "sheets/model/text_scan.h"

#include <algorithm>
#include <array>

namespace kestrova::sheets::text {

namespace {

// The zero of every block of ten decimal digits (category Nd).
constexpr std::array<char32_t, 66> DIGIT_ZEROS = {
    0x30,    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,   0xbe6,   0xc66,
    0xce6,   0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,  0x1810,  0x1946,
    0x19d0,  0x1a80,  0x1a90,  0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,  0xa8d0,  0xa900,  0xa9d0,
    0xa9f0,  0xaa50,  0xabf0,  0xff10,  0x104a0, 0x10d30, 0x11066, 0x110f0, 0x11136, 0x111d0, 0x112f0,
    0x11450, 0x114d0, 0x11650, 0x116c0, 0x11730, 0x118e0, 0x11950, 0x11c50, 0x11d50, 0x11da0, 0x16a60,
    0x16ac0, 0x16b50, 0x1d7ce, 0x1d7d8, 0x1d7e2, 0x1d7ec, 0x1d7f6, 0x1e140, 0x1e2f0, 0x1e950, 0x1fbf0,
};

}  // namespace

// Precondition: pos < text.size(), since the lead byte is read unchecked. On success pos moves
// past the whole sequence. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9 and pos += 2.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    int length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    }
    // Lead bytes 0x80..0xC1 and 0xF5..0xFF give length 0 here, which also rejects two-byte
    // overlong forms. A sequence cut off by the end of the text is rejected the same way. Either
    // way only one byte is consumed, so scanning resumes at the next byte.
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Three- and four-byte overlong forms, values past U+10FFFF and surrogates are caught only
    // after decoding, and are also replaced one byte at a time.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += length;
    return cp;
}

std::size_t code_point_count(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return text.size();
    }
    std::size_t count = 0;
    // Each malformed byte counts as one code point, because the decoder advances by one on every
    // failure.
    for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
    return count;
}

bool is_space(char32_t cp) {
    // Below 0x21, only the space character and the control ranges 0x09..0x0D and 0x1C..0x1F count
    // as white space.
    if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F);
    switch (cp) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

int decimal_digit(char32_t cp) {
    if (cp < 0x80) return cp >= '0' && cp <= '9' ? static_cast<int>(cp - '0') : -1;
    // DIGIT_ZEROS is sorted, so upper_bound finds the last block zero at or below cp. A digit
    // value is returned only if cp lies within ten of that zero; otherwise the result is -1.
    auto it = std::upper_bound(DIGIT_ZEROS.begin(), DIGIT_ZEROS.end(), cp);
    if (it == DIGIT_ZEROS.begin()) return -1;
    const char32_t zero = *(it - 1);
    return cp - zero < 10 ? static_cast<int>(cp - zero) : -1;
}

bool is_word_char(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '_';
    }
    // Outside ASCII only white space matters as a separator: any other
    // character left in a formula makes it fail whichever way it counts.
    return !is_space(cp);
}

std::string_view trim(std::string_view text) {
    // Plain ASCII ends need no decoding.
    const auto plain = [](char c) { return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x80; };
    // If both end bytes are printable ASCII, neither end can be white space, so the view is
    // returned unchanged. Empty text skips this shortcut and comes back empty.
    if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t pos = begin;
        if (!is_space(next_code_point(text, pos))) break;
        begin = pos;
    }
    std::size_t end = begin;
    // end records the byte just past the last non-space code point. If the text is all white
    // space, end stays at begin and the result is empty.
    for (std::size_t pos = begin; pos < text.size();) {
        if (!is_space(next_code_point(text, pos))) end = pos;
    }
    return text.substr(begin, end - begin);
}

std::string upper(std::string_view text) {
    // Formulas are nearly always ASCII: map bytes in place.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        // Only ASCII letters change case. Other characters, including any malformed byte, are
        // copied as their original bytes.
        if (static_cast<unsigned char>(c) < 0x80) {
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t cp = next_code_point(text, pos);
        if (cp >= 'a' && cp <= 'z') {
            out += static_cast<char>(cp - 'a' + 'A');
            continue;
        }
        // These characters turn into one or more ASCII letters, so the output can differ in length
        // from the input.
        switch (cp) {
            case 0x131: out += "I"; break;     // dotless i
            case 0x17F: out += "S"; break;     // long s
            case 0xFB00: out += "FF"; break;
            case 0xFB01: out += "FI"; break;
            case 0xFB02: out += "FL"; break;
            case 0xFB03: out += "FFI"; break;
            case 0xFB04: out += "FFL"; break;
            case 0xFB05: case 0xFB06: out += "ST"; break;
            default: out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

}  // namespace kestrova::sheets::text
