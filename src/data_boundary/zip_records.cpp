// Layout follows the ZIP application note.

#include "data_boundary/zip_records.h"

namespace kestrova::zip {

namespace {

// Version-needed values: 2.0 by default, 4.5 whenever ZIP64 fields are written.
constexpr std::uint16_t NEEDS_DEFAULT = 20;
constexpr std::uint16_t NEEDS_ZIP64 = 45;

// Every field is little-endian, low byte first.
void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

void append_local_header(std::string& out, const MemberRecord& member) {
    put32(out, LOCAL_SIGNATURE);
    put16(out, member.zip64 ? NEEDS_ZIP64 : NEEDS_DEFAULT);
    put16(out, member.flags);
    put16(out, member.method);
    put16(out, member.dos_time);
    put16(out, member.dos_date);
    put32(out, member.crc32);
    // With zip64, both 32-bit sizes are saturated and defer to the extra field.
    put32(out, member.zip64 ? MAX32 : static_cast<std::uint32_t>(member.compressed_size));
    put32(out, member.zip64 ? MAX32 : static_cast<std::uint32_t>(member.size));
    put16(out, static_cast<std::uint16_t>(member.name.size()));
    // The extra field is a 4-byte header plus two 8-byte sizes, 20 bytes in all.
    put16(out, member.zip64 ? 20 : 0);
    out += member.name;
    if (member.zip64) {
        put16(out, ZIP64_EXTRA_ID);
        put16(out, 16);
        // The uncompressed size comes before the compressed size, the same order the central
        // record uses.
        put64(out, member.size);
        put64(out, member.compressed_size);
    }
}

void append_central_record(std::string& out, const MemberRecord& member) {
    // A size equal to MAX32 also goes to ZIP64, because a saturated field would otherwise read as
    // deferring.
    const bool sizes64 = member.zip64 || member.size >= MAX32 || member.compressed_size >= MAX32;
    const bool offset64 = member.header_offset >= MAX32;
    // The extra field takes 16 bytes for the sizes and 8 for the offset. With both, that is 24
    // bytes, and the extra length written below is 28.
    const std::uint16_t extra_size = (sizes64 ? 16 : 0) + (offset64 ? 8 : 0);
    put32(out, CENTRAL_SIGNATURE);
    put16(out, member.made_by);
    put16(out, (sizes64 || offset64) ? NEEDS_ZIP64 : NEEDS_DEFAULT);
    put16(out, member.flags);
    put16(out, member.method);
    put16(out, member.dos_time);
    put16(out, member.dos_date);
    put32(out, member.crc32);
    put32(out, sizes64 ? MAX32 : static_cast<std::uint32_t>(member.compressed_size));
    put32(out, sizes64 ? MAX32 : static_cast<std::uint32_t>(member.size));
    put16(out, static_cast<std::uint16_t>(member.name.size()));
    // The extra length counts the 4-byte header of the ZIP64 field as well as its data.
    put16(out, extra_size == 0 ? 0 : static_cast<std::uint16_t>(4 + extra_size));
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, member.external_attributes);
    // A saturated offset defers to the ZIP64 field, where it follows the sizes.
    put32(out, offset64 ? MAX32 : static_cast<std::uint32_t>(member.header_offset));
    out += member.name;
    if (extra_size != 0) {
        put16(out, ZIP64_EXTRA_ID);
        put16(out, extra_size);
        if (sizes64) {
            put64(out, member.size);
            put64(out, member.compressed_size);
        }
        if (offset64) put64(out, member.header_offset);
    }
}

void append_end_records(std::string& out, std::uint64_t count, std::uint64_t directory_offset,
                        std::uint64_t directory_size, std::uint16_t made_by) {
    // Each threshold includes the saturated value itself, since a field holding that value means
    // "see ZIP64".
    const bool need64 = count >= MAX16 || directory_size >= MAX32 || directory_offset >= MAX32;
    if (need64) {
        put32(out, ZIP64_END_SIGNATURE);
        // This is the size of the ZIP64 end record without its first 12 bytes: 56 minus 12 is 44.
        put64(out, 44);
        put16(out, made_by);
        put16(out, NEEDS_ZIP64);
        // This disk and the directory's disk are both 0, as location_at requires.
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, directory_size);
        put64(out, directory_offset);
        put32(out, ZIP64_LOCATOR_SIGNATURE);
        put32(out, 0);
        // The locator points just past the directory, so the caller must append these records
        // right after it.
        put64(out, directory_offset + directory_size);
        // One disk in total.
        put32(out, 1);
    }
    put32(out, END_SIGNATURE);
    put16(out, 0);
    put16(out, 0);
    // When ZIP64 is needed, every short field is saturated, which location_at accepts as agreeing.
    put16(out, need64 ? MAX16 : static_cast<std::uint16_t>(count));
    put16(out, need64 ? MAX16 : static_cast<std::uint16_t>(count));
    put32(out, need64 ? MAX32 : static_cast<std::uint32_t>(directory_size));
    put32(out, need64 ? MAX32 : static_cast<std::uint32_t>(directory_offset));
    put16(out, 0);  // comment
}

}  // namespace kestrova::zip
