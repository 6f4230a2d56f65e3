// Backup archives against hostile input: every rule broken once, and the
// archives that must pass.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <sqlite3.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "backup_integrity/backup_integrity.h"
#include "backup_integrity/content.h"
#include "backup_integrity/zip_access.h"
#include "data_boundary/sha256.h"
#include "platform/path_identity.h"
#include "platform/platform.h"
#include "support/zip_builder.h"
#include "support/error_of.h"

namespace {

using namespace kestrova;
using kestrova::test::build_zip;
using kestrova::test::RawEntry;
using kestrova::test::read_bytes;
using kestrova::test::write_bytes;
namespace fs = std::filesystem;

// Returns the message of the BackupIntegrityError the action throws, as gathered by
// test::error_of. The tests expect an empty string where the action passes.
std::string refusal(const std::function<void()>& action) { return test::error_of<BackupIntegrityError>(action); }

// A folder of the build tree (not a tmpfs), removed afterwards.
class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is made under the current directory, and the test's own TMPDIR below points
        // inside it, so leftovers of one test never mix with another's.
        dir_ = platform::create_private_temp_dir(fs::current_path(), "backup-integrity-test-");
        // Member copies go to a temporary folder of this test alone, so that
        // what is left behind there is this code's doing.
        saved_tmpdir_ = platform::env("TMPDIR");
        fs::create_directory(dir_ / "tmp");
        ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    }
    void TearDown() override {
        // The previous TMPDIR is put back, or the variable is removed if there was none, so tests
        // that run later see the original environment.
        if (saved_tmpdir_) {
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        fs::remove_all(dir_);
    }
    // Checked after verifications to prove that every temporary member copy was removed, including
    // after a refusal.
    bool temp_folder_empty() const { return fs::is_empty(dir_ / "tmp"); }

    // Writes the ZIP built from raw entries. Reusing a name overwrites the earlier archive, as the
    // refusal loop does with "case.zip" for every case.
    fs::path write_archive(const std::vector<RawEntry>& entries, const std::string& name = "backup.kbackup") {
        const fs::path path = dir_ / name;
        write_bytes(path, build_zip(entries));
        return path;
    }

    fs::path dir_;
    std::optional<std::string> saved_tmpdir_;
};

std::string image_bytes(const char* format) {
    // The 4 x 3 red picture is encoded by Qt's writer for the given format. If that writer is
    // missing, save fails the EXPECT and the returned bytes are empty.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

std::string png_bytes() { return image_bytes("PNG"); }

// A PNG whose first IDAT payload is replaced by `data` (its length kept) and
// whose chunk CRC is made right again unless `fix_crc` is false.
std::string png_with_idat(const std::function<void(std::string&)>& change, bool fix_crc = true) {
    std::string png = png_bytes();
    // Per the PNG layout, the 4 bytes before a chunk type hold the chunk's big-endian data length;
    // for example bytes 00 00 00 1A give 26.
    const std::size_t type = png.find("IDAT");
    const auto length = static_cast<std::size_t>((static_cast<unsigned char>(png[type - 4]) << 24) |
                                                 (static_cast<unsigned char>(png[type - 3]) << 16) |
                                                 (static_cast<unsigned char>(png[type - 2]) << 8) |
                                                 static_cast<unsigned char>(png[type - 1]));
    std::string data = png.substr(type + 4, length);
    // The change must keep the data's size, because the replacement reuses the original length and
    // the CRC position depends on it.
    change(data);
    png.replace(type + 4, length, data);
    if (fix_crc) {
        // A PNG chunk CRC covers the 4 type bytes plus the data, hence 4 + length. It is stored
        // big-endian right after the data.
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + type), static_cast<uInt>(4 + length));
        for (int i = 0; i < 4; ++i) png[type + 4 + length + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    }
    return png;
}

