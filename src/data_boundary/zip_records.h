#pragma once
// The records of a ZIP archive as the suite writes them: local headers, the
// central directory and the end records, with ZIP64 fields where asked or
// needed. Shared by the office package writer and the backup writer; the
// data between the records (stored or deflated) is each writer's own.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::zip {

inline constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
inline constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
inline constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
inline constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
inline constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
inline constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
// A 32-bit or 16-bit field at its maximum defers to the ZIP64 records.
inline constexpr std::uint32_t MAX32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t MAX16 = 0xFFFFu;
inline constexpr std::uint16_t METHOD_STORED = 0;
inline constexpr std::uint16_t METHOD_DEFLATE = 8;
inline constexpr std::uint16_t FLAG_UTF8_NAME = 0x0800;
// "Made by" version 2.0 on MS-DOS, and 4.5 on Unix (permission bits in the
// external attributes).
inline constexpr std::uint16_t MADE_BY_DOS = 20;
inline constexpr std::uint16_t MADE_BY_UNIX = (3 << 8) | 45;
// 1980-01-01 00:00:00, the earliest MS-DOS date.
inline constexpr std::uint16_t EARLIEST_DOS_DATE = (1 << 5) | 1;

// What the local header and the central directory say of one member.
struct MemberRecord {
    std::string_view name;
    std::uint16_t flags = 0;  // general-purpose bits
    std::uint16_t method = METHOD_STORED;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = EARLIEST_DOS_DATE;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t header_offset = 0;  // of the local header
    // ZIP64 sizes in both headers even when they are small; the central
    // record takes them anyway once a size reaches 4 GiB.
    bool zip64 = false;
    std::uint16_t made_by = MADE_BY_DOS;
    std::uint32_t external_attributes = 0;
};

// The local header: 30 bytes, the name, and with zip64 an extra field with
// both sizes (so the 32-bit sizes read 0xFFFFFFFF).
void append_local_header(std::string& out, const MemberRecord& member);

// The central-directory record, with a ZIP64 extra field for the sizes
// (zip64 or 4 GiB and more) and for the header offset (4 GiB and more).
void append_central_record(std::string& out, const MemberRecord& member);

// The end-of-central-directory record, preceded by the ZIP64 end record and
// its locator when the count, size or offset of the directory needs them.
void append_end_records(std::string& out, std::uint64_t count, std::uint64_t directory_offset,
                        std::uint64_t directory_size, std::uint16_t made_by);

}  // namespace kestrova::zip
