/*
 * Encodes bytes to padded Base64 and decodes it strictly, using a 256-entry reverse table built at
 * compile time from the alphabet. Encoding packs each three bytes into a 24-bit group and emits
 * four 6-bit indices. Decoding rebuilds each group from four characters and then trims the bytes
 * that the padding stands for.
 */
#include "slides/model/base64.h"

#include <array>
#include <cstdint>

namespace kestrova::slides {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, '=' included, and the decoder treats -1 as invalid.
constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (std::size_t i = 0; i < ALPHABET.size(); ++i) table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr std::array<std::int8_t, 256> TABLE = make_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += ALPHABET[group >> 18];
        out += ALPHABET[(group >> 12) & 63];
        out += ALPHABET[(group >> 6) & 63];
        out += ALPHABET[group & 63];
    }
    // One or two leftover bytes are zero-filled into a group: 1 byte gives two characters plus
    // "==", 2 bytes give three plus '='. For example, 4 input bytes give one full group with rest
    // 1, so 8 characters.
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t group = byte(i) << 16;
        out += ALPHABET[group >> 18];
        out += ALPHABET[(group >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8;
        out += ALPHABET[group >> 18];
        out += ALPHABET[(group >> 12) & 63];
        out += ALPHABET[(group >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Only the last two positions may count as padding, so an '=' anywhere before data_end fails
    // the table lookup.
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    const std::size_t data_end = text.size() - padding;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t at = i + k;
            std::int8_t value = 0;
            if (at < data_end) {
                value = TABLE[static_cast<unsigned char>(text[at])];
                if (value < 0) return std::nullopt;  // '=' inside the data too
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        out += static_cast<char>(group >> 16);
        out += static_cast<char>((group >> 8) & 0xFF);
        out += static_cast<char>(group & 0xFF);
    }
    // Padded positions were decoded as zero, so each '=' left one surplus byte at the end; with
    // padding 2 the last group keeps only its first byte.
    out.resize(out.size() - padding);
    return out;
}

}  // namespace kestrova::slides
