// The central-directory walk: records as stored (NUL bytes kept), ZIP64
// sizes and end records, and every directory that does not hold together.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "data_boundary/zip_directory.h"

namespace {

using namespace kestrova;

// Writes the low two bytes of v, least significant first; put32 and put64 build on it the same
// way, as ZIP stores its fields.
void put16(std::string& out, std::uint64_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint64_t v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, v & 0xFFFFFFFF);
    put32(out, v >> 32);
}

// One central-directory entry to write. With zip64_sizes, both 32-bit size fields hold 0xFFFFFFFF
// and the real sizes go into a ZIP64 extra field placed after extra.
struct Record {
    Record(std::string name_, std::uint64_t size_, std::uint64_t compressed_, bool zip64_sizes_ = false,
           std::string extra_ = {})
        : name(std::move(name_)), size(size_), compressed(compressed_), zip64_sizes(zip64_sizes_), extra(std::move(extra_)) {}
    std::string name;
    std::uint64_t size;
    std::uint64_t compressed;
    bool zip64_sizes;   // sizes saturated, kept in a ZIP64 field
    std::string extra;  // fields before the ZIP64 one
};

// What the end of the archive says, and what lies around the directory.
struct Layout {
    bool zip64_end = false;
    std::optional<std::uint64_t> count;        // announced count; default: the records
    std::optional<std::uint16_t> short_count;  // the short record's count with a ZIP64 end
    std::optional<std::uint64_t> offset;       // announced directory offset
    std::string padding;                       // bytes after the last record, inside the directory
    std::string comment;

    // Each setter returns *this so a case can chain them, as in
    // Layout().with_zip64_end().short_counting(1).
    Layout& with_zip64_end() { return zip64_end = true, *this; }
    Layout& announcing(std::uint64_t records) { return count = records, *this; }
    Layout& short_counting(std::uint16_t records) { return short_count = records, *this; }
    Layout& at(std::uint64_t directory_offset) { return offset = directory_offset, *this; }
    Layout& padded(std::string bytes) { return padding = std::move(bytes), *this; }
    Layout& commented(std::string text) { return comment = std::move(text), *this; }
};

// Local data is not looked at by the walk: a placeholder stands for it.
std::string archive(const std::vector<Record>& records, const Layout& layout = Layout()) {
    // The 22-byte placeholder puts the directory at offset 22, which the end record announces
    // unless layout.offset overrides it.
    std::string out = "local headers and data";
    const std::uint64_t offset = out.size();
    std::string directory;
    for (const Record& r : records) {
        std::string extra = r.extra;
        if (r.zip64_sizes) {
            // Extra field id 1 with a 16-byte body: the uncompressed size, then the compressed
            // one.
            put16(extra, 0x0001);
            put16(extra, 16);
            put64(extra, r.size);
            put64(extra, r.compressed);
        }
        // The fields are written in central-header order: signature, versions, and flags with bit
        // 11 marking a UTF-8 name. Then come method 8, time and date, CRC, sizes and the name and
        // extra lengths, followed by comment length, disk and attributes. The external attributes
        // carry a Unix file mode in their high 16 bits, and the local header offset comes last.
        put32(directory, 0x02014b50);
        put16(directory, (3u << 8) | 45u);
        put16(directory, 45);
        put16(directory, 0x800);
        put16(directory, 8);
        put32(directory, 0);
        put32(directory, 0x12345678);
        put32(directory, r.zip64_sizes ? 0xFFFFFFFF : r.compressed);
        put32(directory, r.zip64_sizes ? 0xFFFFFFFF : r.size);
        put16(directory, r.name.size());
        put16(directory, extra.size());
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0100644u << 16);
        put32(directory, 0);
        directory += r.name;
        directory += extra;
    }
    // The padding falls inside the span counted as the directory size, so the walk finds bytes
    // left over after the last record.
    directory += layout.padding;
    out += directory;
    const std::uint64_t count = layout.count.value_or(records.size());
    const std::uint64_t announced = layout.offset.value_or(offset);
    // The ZIP64 end record and its locator come before the classic end record. The locator points
    // back at end64, and the classic record then saturates its size and offset.
    if (layout.zip64_end) {
        const std::uint64_t end64 = out.size();
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, directory.size());
        put64(out, announced);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, end64);
        put32(out, 1);
    }
    // With a ZIP64 end, the short count defaults to 0xFFFF, deferring to the ZIP64 record;
    // short_counting overrides it to create a disagreement.
    const std::uint16_t short_count = layout.short_count.value_or(layout.zip64_end ? 0xFFFF : count);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, short_count);
    put16(out, short_count);
    put32(out, layout.zip64_end ? 0xFFFFFFFF : directory.size());
    put32(out, layout.zip64_end ? 0xFFFFFFFF : announced);
    // The comment length closes the end record and the comment text follows, so the end record is
    // not at a fixed distance from the end.
    put16(out, layout.comment.size());
    return out + layout.comment;
}

