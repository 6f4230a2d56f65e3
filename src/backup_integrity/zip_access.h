#pragma once
// Reading backup archives and nested containers with libzip: opening without
// following links, entry facts for the entry checks, and bounded copies of
// entries into private temporary files.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "backup_integrity/backup_integrity.h"
#include "backup_integrity/errors.h"
#include "data_boundary/errors.h"
#include "data_boundary/zip_directory.h"

namespace kestrova::backup_detail {

// An archive open for reading; closed (discarding nothing) on destruction.
// Entry names come from the central directory's own bytes (the library turns
// a NUL inside a name into a blank), once the library is seen to list the
// same entries in the same order.
class ZipReader {
public:
    // Opens a regular file without following a final link. Throws ZipError
    // (ZIP_ER_NOZIP when no archive is recognised, ZIP_ER_INCONS when the
    // directory and the library disagree) or std::system_error.
    explicit ZipReader(const fs::path& path);
    // Reads an archive held in memory; `bytes` must outlive the reader.
    struct InMemory {};
    ZipReader(InMemory, std::string_view bytes);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    zip_t* get() const { return archive_; }
    std::uint64_t entry_count() const;
    ZipEntryInfo entry(std::uint64_t index) const;

private:
    void open(zip_source_t* source);  // takes the source, also on failure

    zip_t* archive_ = nullptr;
    std::optional<ZipDirectory> directory_;
};

// A private temporary file removed on destruction.
class TempFile {
public:
    TempFile() = default;
    explicit TempFile(fs::path path) : path_(std::move(path)) {}
    TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct MemberCopy {
    TempFile file;
    std::uint64_t size = 0;
    std::string sha256;  // upper-case hexadecimal
};

// Streams one entry into a new private temporary file in 1 MiB blocks while
// hashing and counting; refuses data beyond the declared size or 64 MiB, a
// count short of the declared size and any read failure (the entry is read
// to its end so that the CRC is checked).
MemberCopy copy_member_to_temp(const ZipReader& archive, std::uint64_t index, const ZipEntryInfo& entry);

struct MemberRead {
    std::string bytes;  // empty unless kept
    std::uint64_t size = 0;
    std::string sha256;  // upper-case hexadecimal
};

// The same bounded, CRC-checked read as the copy, kept in memory (or only
// hashed and counted when `keep` is false) for members of a nested container,
// which never need a file of their own.
MemberRead read_member(const ZipReader& archive, std::uint64_t index, const ZipEntryInfo& entry, bool keep);

// One member read for its checks. A member of at most one copy block whose
// check needs no file of its own is held in memory (`bytes`): it costs no
// more memory than the block the copy streams through, and spares a synced
// file per small member. Any other member is copied to a synced private
// temporary file (`file`). Both are read to the end with the same bounds.
struct MemberData {
    TempFile file;
    std::string bytes;
    std::uint64_t size = 0;
    std::string sha256;  // upper-case hexadecimal
    bool in_memory() const { return file.path().empty(); }
};

MemberData read_member_for_check(const ZipReader& archive, std::uint64_t index, const ZipEntryInfo& entry,
                                 bool needs_file);

// Temporary member files made so far by this process (a work count).
std::uint64_t member_temp_copies();

bool is_directory_entry(std::string_view name);

}  // namespace kestrova::backup_detail
