// Content checks of backup members by kind: strict JSON, native documents
// that are ZIP containers, SQLite databases and pictures.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QImageReader>
#include <QString>

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>
#include <set>

#include "backup_integrity/content.h"
#include "backup_integrity/picture_walk.h"
#include "backup_integrity/zip_access.h"
#include "data_boundary/boundary.h"
#include "data_boundary/sha256.h"
#include "data_boundary/json_codec.h"
#include "data_boundary/text.h"
#include "platform/platform.h"

namespace kestrova {

namespace msg = backup_integrity_messages;

namespace {

// The progress handler runs at the first jump after this many virtual-machine
// steps: about once per row, so that a row whose steps are each costly
// cannot run on long past the deadline.
constexpr int SQLITE_PROGRESS_STEP = 16;
// Longest text or blob a value of the check may reach. It bounds what one
// step can cost: a schema's index expressions and constraints run in the
// check, and text functions over two values cost the product of their
// lengths. Index keys and checked values are far shorter in practice; long
// values elsewhere in a row are not read by the check.
constexpr int SQLITE_VALUE_LIMIT = 65536;
constexpr int SQLITE_LIKE_PATTERN_LIMIT = 1024;
// Heap the engine may hold during a check (it has no other user meanwhile).
constexpr sqlite3_int64 SQLITE_HEAP_LIMIT = 256ll << 20;

[[noreturn]] void refuse(std::string_view format, std::string_view a) {
    throw BackupIntegrityError(fmt::format(fmt::runtime(format), a));
}

[[noreturn]] void refuse(std::string_view format, std::string_view a, std::string_view b) {
    throw BackupIntegrityError(fmt::format(fmt::runtime(format), a, b));
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> suffixes) {
    for (std::string_view suffix : suffixes) {
        if (ends_with(text, suffix)) return true;
    }
    return false;
}

// The first bytes of a payload after leading ASCII white space, from at most four.
std::string leading_bytes(std::string_view head) {
    head = head.substr(0, 4);
    while (!head.empty() && (head.front() == ' ' || head.front() == '\t' || head.front() == '\n' ||
                             head.front() == '\r' || head.front() == '\v' || head.front() == '\f')) {
        head.remove_prefix(1);
    }
    return std::string(head);
}

std::string leading_bytes(const fs::path& file) {
    platform::File in = platform::File::open_read(file, /*no_follow=*/true);
    std::array<char, 4> head{};
    std::size_t used = 0;
    while (used < head.size()) {
        const std::size_t n = in.read_some(head.data() + used, head.size() - used);
        if (n == 0) break;
        used += n;
    }
    return leading_bytes(std::string_view(head.data(), used));
}

using OpenContainer = std::function<std::unique_ptr<backup_detail::ZipReader>()>;

void validate_nested_native(const OpenContainer& open, std::string_view label);

// A payload of a JSON or native-document name, from a file or from memory:
// `head` gives its leading bytes, `parse` parses it strictly, `open` opens it
// as a container.
void validate_json_or_native(std::string_view name, std::string_view folded, const std::function<std::string()>& head,
                             const std::function<void()>& parse, const OpenContainer& open) {
    std::string leading;
    try {
        leading = head();
    } catch (const std::exception& e) {
        refuse(msg::JSON_INVALID, name, e.what());
    }
    if (!leading.empty() && (leading.front() == '{' || leading.front() == '[')) {
        parse();
        return;
    }
    if (ends_with_any(folded, {".kdoc", ".ksheet", ".kdeck", ".kdraw"})) {
        validate_nested_native(open, name);
        return;
    }
    refuse(msg::PAYLOAD_UNRECOGNIZED, name);
}

void validate_nested_native(const OpenContainer& open, std::string_view label) {
    using namespace backup_detail;
    try {
        std::unique_ptr<ZipReader> archive;
        try {
            archive = open();
        } catch (const ZipError& e) {
            // Begins like a ZIP but holds no archive at all: not a container.
            if (e.code() == ZIP_ER_NOZIP) refuse(msg::PAYLOAD_UNRECOGNIZED, label);
            throw;
        }
        const std::uint64_t count = archive->entry_count();
        if (count > MAX_NESTED_FILES) refuse(msg::NESTED_TOO_MANY, label);
        std::set<std::string> seen;
        std::uint64_t total = 0;
        std::uint64_t json_members = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const ZipEntryInfo entry = archive->entry(i);
            const std::string name = check_zip_entry(entry);
            if (!seen.insert(backup_fold_key(name)).second) refuse(msg::NESTED_DUPLICATE, label, entry.name);
            if (is_directory_entry(entry.name)) continue;
            total += static_cast<std::uint64_t>(entry.size);
            if (total > MAX_NESTED_TOTAL_BYTES) refuse(msg::NESTED_EXPANSION, label);
            // Members are read in memory: a synced temporary file per member
            // made thousands of small members cost minutes.
            const bool is_json = ends_with(text::ascii_lower(name), ".json");
            // A JSON member over the parse limit is still read through (its
            // CRC and size are checked first) but not kept.
            const bool keep = is_json && static_cast<std::uint64_t>(entry.size) <= MAX_JSON_BYTES;
            MemberRead read = read_member(*archive, i, entry, keep);
            if (is_json && !keep) refuse(msg::JSON_TOO_BIG, std::string(label) + ":" + name);
            if (is_json) {
                strict_json_bytes(std::move(read.bytes), std::string(label) + ":" + name);
                ++json_members;
            }
        }
        if (json_members == 0) refuse(msg::NESTED_NO_PAYLOAD, label);
    } catch (const BackupIntegrityError&) {
        throw;
    } catch (const std::exception& e) {
        refuse(msg::NESTED_INVALID, label, error_kind_name(e));
    }
}

// "file:" URI of a path: every byte outside the unreserved set escaped, so
// that "?", "#" and "%" in a folder name cannot change the open's options.
std::string file_uri(const fs::path& path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path.string()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 15];
        }
    }
    return uri + "?mode=ro&immutable=1";
}

