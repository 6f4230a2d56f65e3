// The ZIP records the package and backup writers share: exact bytes of the
// plain forms, and ZIP64 forms that the central-directory walk reads back.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data_boundary/zip_directory.h"
#include "data_boundary/zip_records.h"

namespace {

using namespace kestrova;

std::uint64_t le(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// One stored member "a.txt" holding "hello", then its directory and end.
std::string small_archive(const zip::MemberRecord& member) {
    std::string out;
    zip::append_local_header(out, member);
    out += "hello";
    const std::uint64_t directory_offset = out.size();
    zip::append_central_record(out, member);
    zip::append_end_records(out, 1, directory_offset, out.size() - directory_offset, member.made_by);
    return out;
}

zip::MemberRecord hello_member() {
    zip::MemberRecord member;
    member.name = "a.txt";
    member.flags = zip::FLAG_UTF8_NAME;
    member.crc32 = 0x3610A686;  // CRC-32 of "hello"
    member.compressed_size = 5;
    member.size = 5;
    return member;
}

TEST(ZipRecords, PlainRecordsHaveTheFixedLayout) {
    const std::string bytes = small_archive(hello_member());
    const std::string expected = std::string(
        // local header
        "PK\x03\x04" "\x14\x00" "\x00\x08" "\x00\x00" "\x00\x00" "\x21\x00" "\x86\xA6\x10\x36"
        "\x05\x00\x00\x00" "\x05\x00\x00\x00" "\x05\x00" "\x00\x00" "a.txt" "hello"
        // central record
        "PK\x01\x02" "\x14\x00" "\x14\x00" "\x00\x08" "\x00\x00" "\x00\x00" "\x21\x00" "\x86\xA6\x10\x36"
        "\x05\x00\x00\x00" "\x05\x00\x00\x00" "\x05\x00" "\x00\x00" "\x00\x00" "\x00\x00" "\x00\x00"
        "\x00\x00\x00\x00" "\x00\x00\x00\x00" "a.txt"
        // end record
        "PK\x05\x06" "\x00\x00" "\x00\x00" "\x01\x00" "\x01\x00" "\x33\x00\x00\x00" "\x28\x00\x00\x00" "\x00\x00",
        40 + 51 + 22);
    EXPECT_EQ(bytes, expected);
}

TEST(ZipRecords, Zip64SizesAndEndRecordsReadBack) {
    zip::MemberRecord member = hello_member();
    member.zip64 = true;
    member.made_by = zip::MADE_BY_UNIX;
    member.external_attributes = 0600u << 16;
    std::string out;
    zip::append_local_header(out, member);
    // Local header: saturated sizes, then the ZIP64 field with both sizes.
    ASSERT_EQ(out.size(), 30u + 5 + 20);
    EXPECT_EQ(le(out, 4, 2), 45u);
    EXPECT_EQ(le(out, 18, 4), zip::MAX32);
    EXPECT_EQ(le(out, 22, 4), zip::MAX32);
    EXPECT_EQ(le(out, 35, 2), 1u);
    EXPECT_EQ(le(out, 39, 8), 5u);
    EXPECT_EQ(le(out, 47, 8), 5u);
    out += "hello";
    const std::uint64_t directory_offset = out.size();
    zip::append_central_record(out, member);
    const std::uint64_t directory_size = out.size() - directory_offset;
    // 65535 entries or more need the ZIP64 end records; announcing one here
    // would not match the directory, so the count is checked on its own.
    std::string many;
    zip::append_end_records(many, 70000, 0, 0, zip::MADE_BY_UNIX);
    EXPECT_EQ(many.substr(0, 4), "PK\x06\x06");
    EXPECT_EQ(le(many, 24, 8), 70000u);
    EXPECT_EQ(le(many, 56 + 20 + 8, 2), zip::MAX16);
    zip::append_end_records(out, 1, directory_offset, directory_size, zip::MADE_BY_UNIX);

    const std::optional<ZipDirectory> directory = ZipDirectory::read(out);
    ASSERT_TRUE(directory.has_value());
    ASSERT_EQ(directory->size(), 1u);
    const ZipDirectoryEntry& entry = (*directory)[0];
    EXPECT_EQ(entry.name, "a.txt");
    EXPECT_EQ(entry.size, 5u);
    EXPECT_EQ(entry.compressed_size, 5u);
    EXPECT_EQ(entry.crc, 0x3610A686u);
    EXPECT_EQ(entry.external_attributes, 0600u << 16);
    EXPECT_TRUE(entry.utf8_name());
}

TEST(ZipRecords, OffsetsPastFourGibibytesGoInTheZip64Field) {
    zip::MemberRecord member = hello_member();
    member.header_offset = 5ull << 30;
    std::string central;
    zip::append_central_record(central, member);
    // Small sizes stay in place; only the offset moves to the ZIP64 field.
    ASSERT_EQ(central.size(), 46u + 5 + 4 + 8);
    EXPECT_EQ(le(central, 6, 2), 45u);
    EXPECT_EQ(le(central, 20, 4), 5u);
    EXPECT_EQ(le(central, 42, 4), zip::MAX32);
    EXPECT_EQ(le(central, 51, 2), 1u);
    EXPECT_EQ(le(central, 53, 2), 8u);
    EXPECT_EQ(le(central, 55, 8), 5ull << 30);

    std::string end;
    zip::append_end_records(end, 1, 6ull << 30, central.size(), zip::MADE_BY_DOS);
    ASSERT_EQ(end.size(), 56u + 20 + 22);
    EXPECT_EQ(le(end, 48, 8), 6ull << 30);                    // ZIP64 end: directory offset
    EXPECT_EQ(le(end, 56 + 8, 8), (6ull << 30) + central.size());  // locator: the ZIP64 end record
    EXPECT_EQ(le(end, 76 + 16, 4), zip::MAX32);                 // short end: offset saturated
}

}  // namespace
