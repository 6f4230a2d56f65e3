// Backup verification on generated worst cases, each within the backup
// limits: the time of one verification and the peak memory it reached
// (peak_rss_mb, the process's high-water mark reset before each case on
// Linux). Run one case per process (--benchmark_filter) for a peak of that
// case alone.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <random>
#include <string>

#include "backup_integrity/backup_integrity.h"
#include "data_boundary/sha256.h"
#include "platform/platform.h"
#include "support/raw_zip.h"
#include "peak_memory.h"

namespace {

using namespace kestrova;
using namespace kestrova::bench;
using namespace kestrova::testing_zip;
namespace fs = std::filesystem;

// A backup of `count` members named by `name`, each made by `member`, with a
// truthful manifest, verified in a temporary folder of its own.
template <typename Name, typename Member>
void backup_case(benchmark::State& state, int count, Name&& name, Member&& member) {
    std::vector<RawEntry> entries;
    std::vector<ManifestRow> rows;
    for (int i = 0; i < count; ++i) {
        const std::string path = name(i);
        std::string data = member(i);
        rows.push_back({path, data.size(), sha256_hex(data)});
        entries.push_back(stored(path, std::move(data)));
    }
    sort_manifest_rows(rows);
    entries.push_back(deflated(std::string(MANIFEST_NAME), manifest_text(rows)));
    const fs::path dir = platform::create_private_temp_dir(platform::temp_root(), "kestrova-bench-backup-");
    const fs::path file = dir / "backup.kbackup";
    std::ofstream(file, std::ios::binary) << build_zip(entries);
    reset_peak();
    std::string refusal;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(verify_backup_artifact(file, true));
        } catch (const BackupIntegrityError& e) {
            refusal = e.what();
        }
    }
    state.counters["archive_kb"] = static_cast<double>(fs::file_size(file)) / 1024.0;
    state.counters["peak_rss_mb"] = peak_mb();
    if (!refusal.empty()) state.SetLabel("refused: " + refusal);
    fs::remove_all(dir);
}

std::string encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes.toStdString();
}

// Noise compresses worst, so the pictures carry the most data to walk.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = random() | 0xFF000000u;
    }
    return image;
}

std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A GIF of 8000 x 8000 pixels whose image data is `blocks` sub-blocks of one
// byte each: the most blocks per byte a walk can meet.
std::string gif_of_tiny_blocks(int blocks) {
    std::string gif = "GIF89a" + le16(8000) + le16(8000) + std::string("\x80\x00\x00", 3) + std::string(6, '\0');
    gif += "," + le16(0) + le16(0) + le16(8000) + le16(8000) + std::string(1, '\0') + std::string(1, '\x02');
    for (int i = 0; i < blocks; ++i) gif += std::string("\x01\x00", 2);
    return gif + std::string("\x00;", 2);
}

// A one-bit BMP of 8000 x 8000 pixels (8 MB of pixel rows).
std::string bmp_8000() {
    const std::uint32_t stride = (8000 + 31) / 32 * 4;
    const std::uint32_t pixels = stride * 8000;
    const std::uint32_t offset = 14 + 40 + 8;
    std::string bmp = "BM" + le32(offset + pixels) + le32(0) + le32(offset);
    bmp += le32(40) + le32(8000) + le32(8000) + le16(1) + le16(1) + le32(0) + le32(pixels) + le32(2835) + le32(2835) +
           le32(2) + le32(0);
    bmp += std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8);
    return bmp + std::string(pixels, '\x55');
}

std::string picture_name(int i, const char* extension) { return "profile/Assets/p" + std::to_string(i) + extension; }

// 16 JPEG pictures of noise, 2000 x 2000 at full quality (a few MB each).
void BM_BackupJpegPictures(benchmark::State& state) {
    const std::string jpeg = encoded(noise(2000, 2000), "JPG", 100);
    backup_case(state, 16, [](int i) { return picture_name(i, ".jpg"); }, [&](int) { return jpeg; });
}
BENCHMARK(BM_BackupJpegPictures)->Unit(benchmark::kMillisecond);

// 16 GIF pictures, each about 2 MB of one-byte sub-blocks.
void BM_BackupGifPictures(benchmark::State& state) {
    const std::string gif = gif_of_tiny_blocks(1 << 20);
    backup_case(state, 16, [](int i) { return picture_name(i, ".gif"); }, [&](int) { return gif; });
}
BENCHMARK(BM_BackupGifPictures)->Unit(benchmark::kMillisecond);