struct SqliteProgress {
    std::uint64_t calls = 0;
    std::uint64_t budget_calls = 0;
    std::chrono::steady_clock::time_point deadline;
};

int sqlite_progress(void* context) {
    auto* progress = static_cast<SqliteProgress*>(context);
    if (++progress->calls > progress->budget_calls) return 1;
    return std::chrono::steady_clock::now() > progress->deadline ? 1 : 0;
}

}  // namespace

namespace backup_detail {

SqliteCheckBudget sqlite_check_budget(std::uint64_t file_bytes) {
    // A check reads each page a few times: time grows with the file, and a
    // small file has no reason to keep the check busy for long.
    const auto per_mib = std::chrono::milliseconds(250);
    return SqliteCheckBudget{1000000000, std::chrono::milliseconds(1000) + per_mib * (file_bytes >> 20)};
}

void validate_sqlite(std::string_view name, const fs::path& file, const SqliteCheckBudget& budget) {
    sqlite3* db = nullptr;
    struct Closer {
        sqlite3*& db;
        ~Closer() { sqlite3_close_v2(db); }
    } closer{db};
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_PRIVATECACHE |
                      SQLITE_OPEN_NOMUTEX;
    const auto engine_error = [&] { refuse(msg::SQLITE_INVALID, name, "DatabaseError"); };
    if (sqlite3_open_v2(file_uri(file).c_str(), &db, flags, nullptr) != SQLITE_OK) engine_error();
    // The file is untrusted: its schema may name functions, views and
    // triggers, and its records may claim huge lengths.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, SQLITE_VALUE_LIMIT);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, SQLITE_LIKE_PATTERN_LIMIT);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    SqliteProgress progress;
    progress.budget_calls = budget.steps / SQLITE_PROGRESS_STEP;
    progress.deadline = std::chrono::steady_clock::now() + budget.time;
    sqlite3_progress_handler(db, SQLITE_PROGRESS_STEP, sqlite_progress, &progress);
    const sqlite3_int64 previous_heap_limit = sqlite3_hard_heap_limit64(SQLITE_HEAP_LIMIT);
    struct HeapLimit {
        sqlite3_int64 previous;
        ~HeapLimit() { sqlite3_hard_heap_limit64(previous); }
    } heap_limit{previous_heap_limit};
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK) engine_error();
    struct Finalizer {
        sqlite3_stmt* statement;
        ~Finalizer() { sqlite3_finalize(statement); }
    } finalizer{statement};
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        if (text == nullptr || text::ascii_lower(reinterpret_cast<const char*>(text)) != "ok") {
            refuse(msg::SQLITE_INTEGRITY, name);
        }
        return;
    }
    if (rc == SQLITE_DONE) refuse(msg::SQLITE_INTEGRITY, name);
    engine_error();
}

}  // namespace backup_detail