// The same archive read piece by piece, as from a file.
std::optional<ZipDirectory> read_in_pieces(const std::string& bytes) {
    return ZipDirectory::read(bytes.size(), [&bytes](std::uint64_t offset, char* out, std::size_t length) {
        // The offset is checked first so that the subtraction cannot wrap, and any read past the
        // end of the buffer fails.
        if (offset > bytes.size() || bytes.size() - offset < length) return false;
        std::memcpy(out, bytes.data() + offset, length);
        return true;
    });
}

TEST(ZipDirectory, ReadsRecordsAsStored) {
    struct Case {
        const char* label;
        std::vector<Record> records;
        Layout layout;
    };
    const std::string nul_name("word/document.xml\0.png", 22);
    const std::string other_field = std::string("\x55\x54\x05\x00", 4) + "12345";
    // Both readers must agree on every record. Names with an embedded NUL are kept whole, and
    // ZIP64 sizes replace saturated ones even after another extra field. A comment or an empty
    // directory still reads.
    const std::vector<Case> cases = {
        {"plain", {{nul_name, 10, 7}, {"b/", 0, 0}}, Layout()},
        {"ZIP64 sizes after another field", {{"big.bin", 5000000000ull, 4294967296ull, true, other_field}}, Layout()},
        {"ZIP64 end record", {{"a", 1, 1}, {nul_name, 2, 2, true}}, Layout().with_zip64_end()},
        {"archive comment", {{"a", 1, 1}}, Layout().commented("a comment")},
        {"empty", {}, Layout()},
    };
    for (const Case& c : cases) {
        const std::string bytes = archive(c.records, c.layout);
        for (const std::optional<ZipDirectory>& directory : {ZipDirectory::read(bytes), read_in_pieces(bytes)}) {
            ASSERT_TRUE(directory) << c.label;
            ASSERT_EQ(directory->size(), c.records.size()) << c.label;
            for (std::size_t i = 0; i < c.records.size(); ++i) {
                EXPECT_EQ((*directory)[i].name, c.records[i].name) << c.label;
                EXPECT_EQ((*directory)[i].size, c.records[i].size) << c.label;
                EXPECT_EQ((*directory)[i].compressed_size, c.records[i].compressed) << c.label;
                EXPECT_EQ((*directory)[i].method, 8) << c.label;
                EXPECT_EQ((*directory)[i].crc, 0x12345678u) << c.label;
                EXPECT_EQ((*directory)[i].external_attributes, 0100644u << 16) << c.label;
                EXPECT_TRUE((*directory)[i].utf8_name()) << c.label;
            }
        }
    }
}

TEST(ZipDirectory, RefusesDirectoriesThatDoNotHoldTogether) {
    struct Case {
        const char* label;
        std::string bytes;
    };
    const std::vector<Record> two = {{"a", 1, 1}, {"b", 2, 2}};
    std::string bad_signature = archive(two);
    // Overwrites the first "PK\x01\x02", the central header signature as put32 lays it out, so
    // only the first record loses it.
    bad_signature.replace(bad_signature.find("PK\x01\x02"), 4, "PK\x09\x09");
    const std::string whole = archive(two);
    // Dropping four bytes cuts off the comment length and part of the offset. A bare end signature
    // has no room for the fields. A size of 0xFFFFFFFF with no ZIP64 field leaves nothing to take
    // the real size from.
    const std::vector<Case> cases = {
        {"more records announced than stored", archive(two, Layout().announcing(3))},
        {"bytes left over after the records", archive(two, Layout().padded("PK"))},
        {"directory beyond the end record", archive(two, Layout().at(200))},
        {"no end record", whole.substr(0, whole.size() - 4)},
        {"shorter than an end record", "PK\x05\x06"},
        {"short count disagrees with the ZIP64 end", archive(two, Layout().with_zip64_end().short_counting(1))},
        {"saturated size without a ZIP64 field", archive({{"a", 0xFFFFFFFF, 1}})},
        {"record without its signature", bad_signature},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ZipDirectory::read(c.bytes)) << c.label;
        EXPECT_FALSE(read_in_pieces(c.bytes)) << c.label;
    }
}

TEST(ZipDirectory, SameEntryAllowsOnlyANulTurnedBlank) {
    // same_entry compares an entry by index, name, size and compressed size. The name matches only
    // as stored or with its NUL turned into a space, and an index past the end never matches.
    const std::string bytes = archive({{std::string("a\0b", 3), 4, 3}});
    const std::optional<ZipDirectory> directory = ZipDirectory::read(bytes);
    ASSERT_TRUE(directory);
    EXPECT_TRUE(directory->same_entry(0, "a b", 4, 3));
    EXPECT_TRUE(directory->same_entry(0, std::string("a\0b", 3), 4, 3));
    EXPECT_FALSE(directory->same_entry(0, "a", 4, 3));  // cut at the NUL
    EXPECT_FALSE(directory->same_entry(0, "a_b", 4, 3));
    EXPECT_FALSE(directory->same_entry(0, "a b", 5, 3));
    EXPECT_FALSE(directory->same_entry(0, "a b", 4, 4));
    EXPECT_FALSE(directory->same_entry(1, "a b", 4, 3));
}

}  // namespace
