// The archive writer: what it writes must read back byte for byte through
// libzip (with its consistency checks) and Info-ZIP's unzip, with ZIP64
// extras where asked and stored members where deflate would look like a bomb.

#include "backup_service/zip_writer.h"

#include <zlib.h>

#include <random>

#include "backup_fixture.h"

namespace {

using namespace kestrova_backup_test;
using kestrova::ZipEntryOptions;
using kestrova::ZipWriter;

// Builds text of exactly `bytes` bytes by appending tokens picked by an mt19937 seeded with
// `seed`, then cutting the last token short. The same seed always gives the same text, and the
// eight-token vocabulary makes it compress well.
std::string words(std::size_t bytes, unsigned seed) {
    static const char* WORDS[] = {"the ", "backup ", "profile ", "notes ", "kestrova ", "verified ", "{\"a\": ", "1}, "};
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < bytes) out += WORDS[rng() % 8];
    out.resize(bytes);
    return out;
}

// Fills `bytes` bytes with the low byte of each mt19937 output. The result is data that deflate
// cannot shrink, and like words it is the same for the same seed.
std::string noise(std::size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(bytes, '\0');
    for (char& c : out) c = static_cast<char>(rng());
    return out;
}

// Reads a little-endian 32-bit value from data[at] to data[at + 3], the byte order of ZIP header
// fields, so the caller must keep at + 4 within data. Each byte passes through unsigned char first
// so that a negative char cannot sign-extend into the high bits.
std::uint32_t le32(const std::string& data, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 3])) << 24;
}
// Takes the low word from `at` and the high word from `at + 4`, which is how 64-bit ZIP64 sizes
// are laid out.
std::uint64_t le64(const std::string& data, std::size_t at) {
    return le32(data, at) | static_cast<std::uint64_t>(le32(data, at + 4)) << 32;
}

class ZipWriterTest : public ScratchTest {};

TEST_F(ZipWriterTest, MembersReadBackThroughLibzipAndUnzip) {
    struct Case {
        std::string name;
        std::string data;
        bool zip64;
    };
    const std::vector<Case> cases = {
        {"profile/empty.json", "", true},
        {"profile/small.json", R"({"a": 1})", true},
        {"profile/Recovery/long text.json", words(3 * 1048576 + 12345, 1), true},  // several chunks joined
        {"profile/Assets/noise.bin", noise(2 * 1048576 + 7, 2), true},            // deflate falls back to stored blocks
        {"profile/exact-chunk.txt", words(1048576, 3), true},                    // a full chunk that is the last one
        {"profile/Caf\xC3\xA9 \xE2\x80\x94 notes.md", "# Caf\xC3\xA9", true},     // UTF-8 name
        {"KESTROVA_BACKUP_MANIFEST.json", R"({"files":[]})", false},
    };
    const fs::path path = dir_ / "a.zip";
    {
        // The inner scope ends the writer and closes the file before zip_members and unzip read it
        // back.
        auto file = kestrova::platform::RandomAccessFile::create_exclusive(path);
        ZipWriter zip(file);
        for (const Case& c : cases) {
            ZipEntryOptions options;
            options.zip64 = c.zip64;
            // The result reports the uncompressed size and a CRC-32, which must equal zlib's crc32
            // of the same input bytes.
            const auto result = zip.add_entry(c.name, c.data, options);
            EXPECT_EQ(result.size, c.data.size()) << c.name;
            EXPECT_EQ(result.crc32, ::crc32(0, reinterpret_cast<const Bytef*>(c.data.data()), static_cast<uInt>(c.data.size())))
                << c.name;
        }
        // finish() writes the trailing directory records; without them neither reader below can
        // open the archive.
        zip.finish();
        file.sync();
    }
    // Members are keyed by name, so every name, including the UTF-8 one, must come back byte for
    // byte to be found.
    const auto members = zip_members(path);
    ASSERT_EQ(members.size(), cases.size());
    for (const Case& c : cases) {
        ASSERT_TRUE(members.count(c.name)) << c.name;
        EXPECT_TRUE(members.at(c.name) == c.data) << c.name;
    }
    // Info-ZIP's unzip -tqq quietly tests every member's data and CRC; exit status 0 means it
    // found no error.
    EXPECT_EQ(std::system(("unzip -tqq '" + path.string() + "' >/dev/null 2>&1").c_str()), 0);
}

TEST_F(ZipWriterTest, Zip64ExtrasCarryTheSizesInTheLocalHeader) {
    const fs::path path = dir_ / "z.zip";
    const std::string data = words(5000, 4);
    {
        auto file = kestrova::platform::RandomAccessFile::create_exclusive(path);
        ZipWriter zip(file);
        ZipEntryOptions options;
        options.zip64 = true;
        zip.add_entry("profile/a.json", data, options);
        zip.finish();
    }
    const std::string bytes = slurp(path);
    // 0x04034b50 is the standard local file header signature, found at offset 0 because this entry
    // is the first in the file.
    ASSERT_EQ(le32(bytes, 0), 0x04034b50u);
    EXPECT_EQ(le32(bytes, 18), 0xFFFFFFFFu);  // compressed size in the extra
    EXPECT_EQ(le32(bytes, 22), 0xFFFFFFFFu);  // uncompressed size in the extra
    // This is the length of "profile/a.json". The local header's fixed part is 30 bytes and is
    // followed by the name, so the extra field starts right after the name.
    const std::size_t name_len = 14;
    const std::size_t extra = 30 + name_len;
    // Only the low byte of the ZIP64 header id 0x0001 is checked. After the 4-byte id and length
    // come the 8-byte uncompressed size and then the compressed size.
    ASSERT_EQ(bytes[extra], 0x01);  // ZIP64 extended information
    EXPECT_EQ(le64(bytes, extra + 4), data.size());
    const std::uint64_t compressed = le64(bytes, extra + 12);
    EXPECT_GT(compressed, 0u);
    // words() text compresses, so a compressed size strictly between 0 and 5000 shows the member
    // was deflated, not stored.
    EXPECT_LT(compressed, data.size());
    // Modification time 1980-01-01 00:00:00 and permission bits 0600 without a type.
    EXPECT_EQ(le32(bytes, 10), 0x00210000u);
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // Offset 38 of the central directory header holds the external attributes, whose high 16 bits
    // carry the Unix mode: here 0600 with no file-type bits.
    EXPECT_EQ(le32(bytes, central + 38), 0600u << 16);
}