namespace {

// The structure walk of each picture format the suite stores; other formats
// the image library knows are checked by their header alone.
bool picture_structure_sound(const QByteArray& format, QIODevice& in) {
    using namespace backup_detail;
    if (format == "png") return png_chunks_sound(in);
    if (format == "jpeg" || format == "jpg") return jpeg_segments_sound(in);
    if (format == "gif") return gif_blocks_sound(in);
    if (format == "bmp") return bmp_layout_sound(in);
    if (format == "webp") return webp_chunks_sound(in);
    return true;
}

void validate_image(std::string_view name, QIODevice& device) {
    QImageReader::setAllocationLimit(static_cast<int>(backup_detail::PICTURE_ALLOCATION_LIMIT_MB));
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) refuse(msg::IMAGE_INVALID, name, "UnidentifiedImageError");
    // The structure is checked without decoding the pixels: a backup of many
    // pictures must not cost a full decode of each. The header must give a
    // size the suite could decode within its allocation limit.
    const QSize size = reader.size();
    if (!size.isValid() || !backup_detail::picture_pixels_fit(size.width(), size.height())) {
        refuse(msg::IMAGE_INVALID, name, "ImageDecodeError");
    }
    const QByteArray format = reader.format();
    if (!device.seek(0) || !picture_structure_sound(format, device)) {
        refuse(msg::IMAGE_INVALID, name, "ImageDecodeError");
    }
}

void validate_image(std::string_view name, const fs::path& file) {
    QFile device(QString::fromStdString(file.string()));
    if (!device.open(QIODevice::ReadOnly)) refuse(msg::IMAGE_INVALID, name, "UnidentifiedImageError");
    validate_image(name, device);
}

}  // namespace

namespace backup_detail {

json::Value strict_json_path(const fs::path& file, std::string_view label) {
    try {
        const platform::FileStatus status = platform::link_status(file);
        if (status.size > MAX_JSON_BYTES) refuse(msg::JSON_TOO_BIG, label);
        return strict_json_load_bytes(read_bounded(file, MAX_JSON_BYTES));
    } catch (const BackupIntegrityError&) {
        throw;
    } catch (const std::exception& e) {
        refuse(msg::JSON_INVALID, label, e.what());
    }
}

json::Value strict_json_bytes(std::string bytes, std::string_view label) {
    try {
        if (bytes.size() > MAX_JSON_BYTES) refuse(msg::JSON_TOO_BIG, label);
        return strict_json_load_bytes(std::move(bytes));
    } catch (const BackupIntegrityError&) {
        throw;
    } catch (const std::exception& e) {
        refuse(msg::JSON_INVALID, label, e.what());
    }
}

}  // namespace backup_detail

void semantic_validate_path(std::string_view name, const fs::path& file) {
    const std::string folded = backup_fold_key(name);
    if (ends_with_any(folded, {".json", ".kdoc", ".ksheet", ".kdeck", ".kdraw"})) {
        validate_json_or_native(
            name, folded, [&] { return leading_bytes(file); }, [&] { backup_detail::strict_json_path(file, name); },
            [&] { return std::make_unique<backup_detail::ZipReader>(file); });
    } else if (ends_with_any(folded, {".sqlite", ".sqlite3", ".db"})) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        backup_detail::validate_sqlite(name, file, backup_detail::sqlite_check_budget(error ? 0 : size));
    } else if (ends_with_any(folded, {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp"})) {
        validate_image(name, file);
    }
}

namespace backup_detail {

bool content_check_needs_file(std::string_view name) {
    return ends_with_any(backup_fold_key(name), {".sqlite", ".sqlite3", ".db"});
}

void semantic_validate_bytes(std::string_view name, std::string bytes) {
    const std::string folded = backup_fold_key(name);
    if (ends_with_any(folded, {".json", ".kdoc", ".ksheet", ".kdeck", ".kdraw"})) {
        validate_json_or_native(
            name, folded, [&] { return leading_bytes(std::string_view(bytes)); }, [&] { strict_json_bytes(std::move(bytes), name); },
            [&] { return std::make_unique<ZipReader>(ZipReader::InMemory{}, std::string_view(bytes)); });
    } else if (ends_with_any(folded, {".sqlite", ".sqlite3", ".db"})) {
        throw std::logic_error("a database is checked from a file");
    } else if (ends_with_any(folded, {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp"})) {
        QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        validate_image(name, device);
    }
}

}  // namespace backup_detail

std::string sha256_file(const fs::path& path) { return sha256_file_hex(path); }

}  // namespace kestrova
