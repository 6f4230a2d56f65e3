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

// The escape of one UTF-16 code unit: a backslash, "u", the unit as a signed
// 16-bit number, and "?" for readers that skip one character after it.
template <typename Put>
void unicode_escape(char32_t unit, Put&& put) {
    const int value = unit >= 0x8000 ? static_cast<int>(unit) - 65536 : static_cast<int>(unit);
    char escape[12] = {'\\', 'u'};
    char* end = std::to_chars(escape + 2, escape + sizeof escape - 1, value).ptr;
    *end++ = '?';
    put(std::string_view(escape, static_cast<std::size_t>(end - escape)));
}

// The whole file, in pieces given to `put`: walked once to size the output
// and once to write it, so that a large text is copied once.
template <typename Put>
void rtf_file(std::string_view text, Put&& put) {
    put("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"
        "{\\fonttbl{\\f0\\fnil\\fcharset0 Segoe UI;}}\n"
        "\\viewkind4\\pard\\f0\\fs22 ");
    std::size_t i = 0;
    while (i < text.size()) {
        // Printable ASCII other than the three the format escapes, whole.
        std::size_t plain = i;
        while (plain < text.size() && text[plain] >= 32 && text[plain] <= 126 && text[plain] != '\\' &&
               text[plain] != '{' && text[plain] != '}') {
            ++plain;
        }
        if (plain > i) {
            put(text.substr(i, plain - i));
            i = plain;
            continue;
        }
        const char c = text[i];
        if (c == '\r') {
            ++i;
            if (i < text.size() && text[i] == '\n') ++i;
            put("\\par\n");
            continue;
        }
        const char32_t cp = next_code_point(text, i);
        if (cp == '\n') {
            put("\\par\n");
        } else if (cp == '\t') {
            put("\\tab ");
        } else if (cp == '\\') {
            put("\\\\");
        } else if (cp == '{') {
            put("\\{");
        } else if (cp == '}') {
            put("\\}");
        } else if (cp <= 0xFFFF) {
            unicode_escape(cp, put);
        } else {
            unicode_escape(0xD800 + ((cp - 0x10000) >> 10), put);
            unicode_escape(0xDC00 + ((cp - 0x10000) & 0x3FF), put);
        }
    }
    put("}");
}

}  // namespace

std::string plain_to_rtf(std::string_view text) {
    std::size_t size = 0;
    rtf_file(text, [&size](std::string_view piece) { size += piece.size(); });
    std::string out;
    out.reserve(size);
    rtf_file(text, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

}  // namespace kestrova
