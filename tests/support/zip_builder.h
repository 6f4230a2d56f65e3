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

#include "support/raw_zip.h"

namespace kestrova::test {

inline std::uint32_t crc32_of(std::string_view data) { return testing_zip::crc_of(data); }

struct RawEntry {
    std::string name;
    std::string data;                        // written as stored (method 0) bytes
    std::optional<std::uint32_t> crc;        // default: CRC-32 of data
    std::optional<std::uint32_t> size;       // declared uncompressed size; default data.size()
    std::optional<std::uint32_t> compressed; // declared compressed size; default data.size()
    std::uint32_t external = 0;              // external attributes (Unix mode << 16)
    std::uint16_t method = 0;
    std::string extra;                       // extra fields, in the local and the central record
};

// The package tests' raw writer does the byte layout; here only the
// defaults differ: checksums and sizes follow the data unless a test lies.
inline std::string build_zip(const std::vector<RawEntry>& entries) {
    std::vector<testing_zip::RawEntry> raw;
    raw.reserve(entries.size());
    for (const RawEntry& e : entries) {
        testing_zip::RawEntry entry;
        entry.name = e.name;
        entry.data = e.data;
        entry.method = e.method;
        entry.flags = 0x0800;  // names are UTF-8
        entry.crc = e.crc.value_or(crc32_of(e.data));
        entry.size = e.size.value_or(static_cast<std::uint32_t>(e.data.size()));
        entry.compressed = e.compressed;
        entry.external = e.external;
        entry.extra = e.extra;
        raw.push_back(std::move(entry));
    }
    return testing_zip::build_zip(raw);
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kestrova::test
