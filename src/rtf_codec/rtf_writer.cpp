// plain_to_rtf: ASCII-only RTF, so that any text encoding writes the same bytes.

#include <charconv>
#include <string>
#include <string_view>

#include "rtf_codec/rtf_codec.h"

namespace kestrova {

namespace {

// Next code point of UTF-8 text; an invalid sequence reads as U+FFFD and
// advances by one byte.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return cp;
}

void append_unicode_escape(std::string& out, char32_t unit) {
    const int value = unit >= 0x8000 ? static_cast<int>(unit) - 65536 : static_cast<int>(unit);
    char digits[8];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out += "\\u";
    out.append(digits, result.ptr);
    out += '?';
}

}  // namespace

std::string plain_to_rtf(std::string_view text) {
    std::string out =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"
        "{\\fonttbl{\\f0\\fnil\\fcharset0 Segoe UI;}}\n"
        "\\viewkind4\\pard\\f0\\fs22 ";
    out.reserve(out.size() + text.size() + text.size() / 8 + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r') {
            ++i;
            if (i < text.size() && text[i] == '\n') ++i;
            out += "\\par\n";
            continue;
        }
        const char32_t cp = next_code_point(text, i);
        if (cp == '\n') {
            out += "\\par\n";
        } else if (cp == '\t') {
            out += "\\tab ";
        } else if (cp == '\\' || cp == '{' || cp == '}') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp >= 32 && cp <= 126) {
            out += static_cast<char>(cp);
        } else if (cp <= 0xFFFF) {
            append_unicode_escape(out, cp);
        } else {
            append_unicode_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
            append_unicode_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    out += '}';
    return out;
}

}  // namespace kestrova
