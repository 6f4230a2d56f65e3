/*
 * Each RawEntry's unset optionals fall back to values computed from its data. build_zip writes
 * every local header plus raw data into one buffer while collecting the matching central directory
 * records in a second buffer. It then appends that directory and an end record pointing back at
 * it. put16 and put32 emit all fields little-endian, and write_bytes and read_bytes move the
 * finished bytes to and from disk.
 */
#pragma once
// Builds ZIP archives byte by byte, so that tests can write the lies a real
// writer never would: sizes that disagree with the data, wrong CRCs, link
// modes, names no writer accepts.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::test {

// Reflected CRC-32 with polynomial 0xEDB88320, all-ones start value and final inversion. The mask
// 0u - (crc & 1u) is all ones only when the low bit is set, so the polynomial is XORed in without
// a branch. An empty input returns 0.
inline std::uint32_t crc32_of(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Setting crc, size or compressed lets the headers disagree with data, and method is written as
// given even though data is never compressed.
struct RawEntry {
    std::string name;
    std::string data;                        // written as stored (method 0) bytes
    std::optional<std::uint32_t> crc;        // default: CRC-32 of data
    std::optional<std::uint32_t> size;       // declared uncompressed size; default data.size()
    std::optional<std::uint32_t> compressed; // declared compressed size; default data.size()
    std::uint32_t external = 0;              // external attributes (Unix mode << 16)
    std::uint16_t method = 0;
};

// Writes only the low 16 bits of v, low byte first.
inline void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Offsets and counts are truncated to 32 and 16 bits. For one entry named "a" with data "hi", the
// local header is 30 bytes plus 1 plus 2, so central_offset is 33. The central record is 46 plus 1
// bytes.
inline std::string build_zip(const std::vector<RawEntry>& entries) {
    std::string out;
    std::string central;
    for (const RawEntry& e : entries) {
        // Taken before the local header is written, so the central record points at that header's
        // signature.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = e.crc.value_or(crc32_of(e.data));
        const std::uint32_t size = e.size.value_or(static_cast<std::uint32_t>(e.data.size()));
        const std::uint32_t compressed = e.compressed.value_or(static_cast<std::uint32_t>(e.data.size()));
        const std::uint16_t flags = 0x0800;  // names are UTF-8
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, flags);
        put16(out, e.method);
        put16(out, 0);       // time
        put16(out, 0x21);    // 1980-01-01
        put32(out, crc);
        put32(out, compressed);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.data;

        put32(central, 0x02014b50);
        put16(central, (3u << 8) | 20u);  // made on Unix
        put16(central, 20);
        put16(central, flags);
        put16(central, e.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, compressed);
        put32(central, size);
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        // Extra field length, comment length, disk number and internal attributes, all zero.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.external);
        put32(central, offset);
        central += e.name;
    }
    const std::uint32_t central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    // End record: both disk numbers zero, entry count on this disk and in total, directory size
    // and offset, empty comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    // Binary mode avoids newline translation, and trunc discards any earlier contents.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kestrova::test