// The verifier refuses members whose ratio exceeds 250; repetitive profile
// files must therefore be stored, and only those.
TEST_F(ZipWriterTest, MembersThatWouldExceedTheRatioLimitAreStored) {
    struct Case {
        std::string data;
        bool stored;
    };
    // 3 MiB of zeros and 300000 copies of one byte would deflate far past the limit and must be
    // stored. 200000 bytes of words() text stays under it and is deflated.
    const std::vector<Case> cases = {
        {std::string(3 * 1048576 + 5, '\0'), true},
        {std::string(300000, 'a'), true},
        {words(200000, 5), false},
    };
    const fs::path path = dir_ / "r.zip";
    {
        auto file = kestrova::platform::RandomAccessFile::create_exclusive(path);
        ZipWriter zip(file);
        ZipEntryOptions options;
        options.zip64 = true;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto result = zip.add_entry("m" + std::to_string(i), cases[i].data, options);
            EXPECT_EQ(result.stored, cases[i].stored) << i;
            // This must hold for stored and deflated members alike, so the size-to-compressed
            // ratio never exceeds ZIP_STORE_ABOVE_RATIO.
            EXPECT_LE(result.size, result.compressed_size * kestrova::ZIP_STORE_ABOVE_RATIO) << i;
        }
        zip.finish();
    }
    const auto members = zip_members(path);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(members.at("m" + std::to_string(i)) == cases[i].data) << i;
    EXPECT_EQ(std::system(("unzip -tqq '" + path.string() + "' >/dev/null 2>&1").c_str()), 0);
}

// Compresses `in` in a single deflate call into a raw stream; windowBits −15 means no zlib header
// or trailer. deflateBound plus 64 bytes of slack sizes the buffer so that Z_FINISH completes in
// that one call.
std::string raw_deflate(const std::string& in, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Inflates a raw stream in 64 KiB blocks and appends the bytes each block produced. It expects the
// stream to end with its final block and no input to remain after it.
std::string raw_inflate(const std::string& in) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out;
    std::string block(65536, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(block.data());
        z.avail_out = static_cast<uInt>(block.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(block.data(), block.size() - z.avail_out);
        // Input used up and output room left while inflate still returns Z_OK means the stream is
        // truncated. Stopping here keeps rc at Z_OK, so the check below fails instead of the loop
        // running forever.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the final block";
    inflateEnd(&z);
    return out;
}

// Streams of every block type (stored, fixed, dynamic), made joinable and
// concatenated, inflate to the concatenated input.
TEST(DeflateJoin, JoinedStreamsOfEveryBlockTypeInflateToTheWhole) {
    struct Piece {
        std::string data;
        int level;
        int strategy;
    };
    // Level 0 yields stored blocks, Z_FIXED yields fixed Huffman codes, and level 9 on 400000
    // bytes yields several dynamic blocks. The empty piece and the noise piece cover a zero-length
    // stream and incompressible input.
    const std::vector<Piece> pieces = {
        {words(70000, 6), 0, Z_DEFAULT_STRATEGY},  // stored blocks
        {words(5000, 7), 9, Z_FIXED},              // fixed codes
        {words(400000, 8), 9, Z_DEFAULT_STRATEGY}, // dynamic codes, several blocks
        {"", 9, Z_DEFAULT_STRATEGY},               // an empty stream
        {noise(3000, 9), 9, Z_DEFAULT_STRATEGY},
    };
    std::string joined, expected;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string stream = raw_deflate(pieces[i].data, pieces[i].level, pieces[i].strategy);
        // Every piece except the last goes through make_deflate_stream_joinable. The last stays as
        // deflate made it, and its final block ends the joined stream.
        if (i + 1 < pieces.size()) kestrova::detail::make_deflate_stream_joinable(stream);
        joined += stream;
        expected += pieces[i].data;
    }
    EXPECT_TRUE(raw_inflate(joined) == expected);
}

TEST(DeflateJoin, MalformedStreamsAreRefused) {
    const std::string valid = raw_deflate(words(1000, 10), 9, Z_DEFAULT_STRATEGY);
    // An empty string, a single byte, and the first half of a valid stream must each throw
    // std::runtime_error.
    for (std::string bad : {std::string(), std::string("\x07", 1), valid.substr(0, valid.size() / 2)}) {
        EXPECT_THROW(kestrova::detail::make_deflate_stream_joinable(bad), std::runtime_error) << bad.size();
    }
}

}  // namespace
