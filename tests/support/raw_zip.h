/*
 * Writes ZIP archives byte by byte from RawEntry records, taking their flags, method, CRC and
 * declared sizes as given without checking them against the data. stored and deflated build
 * entries whose fields agree with their content, and tests may then alter any field. build_zip
 * lays out each local header and its data, then the central directory, then the end record, with
 * every number little-endian through put16 and put32.
 */
#pragma once
// A ZIP writer for tests that writes whatever it is told: lying sizes,
// duplicate names, odd flags and modes. Header-only, zlib for CRC and deflate.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::testing_zip {

struct RawEntry {
    std::string name;
    // The CRC and size fields describe the uncompressed content, while data is the bytes actually
    // written.
    std::string data;  // as stored: already deflated when method is 8
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;             // declared uncompressed size
    std::optional<std::uint32_t> compressed;  // declared compressed size; default: data's size
    // The upper 16 bits hold a Unix mode, here a regular file. The central record's "made by"
    // field names Unix so that readers honour it.
    std::uint32_t external = 0100644u << 16;
    std::string extra;  // extra fields, in the local and the central record
};

// Standard CRC-32 starting from 0, the checksum ZIP records.
inline std::uint32_t crc_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline std::string raw_deflate(std::string_view bytes) {
    z_stream stream{};
    // Negative window bits give raw deflate with no zlib header or trailer, which is what ZIP
    // method 8 expects.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound is an upper limit for this input, so a single Z_FINISH call fits and the output
    // is then cut to total_out.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Names with bytes above ASCII are marked as UTF-8, as writers do.
inline std::uint16_t name_flags(const std::string& name) {
    for (unsigned char c : name) {
        if (c >= 0x80) return 0x800;
    }
    return 0;
}

inline RawEntry stored(std::string name, std::string content) {
    RawEntry entry;
    // The flags are read before the name is moved out.
    entry.flags = name_flags(name);
    entry.name = std::move(name);
    entry.crc = crc_of(content);
    entry.size = content.size();
    entry.data = std::move(content);
    return entry;
}

inline RawEntry deflated(std::string name, const std::string& content) {
    RawEntry entry;
    entry.name = std::move(name);
    entry.method = 8;
    entry.flags = name_flags(entry.name);
    entry.crc = crc_of(content);
    entry.size = content.size();
    entry.data = raw_deflate(content);
    return entry;
}

// An empty stored entry with a Unix directory mode. The name is used as given, so callers supply
// any trailing "/".
inline RawEntry folder(std::string name) {
    RawEntry entry = stored(std::move(name), "");
    entry.external = 0040755u << 16;
    return entry;
}

// Declared ahead so unicode_path_field can use them before their definitions.
inline void put16(std::string& out, std::uint32_t v);
inline void put32(std::string& out, std::uint32_t v);

// An Info-ZIP Unicode Path field for an entry stored as `stored_name`:
// readers that honour it (libzip does) take `name` in place of the stored
// one, readers that do not keep the stored one.
inline std::string unicode_path_field(const std::string& stored_name, const std::string& name) {
    std::string field;
    put16(field, 0x7075);
    // The data length is one version byte, four CRC bytes and the name.
    put16(field, static_cast<std::uint32_t>(5 + name.size()));
    field += '\x01';
    // The CRC is of the stored name, which lets a reader check that the field still matches the
    // entry.
    put32(field, crc_of(stored_name));
    return field + name;
}

inline RawEntry with_unicode_path(RawEntry entry, const std::string& name) {
    entry.extra += unicode_path_field(entry.name, name);
    return entry;
}

// Low byte first, as ZIP requires.
inline void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Each entry gets a local header followed by its data, and a central record that points back at
// that header's offset. The central directory is written after all the data, followed by the end
// record.
inline std::string build_zip(const std::vector<RawEntry>& entries) {
    std::string out;
    std::string central;
    for (const RawEntry& e : entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        // A declared compressed size overrides the real one, which lets tests write entries whose
        // sizes lie.
        const std::uint32_t compressed = e.compressed.value_or(static_cast<std::uint32_t>(e.data.size()));
        const auto size = static_cast<std::uint32_t>(e.size);
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        // Modification time and date are fixed values, so equal input gives identical bytes.
        put16(out, 0);
        put16(out, 0x21);
        put32(out, e.crc);
        put32(out, compressed);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, static_cast<std::uint32_t>(e.extra.size()));
        out += e.name;
        out += e.extra;
        out += e.data;

        put32(central, 0x02014b50);
        put16(central, (3u << 8) | 20u);
        put16(central, 20);
        put16(central, e.flags);
        put16(central, e.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, e.crc);
        put32(central, compressed);
        put32(central, size);
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, static_cast<std::uint32_t>(e.extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.external);
        put32(central, offset);
        central += e.name;
        central += e.extra;
    }
    // The end record gives disk numbers 0, the entry count twice, the central directory's size and
    // offset, and an empty comment.
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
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

}  // namespace kestrova::testing_zip
