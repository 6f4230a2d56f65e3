/*
 * Reads ZIP archives through libzip and applies the member rules the backup checks rely on.
 * ZipReader opens a file stream, without following a link, or a memory buffer. It reads the
 * central directory separately and refuses the archive unless that list and libzip's agree.
 * entry() turns libzip's stat into a ZipEntryInfo that check_zip_entry judges on name, file type,
 * size and compression ratio. Members are then streamed once while being hashed and counted,
 * either into memory or into a temporary file owned by TempFile, and
 * cleanup_stale_backup_temporaries later removes leftover copies.
 */
#include "backup_integrity/zip_access.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "data_boundary/sha256.h"
#include "data_boundary/zip_directory_libzip.h"
#include "platform/path_identity.h"
#include "platform/tree_ops.h"

namespace kestrova::backup_detail {

namespace msg = backup_integrity_messages;

namespace {

[[noreturn]] void refuse(std::string_view format, std::string_view name) {
    throw BackupIntegrityError(fmt::format(fmt::runtime(format), name));
}

// Copies libzip's message into a std::string so the text survives zip_error_fini.
std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

// The stream is opened without following a final link. If libzip cannot create a source from it,
// the stream is closed here because no source took ownership of it.
ZipReader::ZipReader(const fs::path& path) {
    platform::FileStatus status;
    std::FILE* stream = platform::open_stream_no_follow(path, status);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
    if (source == nullptr) {
        std::fclose(stream);
        const int code = zip_error_code_zip(&error);
        const std::string text = zip_error_text(&error);
        zip_error_fini(&error);
        throw ZipError(code, text);
    }
    zip_error_fini(&error);
    // The source owns the stream from here on.
    open(source);
}

// With freep 0 the buffer is not copied, so bytes must outlive the reader.
ZipReader::ZipReader(InMemory, std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        const int code = zip_error_code_zip(&error);
        const std::string text = zip_error_text(&error);
        zip_error_fini(&error);
        throw ZipError(code, text);
    }
    zip_error_fini(&error);
    open(source);
}

// The central directory is read from the source before libzip opens it, and ZIP_CHECKCONS asks
// libzip for its own consistency checks.
void ZipReader::open(zip_source_t* source) {
    zip_error_t error;
    zip_error_init(&error);
    directory_ = zip_glue::read_directory(source);
    archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive_ == nullptr) {
        // The source still belongs to the caller when opening fails, so it is freed here; once the
        // archive is open, discarding the archive releases the source as well.
        zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        const std::string text = zip_error_text(&error);
        zip_error_fini(&error);
        throw ZipError(code, text);
    }
    zip_error_fini(&error);
    // An unreadable directory and one that disagrees with libzip's entry list are both reported as
    // ZIP_ER_INCONS, and the archive is discarded first.
    if (!directory_ || !zip_glue::lists_same_entries(*directory_, archive_)) {
        zip_discard(archive_);
        archive_ = nullptr;
        zip_error_init_with_code(&error, ZIP_ER_INCONS);
        const std::string text = zip_error_text(&error);
        zip_error_fini(&error);
        throw ZipError(ZIP_ER_INCONS, text);
    }
}

ZipReader::~ZipReader() {
    if (archive_ != nullptr) zip_discard(archive_);
}