// A PNG of 4 x 3 pixels whose header claims `width` x `height` (CRC kept right).
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    std::string png = png_bytes();
    for (int i = 0; i < 4; ++i) {
        // In a PNG, 8 signature bytes are followed by the IHDR length and type, so the width
        // starts at offset 16 and the height at offset 20, both big-endian.
        png[16 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = static_cast<char>((height >> (24 - 8 * i)) & 0xFF);
    }
    // The IHDR CRC covers its type at offset 12 plus its 13 data bytes, 17 bytes in all, and is
    // stored at offset 29.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

// Qt reads GIF but does not write it.
constexpr char GIF_1X1[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00"
    "\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;";

// The length is given explicitly, without the terminating NUL, because the bytes contain zeros
// that a C-string constructor would stop at.
std::string gif_bytes() { return std::string(GIF_1X1, sizeof GIF_1X1 - 1); }

// `bytes` with `part` put in `at` bytes before its end.
std::string inserted_from_end(std::string bytes, std::size_t at, const std::string& part) {
    // For example, at = 2 inserts the part before the last two bytes, which for a JPEG is just
    // ahead of its end marker; at = 1 puts it before a GIF's final trailer byte.
    bytes.insert(bytes.size() - at, part);
    return bytes;
}

// `bytes` with the little-endian 32-bit field at `offset` set to `value`.
std::string with_le32(std::string bytes, std::size_t offset, std::uint32_t value) {
    // The lowest byte is stored first; for example 0x10000 at offset 10 writes 00 00 01 00, which
    // in a BMP is the field giving where pixel data starts.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Makes a real database at the scratch path: an indexed table with `rows` rows, each text being
// "row i" followed by 40 x's, inserted in one transaction. The file is read back and removed so
// the same scratch path can be used again; 400 rows span more than two pages.
std::string sqlite_bytes(const fs::path& scratch, int rows = 3) {
    sqlite3* db = nullptr;
    sqlite3_open(scratch.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT); CREATE INDEX tb ON t(b);", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < rows; ++i) {
        const std::string sql = "INSERT INTO t(b) VALUES ('row " + std::to_string(i) + std::string(40, 'x') + "')";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::string bytes = read_bytes(scratch);
    fs::remove(scratch);
    return bytes;
}

// A database of `rows` rows whose index is on `expression`, which must equal
// "a + 0": the index is made on that and its definition swapped afterwards,
// so that making the file does not cost what checking it may.
std::string expression_index_bytes(const fs::path& scratch, int rows, const std::string& expression) {
    sqlite3* db = nullptr;
    sqlite3_open(scratch.c_str(), &db);
    // The recursive CTE inserts 1..rows, and the index is built on a + 0. Turning on
    // writable_schema lets the stored index definition be rewritten afterwards without rebuilding
    // the index. An expression that still evaluates to a + 0, such as "a + 0 * length(...)", keeps
    // the stored entries matching, so its cost is paid only when the checker re-evaluates it.
    const std::string sql = "CREATE TABLE t(a INTEGER);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(rows) +
                            ") INSERT INTO t SELECT i FROM n;"
                            "CREATE INDEX e ON t(a + 0);"
                            "PRAGMA writable_schema = ON;"
                            "UPDATE sqlite_schema SET sql = 'CREATE INDEX e ON t(" + expression + ")' WHERE name = 'e';";
    // A failure here would mean the rewrite did not happen, and the test using these bytes would
    // check the wrong index.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::string bytes = read_bytes(scratch);
    fs::remove(scratch);
    return bytes;
}

// Bytes that deflate cannot shrink (so no compression-ratio limit is met).
std::string incompressible(std::size_t size) {
    // A xorshift generator fills each byte with the low byte of its state. The output is the same
    // on every run, so archives and counts are reproducible.
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

// A ZIP made by libzip (real deflate) from name -> data.
std::string libzip_archive(const std::vector<std::pair<std::string, std::string>>& files) {
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, nullptr);
    // zip_source_keep adds a reference so the buffer source survives zip_close, which releases the
    // archive's own hold on it; the final bytes are read from it afterwards.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    for (const auto& [name, data] : files) {
        // With freep 0, libzip reads the caller's data without taking ownership, so `files` must
        // stay alive until zip_close, which it does.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // Level 9 deflate gives real compressed entries, unlike the stored entries that build_zip
        // writes.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    zip_close(archive);
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

// Stored entries for each file plus a manifest that lists them truthfully.
std::vector<RawEntry> with_manifest(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<RawEntry> entries;
    std::vector<ManifestRow> rows;
    for (const auto& [name, data] : files) {
        entries.push_back({name, data});
        // Directory entries ending in "/" get no row. Each row names the normalized member path,
        // so "profile//notes.json" is listed as "profile/notes.json", with its size and SHA-256.
        if (!name.ends_with("/")) rows.push_back({safe_member(name), data.size(), sha256_hex(data)});
    }
    // Rows are sorted before being written, and the manifest is appended as the last entry, after
    // the files it lists.
    sort_manifest_rows(rows);
    entries.push_back({std::string(MANIFEST_NAME), manifest_text(rows)});
    return entries;
}

std::vector<RawEntry> with_manifest_text(std::vector<std::pair<std::string, std::string>> files,
                                         const std::string& manifest) {
    // Writes whatever manifest text it is given, true or not, so mismatch and malformed-manifest
    // cases can be built.
    std::vector<RawEntry> entries;
    for (auto& [name, data] : files) entries.push_back({name, data});
    entries.push_back({std::string(MANIFEST_NAME), manifest});
    return entries;
}

std::string manifest_row(const std::string& path, std::uint64_t size, const std::string& digest) {
    // Values are pasted in without JSON escaping, so paths given here must not contain quotes or
    // backslashes.
    return R"({"path":")" + path + R"(","size":)" + std::to_string(size) + R"(,"sha256":")" + digest + R"("})";
}

std::string manifest_of_rows(const std::string& rows) {
    return R"({"schema":1,"product":"kestrova-suite","files":[)" + rows + "]}";
}

TEST(SafeMember, NormalizesAndRefusesUnsafeNames) {
    struct Case {
        std::string name;
        // Most cases start "!" and hold the exact refusal text.
        std::string expected;  // the normalized name, or "!" + the refusal
    };
    // Normalization collapses "//", drops "./" and a trailing "/", and turns backslashes into "/".
    // Names that merely start like a device, such as "console" or "COM0", pass, while "con",
    // "Com1" and "lpt9" are refused. 769 characters is one over the limit. Backslashes in the
    // refusal message appear escaped.
    const std::vector<Case> cases = {
        {"profile//notes.json", "profile/notes.json"},
        {"profile/./a/b.json/", "profile/a/b.json"},
        {"profile\\Recovery\\x.json", "profile/Recovery/x.json"},
        {"profile/console.txt", "profile/console.txt"},
        {"profile/COM0.json", "profile/COM0.json"},
        {"profile/caf\xC3\xA9.json", "profile/caf\xC3\xA9.json"},
        {"profile/../settings.json", "!unsafe backup member path: 'profile/../settings.json'"},
        {"", "!unsafe backup member path: ''"},
        {"./", "!unsafe backup member path: './'"},
        {std::string(769, 'a'), "!unsafe backup member path: '" + std::string(769, 'a') + "'"},
        {"/profile/a.json", "!absolute/device-qualified backup member: '/profile/a.json'"},
        {"\\\\server\\share", "!absolute/device-qualified backup member: '\\\\\\\\server\\\\share'"},
        {"C:profile.json", "!absolute/device-qualified backup member: 'C:profile.json'"},
        {"profile/con.json", "!backup member contains a reserved Windows device name"},
        {"profile/Com1.json", "!backup member contains a reserved Windows device name"},
        {"profile/lpt9", "!backup member contains a reserved Windows device name"},
        {"profile/a.", "!backup member contains a Windows-ambiguous trailing character"},
        {"profile/a /b", "!backup member contains a Windows-ambiguous trailing character"},
        {"profile/a\x01" "b", "!backup member contains control characters"},
        {"profile/a\x7F", "!backup member contains control characters"},
        {"profile/a:b", "!backup member contains a drive/stream separator"},
        {"profile/\xFF.json", "!backup member path is not text"},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            got = safe_member(c.name);
        } catch (const BackupIntegrityError& e) {
            got = std::string("!") + e.what();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // 768 characters (not bytes) are allowed.
    std::string long_name = "profile/";
    while (long_name.size() < 8 + 760 * 2) long_name += "\xC3\xA9";
    EXPECT_EQ(safe_member(long_name), long_name);
}

TEST(SafeMember, FoldsCaseFully) {
    EXPECT_EQ(backup_fold_key("profile/Notes.json"), backup_fold_key("profile/notes.json"));
    // Full case folding turns ß into "ss", so "straße" and "STRASSE" share a key and would collide
    // in one archive.
    EXPECT_EQ(backup_fold_key("profile/stra\xC3\x9F" "e.json"), backup_fold_key("profile/STRASSE.json"));
    EXPECT_NE(backup_fold_key("profile/a.json"), backup_fold_key("profile/b.json"));
}

TEST(EntryChecks, SizesRatiosAndModes) {
    using backup_detail::ZipEntryInfo;
    struct Case {
        std::optional<std::uint32_t> mode;
        std::int64_t size;
        std::int64_t compressed;
        std::string expected;
    };
    // The ratio limit is 250: 500/2 = 250 passes and 501/2 = 250.5 fails. A compressed size of 0
    // is refused unless the size is 0 too. 67108864 bytes is the largest member allowed, and
    // 67108865 or a negative size is refused. The regular-file and directory modes pass, as does
    // an absent mode type; the symlink, character-device and FIFO mode types are refused.
    const std::vector<Case> cases = {
        {std::nullopt, 250, 1, ""},
        {std::nullopt, 500, 2, ""},
        {std::nullopt, 501, 2, "archive member exceeds compression-ratio limit: m"},  // 250.5
        {std::nullopt, 1000, 3, "archive member exceeds compression-ratio limit: m"},
        {std::nullopt, 251, 0, "invalid compression metadata: m"},
        {std::nullopt, 10, 0, "invalid compression metadata: m"},
        {std::nullopt, 0, 0, ""},
        {std::nullopt, 67108864, 300000, ""},
        {std::nullopt, 67108865, 67108865, "oversized archive member: m"},
        {std::nullopt, -1, 10, "oversized archive member: m"},
        {0100644, 10, 10, ""},
        {0040755, 0, 0, ""},
        {0, 10, 10, ""},
        {0120777, 10, 10, "linked/special archive member is forbidden: m"},
        {0020644, 10, 10, "linked/special archive member is forbidden: m"},
        {0010644, 10, 10, "linked/special archive member is forbidden: m"},
    };
    for (const Case& c : cases) {
        const ZipEntryInfo entry{"m", c.mode, c.size, c.compressed};
        // Sizes are added to the failure output because several rows share the same expected
        // message.
        EXPECT_EQ(refusal([&] { backup_detail::check_zip_entry(entry); }), c.expected)
            << c.size << "/" << c.compressed;
    }
}

TEST_F(BackupTest, ValidArchivePassesWithCounts) {
    const std::string settings = R"({"theme":"light"})";
    const std::string notes = "  {\"notes\":[]}";
    const std::string png = png_bytes();
    const std::string db = sqlite_bytes(dir_ / "scratch.db");
    const std::string nested = libzip_archive({{"document.json", "{\"format_version\":1}"}});
    // Twelve entries, of which the "profile/" directory is not a file, hence 11 files. The unusual
    // names and leading spaces are normalized or accepted as they stand.
    const fs::path path = write_archive(with_manifest({
        {"profile/", ""},
        {"profile/settings.json", settings},
        {"profile//notes.json", notes},
        {"profile/Assets/logo.png", png},
        {"profile/Assets/photo.JPG", image_bytes("JPG")},
        {"profile/Assets/anim.gif", std::string(GIF_1X1, sizeof GIF_1X1 - 1)},
        {"profile/Assets/pic.webp", image_bytes("WEBP")},
        {"profile/Assets/icon.bmp", image_bytes("BMP")},
        {"profile/cache.sqlite", db},
        {"profile/Recovery/a.kdoc", "{\"format_version\":1}"},
        {"profile/zipped.kdeck", nested},
        {"profile/empty.txt", ""},
    }));
    // The second argument true demands a manifest, as the legacy test below shows by refusing the
    // same archive without one.
    const BackupVerification result = verify_backup_artifact(path, true);
    EXPECT_FALSE(result.legacy);
    EXPECT_EQ(result.files, 11u);
    // 20 is the length of the .kdoc text {"format_version":1}. The sum leaves out several pictures
    // and the manifest, so the total must be strictly greater.
    const std::uint64_t payload = settings.size() + notes.size() + png.size() + db.size() + 20 + nested.size();
    EXPECT_GT(result.bytes, payload);  // the manifest counts too
    // Verification leaves no temporary copies behind.
    EXPECT_TRUE(temp_folder_empty());
}

TEST_F(BackupTest, LegacyArchiveWithoutManifest) {
    // Without a manifest, a non-strict check reports a legacy archive. Its 1 file and 2 bytes are
    // the size of "{}".
    const fs::path path = write_archive({{"profile/settings.json", "{}"}});
    const BackupVerification result = verify_backup_artifact(path);
    EXPECT_TRUE(result.legacy);
    EXPECT_EQ(result.files, 1u);
    EXPECT_EQ(result.bytes, 2u);
    EXPECT_EQ(refusal([&] { verify_backup_artifact(path, true); }), "strict backup manifest is missing");
}

TEST_F(BackupTest, HostileArchivesAreRefused) {
    const std::string ok_json = "{}";
    const std::string digest = sha256_hex(ok_json);
    struct Case {
        std::string label;
        std::vector<RawEntry> entries;
        std::string expected;  // exact message, or a prefix ending in "*"
    };
    // One mebibyte of zeros, which deflate shrinks far past the ratio limit inside a nested
    // container.
    const std::string zeros(1 << 20, '\0');
    // Cases are checked without strict mode, yet a manifest that is present is still enforced.
    // Collisions are reported with the later member's name. Mismatch lists come sorted, for
    // example b.txt before y.txt. Over-one-block cases take the temporary-copy path. Each refusal
    // must still leave the temporary folder empty.
    std::vector<Case> cases = {
        {"traversal", {{"profile/../settings.json", ok_json}}, "unsafe backup member path: 'profile/../settings.json'"},
        {"absolute", {{"/profile/a.json", ok_json}}, "absolute/device-qualified backup member: '/profile/a.json'"},
        {"drive", {{"C:profile.json", ok_json}}, "absolute/device-qualified backup member: 'C:profile.json'"},
        {"device", {{"profile/con.json", ok_json}}, "backup member contains a reserved Windows device name"},
        {"trailing dot", {{"profile/a.", ok_json}}, "backup member contains a Windows-ambiguous trailing character"},
        {"stream", {{"profile/a:b", ok_json}}, "backup member contains a drive/stream separator"},
        {"NUL in name", {{std::string("profile/a.json\0.png", 19), ok_json}},
         "unsafe backup member path: 'profile/a.json\\x00.png'"},
        {"directory name differs from the reader's",
         {{.name = "profile/a.json",
           .data = ok_json,
           .extra = testing_zip::unicode_path_field("profile/a.json", "profile/b.json")}},
         "backup ZIP validation failed: ZipError"},
        {"case collision",
         {{"profile/Notes.json", ok_json}, {"profile/notes.json", ok_json}},
         "duplicate/case-colliding backup member: profile/notes.json"},
        {"folding collision",
         {{"profile/stra\xC3\x9F" "e.json", ok_json}, {"profile/STRASSE.json", ok_json}},
         "duplicate/case-colliding backup member: profile/STRASSE.json"},
        {"normalized collision",
         {{"profile/a.json", ok_json}, {"profile//a.json", ok_json}},
         "duplicate/case-colliding backup member: profile//a.json"},
        {"symlink", {{.name = "profile/link", .data = "x", .external = 0120777u << 16}},
         "linked/special archive member is forbidden: profile/link"},
        {"oversized", {{.name = "profile/big.bin", .data = std::string(300000, 'x'), .size = 67108865u}},
         "oversized archive member: profile/big.bin"},
        {"zero compressed", {{.name = "profile/a.bin", .data = "", .size = 10u, .compressed = 0u}},
         "invalid compression metadata: profile/a.bin"},
        {"ratio", {{.name = "profile/a.bin", .data = "abc", .size = 1000u}},
         "archive member exceeds compression-ratio limit: profile/a.bin"},
        {"longer than declared", {{.name = "profile/a.txt", .data = "0123456789", .size = 5u}},
         "archive member expanded beyond declared/safe size: profile/a.txt"},
        {"shorter than declared", {{.name = "profile/a.txt", .data = "01234", .size = 10u}},
         "archive member size mismatch: profile/a.txt"},
        {"bad crc", {{.name = "profile/a.txt", .data = "hello", .crc = 1234u}},
         "could not safely read archive member profile/a.txt: ZipError"},
        {"bom json", with_manifest({{"profile/a.json", "\xEF\xBB\xBF{}"}}), "unrecognized native/JSON payload: profile/a.json"},
        {"blank json", with_manifest({{"profile/a.json", "    {}"}}), "unrecognized native/JSON payload: profile/a.json"},
        {"text kdoc", with_manifest({{"profile/a.kdoc", "hello"}}), "unrecognized native/JSON payload: profile/a.kdoc"},
        {"duplicate key", with_manifest({{"profile/a.json", R"({"a":1,"a":2})"}}),
         "invalid JSON payload in profile/a.json: Duplicate JSON key: *"},
        {"broken json", with_manifest({{"profile/a.json", "{\"a\":"}}), "invalid JSON payload in profile/a.json: Invalid JSON data*"},
        {"bad utf8 json", with_manifest({{"profile/a.json", "[\"\xFF\"]"}}),
         "invalid JSON payload in profile/a.json: JSON data is not valid UTF-8."},
        {"zip kdoc without json", with_manifest({{"profile/a.kdoc", libzip_archive({{"a.txt", "x"}})}}),
         "nested native document has no structured payload: profile/a.kdoc"},
        {"zip kdoc with bad json", with_manifest({{"profile/a.kdraw", libzip_archive({{"d.json", "{"}})}}),
         "invalid JSON payload in profile/a.kdraw:d.json: *"},
        {"zip kdoc collision", with_manifest({{"profile/a.ksheet", libzip_archive({{"A.json", "{}"}, {"a.json", "{}"}})}}),
         "duplicate/case-colliding nested member: profile/a.ksheet:a.json"},
        {"zip kdoc unsafe member", with_manifest({{"profile/a.ksheet", libzip_archive({{"../a.json", "{}"}})}}),
         "unsafe backup member path: '../a.json'"},
        {"zip kdoc bomb", with_manifest({{"profile/a.kdoc", libzip_archive({{"a.json", zeros}})}}),
         "archive member exceeds compression-ratio limit: a.json"},
        {"garbage sqlite", with_manifest({{"profile/a.db", "this is not a database at all, not even close........"}}),
         "invalid SQLite database in profile/a.db: DatabaseError"},
        {"garbage png", with_manifest({{"profile/a.png", "not a picture"}}),
         "invalid image asset profile/a.png: UnidentifiedImageError"},
        {"truncated png", with_manifest({{"profile/a.png", png_bytes().substr(0, 40)}}), "invalid image asset profile/a.png: *"},
        {"empty png", with_manifest({{"profile/a.png", ""}}), "invalid image asset profile/a.png: *"},
        {"png chunk crc wrong", with_manifest({{"profile/a.png", png_with_idat([](std::string& d) { d[0] ^= 1; }, false)}}),
         "invalid image asset profile/a.png: ImageDecodeError"},
        {"png without end", with_manifest({{"profile/a.png", png_bytes().substr(0, png_bytes().size() - 12)}}),
         "invalid image asset profile/a.png: ImageDecodeError"},
        {"png over the pixel limit", with_manifest({{"profile/a.png", png_claiming(20000, 20000)}}),
         "invalid image asset profile/a.png: ImageDecodeError"},
        {"json over one block, broken", with_manifest({{"profile/big.json", "[\"" + std::string(BACKUP_COPY_BLOCK, 'x') + "\""}}),
         "invalid JSON payload in profile/big.json: Invalid JSON data*"},
        {"picture over one block, garbage", with_manifest({{"profile/big.png", "not a picture" + std::string(BACKUP_COPY_BLOCK, 'x')}}),
         "invalid image asset profile/big.png: UnidentifiedImageError"},
        {"kdoc over one block, bad json",
         with_manifest({{"profile/big.kdoc", libzip_archive({{"d.json", "{"}, {"a.bin", incompressible(BACKUP_COPY_BLOCK)}})}}),
         "invalid JSON payload in profile/big.kdoc:d.json: *"},
        {"jpeg cut in its scan", with_manifest({{"profile/a.jpg", image_bytes("JPG").substr(0, image_bytes("JPG").size() - 8)}}),
         "invalid image asset profile/a.jpg: ImageDecodeError"},
        {"jpeg segment past its end",
         with_manifest({{"profile/a.jpg", inserted_from_end(image_bytes("JPG"), 2, "\xFF\xFE\x7F\xFF" "ab")}}),
         "invalid image asset profile/a.jpg: ImageDecodeError"},
        {"jpeg segment shorter than its length field",
         with_manifest({{"profile/a.jpg", inserted_from_end(image_bytes("JPG"), 2, std::string("\xFF\xFE\x00\x01", 4))}}),
         "invalid image asset profile/a.jpg: ImageDecodeError"},
        {"gif cut inside its image data",
         with_manifest({{"profile/a.gif", gif_bytes().substr(0, gif_bytes().size() - 3)}}),
         "invalid image asset profile/a.gif: ImageDecodeError"},
        {"gif sub-block past its end",
         with_manifest({{"profile/a.gif", inserted_from_end(gif_bytes(), 1, std::string("!\xFE\x40" "ab\x00", 6))}}),
         "invalid image asset profile/a.gif: ImageDecodeError"},
        {"gif unknown block", with_manifest({{"profile/a.gif", inserted_from_end(gif_bytes(), 1, "X")}}),
         "invalid image asset profile/a.gif: ImageDecodeError"},
        {"bmp pixels cut short", with_manifest({{"profile/a.bmp", image_bytes("BMP").substr(0, image_bytes("BMP").size() - 4)}}),
         "invalid image asset profile/a.bmp: ImageDecodeError"},
        {"bmp pixel offset past its end", with_manifest({{"profile/a.bmp", with_le32(image_bytes("BMP"), 10, 0x10000)}}),
         "invalid image asset profile/a.bmp: ImageDecodeError"},
        {"webp cut short of its RIFF size",
         with_manifest({{"profile/a.webp", image_bytes("WEBP").substr(0, image_bytes("WEBP").size() - 4)}}),
         "invalid image asset profile/a.webp: ImageDecodeError"},
        {"webp chunk past the RIFF end",
         with_manifest({{"profile/a.webp", with_le32(image_bytes("WEBP"), 16, 0x7FFF)}}),
         "invalid image asset profile/a.webp: ImageDecodeError"},
        {"missing file", with_manifest_text({}, manifest_of_rows(manifest_row("profile/x.json", 2, digest))),
         "backup manifest identity mismatch; missing=['profile/x.json'], extra=[], changed=[]"},
        {"extra file", with_manifest_text({{"profile/y.txt", "y"}, {"profile/b.txt", "b"}}, manifest_of_rows("")),
         "backup manifest identity mismatch; missing=[], extra=['profile/b.txt', 'profile/y.txt'], changed=[]"},
        {"changed file",
         with_manifest_text({{"profile/x.json", "[]"}}, manifest_of_rows(manifest_row("profile/x.json", 2, digest))),
         "backup manifest identity mismatch; missing=[], extra=[], changed=['profile/x.json']"},
        {"changed size",
         with_manifest_text({{"profile/x.json", ok_json}}, manifest_of_rows(manifest_row("profile/x.json", 3, digest))),
         "backup manifest identity mismatch; missing=[], extra=[], changed=['profile/x.json']"},
        {"schema", with_manifest_text({}, R"({"schema":2,"product":"kestrova-suite","files":[]})"),
         "backup manifest schema/product mismatch"},
        {"schema true", with_manifest_text({}, R"({"schema":true,"product":"kestrova-suite","files":[]})"),
         "backup manifest schema/product mismatch"},
        {"product", with_manifest_text({}, R"({"schema":1,"product":"other","files":[]})"),
         "backup manifest schema/product mismatch"},
        {"manifest array", with_manifest_text({}, "[]"), "backup manifest schema/product mismatch"},
        {"files object", with_manifest_text({}, R"({"schema":1,"product":"kestrova-suite","files":{}})"),
         "backup manifest file list is invalid"},
        {"manifest not json", with_manifest_text({}, "{schema"),
         "invalid JSON payload in KESTROVA_BACKUP_MANIFEST.json: *"},
        {"extra row key",
         with_manifest_text({{"profile/x.json", ok_json}},
                            manifest_of_rows(R"({"path":"profile/x.json","size":2,"sha256":")" + digest + R"(","mtime":1})")),
         "malformed backup manifest row"},
        {"row not object", with_manifest_text({}, manifest_of_rows("1")), "malformed backup manifest row"},
        {"row path missing", with_manifest_text({}, manifest_of_rows(R"({"size":2,"sha256":")" + digest + "\"}")),
         "unsafe backup member path: ''"},
        {"row path unsafe", with_manifest_text({}, manifest_of_rows(manifest_row("profile/../x", 2, digest))),
         "unsafe backup member path: 'profile/../x'"},
        {"row duplicate",
         with_manifest_text({}, manifest_of_rows(manifest_row("profile/X.json", 2, digest) + "," +
                                                 manifest_row("profile/x.json", 2, digest))),
         "duplicate/case-colliding manifest path: profile/x.json"},
        {"row float size",
         with_manifest_text({}, manifest_of_rows(R"({"path":"profile/x.json","size":2.0,"sha256":")" + digest + "\"}")),
         "invalid manifest size: profile/x.json"},
        {"row text size",
         with_manifest_text({}, manifest_of_rows(R"({"path":"profile/x.json","size":"2","sha256":")" + digest + "\"}")),
         "invalid manifest size: profile/x.json"},
        {"row missing size", with_manifest_text({}, manifest_of_rows(R"({"path":"profile/x.json","sha256":")" + digest + "\"}")),
         "invalid manifest identity: profile/x.json"},
        {"row huge size", with_manifest_text({}, manifest_of_rows(manifest_row("profile/x.json", 67108865, digest))),
         "invalid manifest identity: profile/x.json"},
        {"row short digest", with_manifest_text({}, manifest_of_rows(manifest_row("profile/x.json", 2, "ABC"))),
         "invalid manifest identity: profile/x.json"},
        {"row non-hex digest",
         with_manifest_text({}, manifest_of_rows(manifest_row("profile/x.json", 2, std::string(63, 'A') + "G"))),
         "invalid manifest identity: profile/x.json"},
    };
    // Every case reuses "case.zip", so each one replaces the previous archive.
    for (const Case& c : cases) {
        const fs::path path = write_archive(c.entries, "case.zip");
        const std::string got = refusal([&] { verify_backup_artifact(path); });
        // A trailing "*" marks a prefix match for messages whose ending comes from a parser.
        if (c.expected.ends_with("*")) {
            EXPECT_TRUE(got.starts_with(c.expected.substr(0, c.expected.size() - 1))) << c.label << ": " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.label;
        }
        EXPECT_TRUE(temp_folder_empty()) << c.label;
    }
}

TEST_F(BackupTest, NestedMembersAreCheckedWithoutTemporaryFiles) {
    // Many members inside one native container too large to be held in
    // memory: only the outer member gets a temporary copy, however many it
    // holds; its JSON is still checked.
    std::vector<std::pair<std::string, std::string>> members;
    // 200 small JSON members plus one incompressible member larger than a copy block make the
    // container too big to be checked in memory.
    for (int i = 0; i < 200; ++i) members.emplace_back("part" + std::to_string(i) + ".json", "{\"n\":" + std::to_string(i) + "}");
    members.emplace_back("media/a.bin", incompressible(BACKUP_COPY_BLOCK + 1000));
    const fs::path good = write_archive(with_manifest({{"profile/many.kdoc", libzip_archive(members)}}));
    // The counter is read before and after, so copies made by earlier tests do not count.
    const std::uint64_t before = backup_detail::member_temp_copies();
    EXPECT_EQ(verify_backup_artifact(good, true).files, 1u);
    // The outer member alone (the manifest is small).
    EXPECT_EQ(backup_detail::member_temp_copies() - before, 1u);
    // A broken JSON member is appended last, so every member before it must have been read from
    // the same single copy before the refusal.
    members.emplace_back("last.json", "[1,]");
    const fs::path bad = write_archive(with_manifest({{"profile/many.kdoc", libzip_archive(members)}}), "bad.kbackup");
    // rfind with position 0 tests for a prefix; the message names the outer member and the inner
    // one, separated by ":".
    EXPECT_EQ(refusal([&] { verify_backup_artifact(bad, true); }).rfind("invalid JSON payload in profile/many.kdoc:last.json: ", 0), 0u);
    EXPECT_TRUE(temp_folder_empty());
}

TEST_F(BackupTest, OnlyLargeMembersAndDatabasesGetTemporaryFiles) {
    // Members of at most one copy block are checked in memory; a larger one
    // and a database (which the engine opens from a path) get a file each.
    const std::string block_json = "[\"" + std::string(BACKUP_COPY_BLOCK - 4, 'x') + "\"]";
    ASSERT_EQ(block_json.size(), BACKUP_COPY_BLOCK);
    const std::string larger_json = "[\"" + std::string(BACKUP_COPY_BLOCK - 3, 'x') + "\"]";
    const fs::path path = write_archive(with_manifest({
        {"profile/settings.json", "{}"},
        {"profile/block.json", block_json},
        {"profile/larger.json", larger_json},
        {"profile/Assets/a.png", png_bytes()},
        {"profile/Assets/a.jpg", image_bytes("JPG")},
        {"profile/zipped.kdoc", libzip_archive({{"document.json", "{}"}})},
        {"profile/cache.db", sqlite_bytes(dir_ / "scratch.db")},
    }));
    // The plain verification runs first, counting 2 copies: larger.json and the database.
    // ensure_zip_manifest then counts 4, the same two members read once to build the manifest and
    // once again to verify the rewritten archive.
    for (const bool add_manifest : {false, true}) {
        const std::uint64_t before = backup_detail::member_temp_copies();
        if (add_manifest) {
            EXPECT_EQ(ensure_zip_manifest(path).files, 7u);
            // Building the manifest, then verifying the new archive.
            EXPECT_EQ(backup_detail::member_temp_copies() - before, 4u);
        } else {
            EXPECT_EQ(verify_backup_artifact(path, true).files, 7u);
            EXPECT_EQ(backup_detail::member_temp_copies() - before, 2u);
        }
    }
    EXPECT_TRUE(temp_folder_empty());
}

TEST_F(BackupTest, PictureStructureIsCheckedWithoutDecodingPixels) {
    // Sound chunks around pixel data that would not decode: the check reads
    // the structure only, so the picture passes (a decode would refuse it).
    const std::string undecodable = png_with_idat([](std::string& d) { std::fill(d.begin(), d.end(), '\xFF'); });
    // Qt's decoder fails on it, which shows that the verifier's acceptance below comes from a
    // check of structure alone.
    EXPECT_TRUE(QImage::fromData(QByteArray::fromStdString(undecodable)).isNull());
    const fs::path path = write_archive(with_manifest({{"profile/a.png", undecodable}}));
    EXPECT_EQ(verify_backup_artifact(path, true).files, 1u);
}

TEST_F(BackupTest, PicturesPassWithBytesAfterTheirEnd) {
    // Picture readers stop at a picture's end marker (or its RIFF size), so
    // bytes after it are not part of the picture and are not refused.
    const std::string trailer = "trailing bytes \xFF\xD8\xFF";
    const std::vector<std::pair<std::string, std::string>> pictures = {
        {"profile/a.png", png_bytes()},        {"profile/a.jpg", image_bytes("JPG")},
        {"profile/a.gif", gif_bytes()},        {"profile/a.bmp", image_bytes("BMP")},
        {"profile/a.webp", image_bytes("WEBP")},
    };
    for (const auto& [name, bytes] : pictures) {
        // The trailer even contains bytes that start a JPEG, yet it follows the picture's end and
        // is not refused.
        const fs::path path = write_archive(with_manifest({{name, bytes + trailer}}), "trailing.kbackup");
        EXPECT_EQ(refusal([&] { verify_backup_artifact(path, true); }), "") << name;
    }
}

TEST_F(BackupTest, PictureQuirksThatReadersShowAreAccepted) {
    // A profile's own photos are backed up even when slightly off, as long
    // as a picture reader shows them: a GIF without its trailer, stray
    // bytes before a JPEG marker.
    const std::vector<std::pair<std::string, std::string>> pictures = {
        {"profile/a.gif", gif_bytes().substr(0, gif_bytes().size() - 1)},
        {"profile/a.jpg", inserted_from_end(image_bytes("JPG"), 2, "stray")},
    };
    for (const auto& [name, bytes] : pictures) {
        QImage shown;
        // Each quirk is first shown to load in Qt, so the acceptance below matches what a picture
        // reader shows.
        ASSERT_TRUE(shown.loadFromData(QByteArray::fromStdString(bytes))) << name;
        const fs::path path = write_archive(with_manifest({{name, bytes}}), "quirks.kbackup");
        EXPECT_EQ(refusal([&] { verify_backup_artifact(path, true); }), "") << name;
    }
}

TEST_F(BackupTest, LowerCaseDigestAndEmptyEntryAreAccepted) {
    std::string digest = sha256_hex("{}");
    // The manifest digest is lower-cased, and the zero-byte entry's row carries the digest of
    // empty data.
    for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const fs::path path = write_archive(with_manifest_text(
        {{"profile/x.json", "{}"}, {"profile/e", ""}},
        manifest_of_rows(manifest_row("profile/x.json", 2, digest) + "," + manifest_row("profile/e", 0, sha256_hex("")))));
    const BackupVerification result = verify_backup_artifact(path, true);
    EXPECT_EQ(result.files, 2u);
}

TEST_F(BackupTest, DamagedDatabaseFailsItsIntegrityCheck) {
    // 400 rows give more than two pages, so the bytes from offset 4096 fall in the second page.
    std::string db = sqlite_bytes(dir_ / "scratch.db", 400);
    ASSERT_GT(db.size(), 8192u);
    // Scramble the middle of the second page (a b-tree page of the table).
    for (std::size_t i = 4096; i < 4096 + 64; ++i) db[i] = static_cast<char>(i * 7);
    const fs::path path = write_archive(with_manifest({{"profile/store.sqlite3", db}}));
    const std::string got = refusal([&] { verify_backup_artifact(path); });
    // Either message is accepted, because depending on what the scrambled bytes hit, the file
    // fails either to open as a database or to pass its integrity check.
    EXPECT_TRUE(got == "SQLite integrity check failed for profile/store.sqlite3" ||
                got == "invalid SQLite database in profile/store.sqlite3: DatabaseError")
        << got;
}

TEST_F(BackupTest, DatabaseCheckIsBoundedInValueLengthStepsAndTime) {
    // An index expression that builds a long text for every row: one step of
    // the check would cost as much as the text is long.
    const std::string long_values = expression_index_bytes(dir_ / "long.db", 3, "a + 0 * length(hex(zeroblob(40000 + a * 0)))");
    const std::string short_values = expression_index_bytes(dir_ / "short.db", 3, "a + 0 * length(hex(zeroblob(4000 + a * 0)))");
    EXPECT_EQ(refusal([&] { verify_backup_artifact(write_archive(with_manifest({{"profile/a.sqlite", long_values}})), true); }),
              "invalid SQLite database in profile/a.sqlite: DatabaseError");
    EXPECT_EQ(refusal([&] { verify_backup_artifact(write_archive(with_manifest({{"profile/a.sqlite", short_values}})), true); }),
              "");
    // Long values the check does not compute (outside every index and
    // constraint) are not bounded by it.
    const fs::path scratch = dir_ / "blob.db";
    sqlite3* handle = nullptr;
    sqlite3_open(scratch.c_str(), &handle);
    ASSERT_EQ(sqlite3_exec(handle,
                           "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT, c BLOB); CREATE INDEX tb ON t(b);"
                           "INSERT INTO t(b, c) VALUES ('x', zeroblob(1000000)), ('y', randomblob(200000));",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(handle);
    // The 1000000-byte zeroblob and the 200000-byte random blob lie in an unindexed column, so the
    // check never computes them and the database passes.
    EXPECT_EQ(refusal([&] { verify_backup_artifact(write_archive(with_manifest({{"profile/b.sqlite", read_bytes(scratch)}})), true); }),
              "");

    // The budget: steps and time on the steady clock, each enough to stop a
    // sound database's check, and the default one that lets it finish.
    const fs::path db = dir_ / "sound.db";
    write_bytes(db, sqlite_bytes(dir_ / "scratch.db", 400));
    using std::chrono::milliseconds;
    struct Case {
        const char* label;
        backup_detail::SqliteCheckBudget budget;
        std::string expected;
    };
    // Only the default budget, sized from the file, lets the 400-row database finish. 16 steps, or
    // zero time, stops the same sound file.
    const Case cases[] = {
        {"default", backup_detail::sqlite_check_budget(fs::file_size(db)), ""},
        {"steps spent", {16, milliseconds(3600000)}, "invalid SQLite database in profile/s.db: DatabaseError"},
        {"time spent", {1000000000, milliseconds(0)}, "invalid SQLite database in profile/s.db: DatabaseError"},
    };
    for (const Case& c : cases) {
        // validate_sqlite is called on the file directly, so the budget is the only thing that
        // differs between cases.
        EXPECT_EQ(refusal([&] { backup_detail::validate_sqlite("profile/s.db", db, c.budget); }), c.expected) << c.label;
    }
    // Time grows with the file: a small file gets little, the largest member much more.
    EXPECT_LT(backup_detail::sqlite_check_budget(12000).time, backup_detail::sqlite_check_budget(MAX_MEMBER_BYTES).time);
}

TEST_F(BackupTest, ArtifactPathRules) {
    const fs::path archive = write_archive(with_manifest({{"profile/a.json", "{}"}}));
    const fs::path link = dir_ / "link.kbackup";
    fs::create_symlink(archive, link);
    // A symlink to a valid archive is refused with the same message as a missing path, before the
    // archive it points at is ever read.
    EXPECT_EQ(refusal([&] { verify_backup_artifact(link); }), "backup path is missing, linked, or a reparse point");
    EXPECT_EQ(refusal([&] { verify_backup_artifact(dir_ / "missing.zip"); }),
              "backup path is missing, linked, or a reparse point");
    write_bytes(dir_ / "text.zip", "just some text, no archive");
    EXPECT_EQ(refusal([&] { verify_backup_artifact(dir_ / "text.zip"); }), "backup artifact is not a regular ZIP archive");
    write_bytes(dir_ / "empty.zip", "");
    EXPECT_EQ(refusal([&] { verify_backup_artifact(dir_ / "empty.zip"); }), "backup artifact is not a regular ZIP archive");
}

TEST_F(BackupTest, MemberCountLimit) {
    // 4097 entries pass the count (the first entry's name fails later);
    // 4098 do not get that far.
    std::vector<RawEntry> entries;
    // Because "profile/con" comes first, a name refusal proves that 4097 entries got past the
    // member count; the 4098th entry below is refused by the count before any name is checked.
    entries.push_back({"profile/con", ""});
    for (int i = 1; i < 4097; ++i) entries.push_back({"profile/f" + std::to_string(i), ""});
    EXPECT_EQ(refusal([&] { verify_backup_artifact(write_archive(entries, "a.zip")); }),
              "backup member contains a reserved Windows device name");
    entries.push_back({"profile/last", ""});
    EXPECT_EQ(refusal([&] { verify_backup_artifact(write_archive(entries, "b.zip")); }), "backup contains too many members");
}

TEST_F(BackupTest, EnsureManifestAddsAndReplacesIt) {
    const fs::path path = dir_ / "legacy.zip";
    write_bytes(path, libzip_archive({{"profile/notes.json", "[]"},
                                      {"profile/Recovery/r.json", "{}"},
                                      {"profile/Assets/a.txt", "asset"},
                                      {std::string(MANIFEST_NAME), "{\"stale\":true}"}}));
    // The stale manifest lacks a schema and product, so a strict check refuses it until it is
    // replaced.
    EXPECT_EQ(refusal([&] { verify_backup_artifact(path, true); }), "backup manifest schema/product mismatch");
    const BackupVerification result = ensure_zip_manifest(path);
    EXPECT_FALSE(result.legacy);
    EXPECT_EQ(result.files, 3u);
    // The result of ensure_zip_manifest equals a fresh strict verification of the rewritten file.
    EXPECT_EQ(verify_backup_artifact(path, true), result);

    // The manifest is the last entry, its rows in case-folded order, and the
    // other entries keep their compression.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(zip_get_num_entries(archive, 0), 4);
    EXPECT_STREQ(zip_get_name(archive, 3, 0), "KESTROVA_BACKUP_MANIFEST.json");
    zip_stat_t stat;
    zip_stat_index(archive, 0, 0, &stat);
    // The first entry was written with deflate by libzip and must keep that method after the
    // rewrite.
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
    zip_stat_index(archive, 3, 0, &stat);
    std::string text(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, 3, 0);
    zip_fread(file, text.data(), stat.size);
    zip_fclose(file);
    zip_close(archive);
    const std::size_t assets = text.find("profile/Assets/a.txt");
    const std::size_t notes = text.find("profile/notes.json");
    const std::size_t recovery = text.find("profile/Recovery/r.json");
    // Case-folded order gives Assets, notes, Recovery; plain byte order would put uppercase
    // "Recovery" before "notes".
    EXPECT_TRUE(assets < notes && notes < recovery) << text;
    // The text opens with the files list, with each row giving its path and then its sha256, and
    // it has no creation time.
    EXPECT_TRUE(text.starts_with(R"({"files":[{"path":"profile/Assets/a.txt","sha256":")")) << text;
    EXPECT_EQ(text.find("created_at"), std::string::npos);
    // No temporary archive remains beside it.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
}

TEST_F(BackupTest, EnsureManifestRefusals) {
    const fs::path path = dir_ / "bad.zip";
    write_bytes(path, libzip_archive({{"profile/a.json", "{"}}));
    const std::string before = read_bytes(path);
    EXPECT_TRUE(refusal([&] { ensure_zip_manifest(path); }).starts_with("invalid JSON payload in profile/a.json: "));
    // A refused archive is left byte for byte as it was.
    EXPECT_EQ(read_bytes(path), before);
    fs::create_symlink(path, dir_ / "link.zip");
    EXPECT_EQ(refusal([&] { ensure_zip_manifest(dir_ / "link.zip"); }), "backup archive must be a regular unlinked file");
    EXPECT_EQ(refusal([&] { ensure_zip_manifest(dir_); }), "backup archive must be a regular unlinked file");
    write_bytes(dir_ / "text.zip", "no archive");
    // A regular file that is not a ZIP passes the path rule and fails when opened as an archive.
    EXPECT_EQ(refusal([&] { ensure_zip_manifest(dir_ / "text.zip"); }), "could not create backup manifest: ZipError");
}

class DirectoryTest : public BackupTest {
protected:
    void add(const std::string& relative, const std::string& data) {
        const fs::path path = dir_ / "root" / relative;
        fs::create_directories(path.parent_path());
        write_bytes(path, data);
        // Each file except the manifest gets a row with its relative path, size and SHA-256, which
        // write_manifest later writes out sorted.
        if (relative != MANIFEST_NAME) rows_.push_back({relative, data.size(), sha256_hex(data)});
    }
    void write_manifest() {
        sort_manifest_rows(rows_);
        write_bytes(dir_ / "root" / std::string(MANIFEST_NAME), manifest_text(rows_));
    }
    fs::path root() const { return dir_ / "root"; }
    std::vector<ManifestRow> rows_;
};

TEST_F(DirectoryTest, VerifiesAnExtractedProfile) {
    add("settings.json", "{}");
    add("Recovery/a.kdoc", "{\"format_version\":1}");
    add("Assets/p.png", png_bytes());
    write_manifest();
    const BackupVerification result = verify_backup_directory(root(), true);
    EXPECT_EQ(result.files, 3u);
    EXPECT_FALSE(result.legacy);
    // verify_backup_artifact given a directory gives the same result as verify_backup_directory.
    EXPECT_EQ(verify_backup_artifact(root(), true), result);

    // Changing a file's content after the manifest is written breaks the identity check; once the
    // manifest is removed, strict mode refuses and non-strict mode reports legacy.
    write_bytes(root() / "settings.json", "[]");
    EXPECT_EQ(refusal([&] { verify_backup_directory(root(), true); }), "backup directory manifest identity mismatch");
    fs::remove(root() / std::string(MANIFEST_NAME));
    EXPECT_EQ(refusal([&] { verify_backup_directory(root(), true); }), "strict backup manifest is missing");
    EXPECT_TRUE(verify_backup_directory(root()).legacy);
}

TEST_F(DirectoryTest, RefusesLinksAndSpecialFiles) {
    add("a.json", "{}");
    write_manifest();
    // The second name outside the root raises the file's link count, which is refused with the
    // file's canonical path.
    fs::create_hard_link(root() / "a.json", dir_ / "second-name");
    EXPECT_EQ(refusal([&] { verify_backup_directory(root()); }),
              "non-regular/multiply-linked backup file: " + (fs::canonical(root()) / "a.json").string());
    fs::remove(dir_ / "second-name");
    fs::create_directory_symlink(dir_, root() / "loop");
    EXPECT_EQ(refusal([&] { verify_backup_directory(root()); }),
              "linked/reparse backup member is forbidden: " + (fs::canonical(root()) / "loop").string());
    fs::remove(root() / "loop");
    // The root itself is a symlink here, which is refused before anything inside it is walked.
    fs::create_symlink(dir_, dir_ / "root-link");
    EXPECT_EQ(refusal([&] { verify_backup_directory(dir_ / "root-link"); }), "backup directory is missing or linked");
    EXPECT_EQ(refusal([&] { verify_backup_directory(root() / "a.json"); }), "backup directory is not a directory");
    add("bad.json", "nope");
    EXPECT_EQ(refusal([&] { verify_backup_directory(root()); }), "unrecognized native/JSON payload: bad.json");
}

// A directory junction cannot be made here; the probe marks a folder with the
// reparse-point attribute as Windows would report it.
class ReparseProbe : public platform::PathProbe {
public:
    explicit ReparseProbe(fs::path junction) : junction_(std::move(junction)) {}
    platform::FileStatus link_status(const fs::path& path, std::error_code& error) noexcept override {
        // The real status is kept, and the reparse attribute is added for the one exact path only.
        platform::FileStatus status = PathProbe::link_status(path, error);
        if (path == junction_) status.attributes |= platform::FILE_ATTRIBUTE_REPARSE_POINT;
        return status;
    }

private:
    fs::path junction_;
};

TEST_F(DirectoryTest, RefusesAJunction) {
    add("Notes/n.json", "{}");
    // The path is canonical because the probe compares paths exactly and the refusal message names
    // canonical paths.
    const fs::path junction = fs::canonical(root()) / "Notes";
    ReparseProbe probe(junction);
    // While the scope lives, is_reparse consults the probe, so the junction shows as a reparse
    // point and the root does not.
    platform::ScopedPathProbe scope(probe);
    EXPECT_TRUE(is_reparse(junction));
    EXPECT_FALSE(is_reparse(root()));
    EXPECT_EQ(refusal([&] { verify_backup_directory(root()); }),
              "linked/reparse backup member is forbidden: " + junction.string());
}

TEST_F(DirectoryTest, WalkCountsFiles) {
    // dir_ also holds the empty tmp folder, which is not a regular file, so exactly 4097 files are
    // seen; one more file is refused.
    for (int i = 0; i < 4097; ++i) write_bytes(dir_ / ("f" + std::to_string(i)), "");
    std::size_t seen = 0;
    walk_regular_files(dir_, [&](const fs::path&, const platform::FileStatus&) { ++seen; });
    EXPECT_EQ(seen, 4097u);
    write_bytes(dir_ / "one-more", "");
    EXPECT_EQ(refusal([&] { walk_regular_files(dir_, [](const fs::path&, const platform::FileStatus&) {}); }),
              "backup contains too many files");
}

}  // namespace

// Member copies that killed runs left in the temporary folder are swept once
// they are an hour old; anything not named exactly as a copy, not a plain
// file of this user, or younger, stays.
TEST_F(BackupTest, StaleMemberCopiesAreSweptAndNothingElse) {
    const fs::path tmp = dir_ / "tmp";
    const auto age = [](const fs::path& path, const char* when) {
        // touch -h sets the time of a link itself without following it, and -d takes the relative
        // times below.
        const std::string command = "touch -h -d '" + std::string(when) + "' '" + path.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    const std::string copy = "kestrova-backup-member-0123456789abcdef.tmp";
    struct Case {
        std::string name;
        const char* when;
        bool swept;
    };
    // Only the first name is swept: it matches the copy pattern with 16 lower-case hex digits and
    // is two hours old. Upper-case hex, an extra suffix, non-hex text, a prefix or another pattern
    // stay, as does the 30-minute-old copy.
    const std::vector<Case> files = {
        {copy, "2 hours ago", true},
        {"kestrova-backup-member-fedcba9876543210.tmp", "30 minutes ago", false},
        {"kestrova-backup-member-0123456789ABCDEF.tmp", "2 hours ago", false},
        {"kestrova-backup-member-0123456789abcdef.tmp.keep", "2 hours ago", false},
        {"kestrova-backup-member-notes.tmp", "2 hours ago", false},
        {"my-kestrova-backup-member-0123456789abcdef.tmp", "2 hours ago", false},
        {"kestrova_compat_0123456789abcdef.tmp", "2 hours ago", false},
    };
    for (const Case& c : files) {
        write_bytes(tmp / c.name, "bytes");
        age(tmp / c.name, c.when);
    }
    // A link named like a copy is never followed or removed; nor is a folder.
    write_bytes(dir_ / "target.json", "precious");
    fs::create_symlink(dir_ / "target.json", tmp / "kestrova-backup-member-1111111111111111.tmp");
    age(tmp / "kestrova-backup-member-1111111111111111.tmp", "2 hours ago");
    fs::create_directory(tmp / "kestrova-backup-member-2222222222222222.tmp");
    age(tmp / "kestrova-backup-member-2222222222222222.tmp", "2 hours ago");
    // Another user's file, where this test may give one away.
    const fs::path foreign = tmp / "kestrova-backup-member-3333333333333333.tmp";
    write_bytes(foreign, "theirs");
    // chown succeeds only with enough privilege; when it fails, the file stays this user's, and
    // being old and named as a copy it is swept, which the expected count adds.
    const bool given_away = std::system(("chown 65534 '" + foreign.string() + "' 2>/dev/null").c_str()) == 0;
    age(foreign, "2 hours ago");

    // A shorter age than an hour is not honoured.
    EXPECT_EQ(cleanup_stale_backup_temporaries(std::nullopt, 60), 1u + (given_away ? 0u : 1u));
    for (const Case& c : files) EXPECT_EQ(fs::exists(tmp / c.name), !c.swept) << c.name;
    EXPECT_TRUE(fs::is_symlink(tmp / "kestrova-backup-member-1111111111111111.tmp"));
    EXPECT_EQ(read_bytes(dir_ / "target.json"), "precious");
    EXPECT_TRUE(fs::is_directory(tmp / "kestrova-backup-member-2222222222222222.tmp"));
    if (given_away) {
        EXPECT_TRUE(fs::exists(foreign));
    }
    // A folder that does not exist sweeps nothing and is not an error.
    EXPECT_EQ(cleanup_stale_backup_temporaries(dir_ / "missing"), 0u);
}
