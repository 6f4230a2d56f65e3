/*
 * Checks and copies UTF-8 text for XML 1.0, turning each forbidden character or malformed sequence
 * into U+FFFD. allowed_sequence decides how many bytes at a position form one allowed character.
 * is_xml_safe_text only tests with it, while append_safe copies and hands single ASCII bytes to an
 * escape callback. The text and attribute writers differ only in which bytes their callbacks
 * rewrite.
 */
#include "data_boundary/xml_text.h"

#include <cstdint>

namespace kestrova {

namespace {

// Length of the well-formed UTF-8 sequence at `i` that XML allows, or 0 when
// the byte starts a forbidden character or a malformed sequence.
std::size_t allowed_sequence(std::string_view text, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // Below 0x20, only TAB, LF and CR are allowed.
    if (lead < 0x80) return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    std::size_t length = 0;
    std::uint32_t code = 0;
    // The lead ranges leave out 0xC0 and 0xC1, which could only start overlong forms, and leads
    // above 0xF4, which would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Three-byte values below 0x800 are overlong, 0xD800 to 0xDFFF are surrogates, and U+FFFE and
    // U+FFFF are not XML characters. For example, ED A0 80 decodes to 0xD800 and is rejected.
    if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)) {
        return 0;
    }
    // Four-byte values must lie in 0x10000 to 0x10FFFF; F4 90 80 80 decodes to 0x110000 and is
    // rejected.
    if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
    return length;
}

// Appends `text` made safe; `escape` may append a replacement for an ASCII
// byte and return true, else the byte is copied. Gives how many U+FFFD went in.
template <typename Escape>
std::size_t append_safe(std::string& out, std::string_view text, Escape escape) {
    std::size_t replaced = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = allowed_sequence(text, i);
        // A well-formed but forbidden character such as EF BF BE also lands here, and its trailing
        // bytes are skipped below, so it yields one replacement.
        if (length == 0) {
            out += REPLACEMENT_CHARACTER;
            ++replaced;
            ++i;
            // A malformed sequence counts once: skip its continuation bytes.
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
            continue;
        }
        if (length == 1) {
            // Only single-byte characters reach the callback, so an escape can never split a
            // multi-byte sequence.
            if (!escape(out, text[i])) out += text[i];
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return replaced;
}

}  // namespace

bool is_xml_safe_text(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = allowed_sequence(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

void append_xml_safe_text(std::string& out, std::string_view text) {
    // This callback escapes nothing, so only replacement changes the text.
    append_safe(out, text, [](std::string&, char) { return false; });
}

std::string xml_safe_text(std::string_view text) {
    std::string out;
    // Unchanged text fits the reservation exactly; each stray byte replaced grows the output by
    // two bytes.
    out.reserve(text.size());
    append_xml_safe_text(out, text);
    return out;
}

std::size_t append_xml_escaped_text(std::string& out, std::string_view text) {
    return append_safe(out, text, [](std::string& target, char c) {
        switch (c) {
        case '&': target += "&amp;"; return true;
        case '<': target += "&lt;"; return true;
        case '>': target += "&gt;"; return true;
        default: return false;
        }
    });
}

void append_xml_escaped_attribute(std::string& out, std::string_view text) {
    append_safe(out, text, [](std::string& target, char c) {
        switch (c) {
        case '&': target += "&amp;"; return true;
        case '<': target += "&lt;"; return true;
        case '>': target += "&gt;"; return true;
        case '"': target += "&quot;"; return true;
        // In attributes, TAB, LF and CR go out as character references because a parser would
        // normalise the literal characters to spaces.
        case '\t': target += "&#9;"; return true;
        case '\n': target += "&#10;"; return true;
        case '\r': target += "&#13;"; return true;
        default: return false;
        }
    });
}

}  // namespace kestrova