std::uint64_t ZipReader::entry_count() const {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    // A negative count from libzip is taken as zero entries.
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

ZipEntryInfo ZipReader::entry(std::uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An entry whose stat fails or carries no name is reported as a ZipError with libzip's
    // message.
    if (zip_stat_index(archive_, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
        throw ZipError(zip_error_code_zip(zip_get_error(archive_)), zip_strerror(archive_));
    }
    ZipEntryInfo info;
    info.name = stat.name;
    // The library's name differs from the stored bytes only in its decoding
    // and where a NUL became a blank; such a name is given as stored, for the
    // name rules to refuse.
    const std::string_view stored = (*directory_)[static_cast<std::size_t>(index)].name;
    if (stored.find('\0') != std::string_view::npos) info.name = stored;
    // Sizes beyond the signed range are as bad as negative ones: both are
    // refused as oversized.
    info.size = (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size <= static_cast<zip_uint64_t>(INT64_MAX)
                    ? static_cast<std::int64_t>(stat.size)
                    : -1;
    info.compressed_size = (stat.valid & ZIP_STAT_COMP_SIZE) != 0 && stat.comp_size <= static_cast<zip_uint64_t>(INT64_MAX)
                               ? static_cast<std::int64_t>(stat.comp_size)
                               : -1;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) == 0) {
        // Only the high 16 bits are kept, whatever opsys says; without readable attributes
        // unix_mode stays empty and no type check runs.
        info.unix_mode = attributes >> 16;
    }
    return info;
}

// The file this object already owns is removed before it takes over other's path, and other is
// left empty so its destructor deletes nothing.
TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempFile::~TempFile() {
    if (!path_.empty()) {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
}

bool is_directory_entry(std::string_view name) { return !name.empty() && name.back() == '/'; }

// The name is normalized by safe_member first. Then only no file type, a regular file (0100000) or
// a directory (0040000) is accepted, and a symlink (0120000) or any other type is refused.
std::string check_zip_entry(const ZipEntryInfo& entry) {
    std::string normalized = safe_member(entry.name);
    if (entry.unix_mode) {
        const std::uint32_t type = *entry.unix_mode & 0170000u;
        if (type != 0 && type != 0100000u && type != 0040000u) refuse(msg::ENTRY_SPECIAL, entry.name);
    }
    if (entry.size < 0 || static_cast<std::uint64_t>(entry.size) > MAX_MEMBER_BYTES) {
        refuse(msg::ENTRY_OVERSIZED, entry.name);
    }
    const auto size = static_cast<std::uint64_t>(entry.size);
    // A member that claims content but zero compressed bytes is refused outright; an empty member
    // with a zero compressed size passes.
    if (entry.compressed_size == 0 && size > 0) refuse(msg::ENTRY_COMPRESSION_METADATA, entry.name);
    // size / compressed > 250 as exact rational arithmetic: a ratio of exactly
    // 250 passes, 250 and a bit does not.
    const std::uint64_t compressed = entry.compressed_size > 0 ? static_cast<std::uint64_t>(entry.compressed_size) : 1;
    const std::uint64_t quotient = size / compressed;
    if (quotient > MAX_COMPRESSION_RATIO || (quotient == MAX_COMPRESSION_RATIO && size % compressed != 0)) {
        refuse(msg::ENTRY_RATIO, entry.name);
    }
    return normalized;
}

namespace {

// Streams one entry to `sink` in blocks while hashing and counting, with the
// refusals both the file copy and the in-memory read share. Returns the count.
template <typename Sink>
std::uint64_t stream_member(const ZipReader& archive, std::uint64_t index, const ZipEntryInfo& entry, Sha256& hash,
                            Sink&& sink) {
    const auto declared = static_cast<std::uint64_t>(entry.size);
    // Reading is bounded by the smaller of the declared size and the global member limit.
    const std::uint64_t limit = std::min(declared, MAX_MEMBER_BYTES);
    zip_file_t* member = zip_fopen_index(archive.get(), index, 0);
    if (member == nullptr) throw ZipError(zip_error_code_zip(zip_get_error(archive.get())), zip_strerror(archive.get()));
    struct Closer {
        zip_file_t* file;
        ~Closer() { zip_fclose(file); }
    } closer{member};
    // The block is at most limit + 1 bytes, so a small entry gets a small buffer and one extra
    // byte is enough to detect expansion; e.g. declared 10 gives an 11-byte block, and an 11-byte
    // read trips the check below.
    std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(BACKUP_COPY_BLOCK, limit + 1)));
    std::uint64_t count = 0;
    // Read until the library reports the end: only then has it compared
    // the CRC-32, and only counting here bounds what a lying entry yields.
    for (;;) {
        const zip_int64_t n = zip_fread(member, block.data(), block.size());
        if (n < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(member));
            // The library checks the count against the declared size at
            // the end of the data: a short entry is a size mismatch.
            if (code == ZIP_ER_INCONS && count < declared) refuse(msg::COPY_SIZE_MISMATCH, entry.name);
            throw ZipError(code, zip_file_strerror(member));
        }
        if (n == 0) break;
        count += static_cast<std::uint64_t>(n);
        // Refused before the excess bytes are hashed or passed to the sink.
        if (count > limit) refuse(msg::COPY_EXPANDED, entry.name);
        const std::string_view data(block.data(), static_cast<std::size_t>(n));
        hash.update(data);
        sink(data);
    }
    return count;
}

// Tally of temporary copies for member_temp_copies; relaxed ordering is enough because nothing
// else is synchronized through it.
std::atomic<std::uint64_t> temp_copies{0};

}  // namespace