// 16 BMP pictures of 8000 x 8000 pixels.
void BM_BackupBmpPictures(benchmark::State& state) {
    const std::string bmp = bmp_8000();
    backup_case(state, 16, [](int i) { return picture_name(i, ".bmp"); }, [&](int) { return bmp; });
}
BENCHMARK(BM_BackupBmpPictures)->Unit(benchmark::kMillisecond);

// 16 lossless WebP pictures of noise, 1500 x 1500.
void BM_BackupWebpPictures(benchmark::State& state) {
    const std::string webp = encoded(noise(1500, 1500), "WEBP", 100);
    backup_case(state, 16, [](int i) { return picture_name(i, ".webp"); }, [&](int) { return webp; });
}
BENCHMARK(BM_BackupWebpPictures)->Unit(benchmark::kMillisecond);

// A database of `rows` rows with an index on `expression`, a costly form of
// "a + 0": every step of the integrity check that computes it is costly, so
// a step count alone does not bound the check. The index is made on the
// cheap form and its definition swapped afterwards.
std::string costly_index_database(const fs::path& scratch, int rows, const std::string& expression) {
    sqlite3* db = nullptr;
    sqlite3_open(scratch.c_str(), &db);
    std::string quoted;
    for (char c : expression) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    const std::string sql = "CREATE TABLE t(a INTEGER);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(rows) +
                            ") INSERT INTO t SELECT i FROM n;"
                            "CREATE INDEX e ON t(a + 0);"
                            "PRAGMA writable_schema = ON;"
                            "UPDATE sqlite_schema SET sql = 'CREATE INDEX e ON t(" + quoted + ")' WHERE name = 'e';";
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) std::abort();
    sqlite3_close(db);
    std::ifstream in(scratch, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(scratch);
    return bytes;
}

void sqlite_case(benchmark::State& state, int rows, const std::string& expression) {
    const std::string db = costly_index_database(fs::temp_directory_path() / "kestrova-bench-costly.db", rows, expression);
    backup_case(state, 1, [](int) { return std::string("profile/cache.sqlite"); }, [&](int) { return db; });
}

// 40 rows, each building a 40 MB text.
void BM_BackupSqliteLongValueIndex(benchmark::State& state) {
    sqlite_case(state, 40, "a + 0 * length(hex(zeroblob(20000000 + a * 0)))");
}
BENCHMARK(BM_BackupSqliteLongValueIndex)->Unit(benchmark::kMillisecond)->Iterations(1);

// 400 rows, each searching 32 KB of text for 16 KB that is not there (a
// quadratic search within any length limit).
void BM_BackupSqliteQuadraticIndex(benchmark::State& state) {
    sqlite_case(state, 400,
                "a + 0 * instr(printf('%.*c', 32768 + a * 0, 'a'), printf('%.*c', 16384 + a * 0, 'a') || 'b')");
}
BENCHMARK(BM_BackupSqliteQuadraticIndex)->Unit(benchmark::kMillisecond)->Iterations(1);

// A sound database just under the member limit (two indexed tables, 375,000
// rows, one value of 10 MB outside any index): its check must finish within
// the time its size allows.
void BM_BackupSqliteLargeDatabase(benchmark::State& state) {
    const fs::path scratch = fs::temp_directory_path() / "kestrova-bench-large.db";
    fs::remove(scratch);
    sqlite3* db = nullptr;
    sqlite3_open(scratch.c_str(), &db);
    const char* sql =
        "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT, c TEXT, d BLOB); CREATE INDEX tb ON t(b); CREATE INDEX tc ON t(c, b);"
        "CREATE TABLE u(x TEXT NOT NULL, y INTEGER CHECK(y >= 0)); CREATE INDEX ux ON u(x);"
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 225000) "
        "INSERT INTO t(b, c) SELECT hex(randomblob(16)), 'c' || i FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000) "
        "INSERT INTO u SELECT hex(randomblob(8)), i FROM n;"
        "INSERT INTO t(b, c, d) SELECT 'x', 'y', zeroblob(10000000);"
        "COMMIT;";
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    sqlite3_close(db);
    std::ifstream in(scratch, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(scratch);
    backup_case(state, 1, [](int) { return std::string("profile/large.sqlite"); }, [&](int) { return bytes; });
}
BENCHMARK(BM_BackupSqliteLargeDatabase)->Unit(benchmark::kMillisecond)->Iterations(1);

// The most profile files a backup may hold, each a small JSON file.
void BM_BackupManySmallMembers(benchmark::State& state) {
    backup_case(
        state, 4096, [](int i) { return "profile/Notes/n" + std::to_string(i) + ".json"; },
        [](int i) { return "{\"n\":" + std::to_string(i) + ",\"text\":\"" + std::string(200, 'x') + "\"}"; });
}
BENCHMARK(BM_BackupManySmallMembers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
