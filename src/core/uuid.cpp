/*
 * Creates random version-4 UUID strings from platform random bytes and recognises UUID text in its
 * common forms. is_uuid_text strips at most one wrapper, a case-insensitive "urn:uuid:" prefix or
 * enclosing braces, then checks the rest with is_uuid_digits.
 */
#include "core/uuid.h"

#include "platform/platform.h"

namespace kestrova {

std::string new_uuid() {
    unsigned char bytes[16];
    platform::random_bytes(bytes, sizeof bytes);
    // Only the version nibble and the two variant bits are fixed; the other 122 bits stay random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, giving digit groups of 8, 4, 4, 4 and 12 in 36
        // characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += HEX[bytes[i] >> 4];
        text += HEX[bytes[i] & 15];
    }
    return text;
}

namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The digits alone, or with hyphens exactly after digits 8, 12, 16 and 20.
bool is_uuid_digits(std::string_view text) {
    if (text.size() == 32) {
        for (char c : text) {
            if (!is_hex(c)) return false;
        }
        return true;
    }
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // In the 36-character form the hyphens sit at 8, 13, 18 and 23, because each earlier
        // hyphen shifts the later positions by one.
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

}  // namespace

bool is_uuid_text(std::string_view text) {
    // Only one wrapper is removed, so "{urn:uuid:...}" loses its braces and then fails the digit
    // check; braces count only when they enclose the whole text.
    if (starts_with_ignoring_case(text, "urn:uuid:")) {
        text.remove_prefix(9);
    } else if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, text.size() - 2);
    }
    return is_uuid_digits(text);
}

}  // namespace kestrova