MemberCopy copy_member_to_temp(const ZipReader& archive, std::uint64_t index, const ZipEntryInfo& entry) {
    const auto declared = static_cast<std::uint64_t>(entry.size);
    MemberCopy copy;
    try {
        // TempFile takes the path at once, so the copy is deleted if anything below throws or when
        // the returned MemberCopy is dropped.
        auto [out, path] = platform::create_unique_file(platform::temp_root(), MEMBER_TEMP_PREFIX, ".tmp", 0600);
        copy.file = TempFile(std::move(path));
        temp_copies.fetch_add(1, std::memory_order_relaxed);
        Sha256 hash;
        const std::uint64_t count =
            stream_member(archive, index, entry, hash, [&](std::string_view data) { out.write_all(data); });
        out.sync();
        out.close();
        // stream_member refuses only excess and flagged short reads; a short count that libzip did
        // not flag is refused here.
        if (count != declared) refuse(msg::COPY_SIZE_MISMATCH, entry.name);
        copy.size = count;
        copy.sha256 = hash.hex_upper();
    } catch (const BackupIntegrityError&) {
        throw;
    } catch (const std::exception& e) {
        // Errors that are not integrity errors, such as I/O failures, become COPY_FAILED with the
        // entry's name and the error kind.
        throw BackupIntegrityError(fmt::format(fmt::runtime(msg::COPY_FAILED), entry.name, error_kind_name(e)));
    }
    return copy;
}

MemberRead read_member(const ZipReader& archive, std::uint64_t index, const ZipEntryInfo& entry, bool keep) {
    const auto declared = static_cast<std::uint64_t>(entry.size);
    MemberRead read;
    try {
        // The reservation is capped at MAX_MEMBER_BYTES whatever size is declared; with keep false
        // the entry is still hashed and counted but nothing is stored.
        if (keep) read.bytes.reserve(static_cast<std::size_t>(std::min(declared, MAX_MEMBER_BYTES)));
        Sha256 hash;
        const std::uint64_t count = stream_member(archive, index, entry, hash, [&](std::string_view data) {
            if (keep) read.bytes.append(data);
        });
        if (count != declared) refuse(msg::COPY_SIZE_MISMATCH, entry.name);
        read.size = count;
        read.sha256 = hash.hex_upper();
    } catch (const BackupIntegrityError&) {
        throw;
    } catch (const std::exception& e) {
        throw BackupIntegrityError(fmt::format(fmt::runtime(msg::COPY_FAILED), entry.name, error_kind_name(e)));
    }
    return read;
}

MemberData read_member_for_check(const ZipReader& archive, std::uint64_t index, const ZipEntryInfo& entry,
                                 bool needs_file) {
    MemberData data;
    // Members needing no file that are at most BACKUP_COPY_BLOCK bytes, the boundary included, are
    // read into memory; all others go to a temporary file.
    if (!needs_file && static_cast<std::uint64_t>(entry.size) <= BACKUP_COPY_BLOCK) {
        MemberRead read = read_member(archive, index, entry, /*keep=*/true);
        data.bytes = std::move(read.bytes);
        data.size = read.size;
        data.sha256 = std::move(read.sha256);
        return data;
    }
    MemberCopy copy = copy_member_to_temp(archive, index, entry);
    data.file = std::move(copy.file);
    data.size = copy.size;
    data.sha256 = std::move(copy.sha256);
    return data;
}

std::uint64_t member_temp_copies() { return temp_copies.load(std::memory_order_relaxed); }

}  // namespace kestrova::backup_detail

namespace kestrova {

std::size_t cleanup_stale_backup_temporaries(const std::optional<fs::path>& root, double older_than_seconds) {
    try {
        const fs::path base = root ? *root : platform::temp_root();
        // The age is never below one hour, e.g. a request for 60 seconds still only removes copies
        // older than 3600 seconds.
        const double age = std::max(3600.0, older_than_seconds);
        const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
        // Only names in the unique-file pattern with MEMBER_TEMP_PREFIX and ".tmp" are candidates,
        // and any exception yields a count of zero.
        return platform::remove_stale_files(
            base, [](std::string_view name) { return platform::is_unique_file_name(name, MEMBER_TEMP_PREFIX, ".tmp"); },
            now_ns - static_cast<std::int64_t>(age * 1e9));
    } catch (...) {
        return 0;
    }
}

}  // namespace kestrova
