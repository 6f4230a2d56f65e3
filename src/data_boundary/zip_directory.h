#pragma once
// The central directory of a ZIP archive read from its own bytes. An archive
// library may rewrite what it stores (libzip turns a NUL inside a name into a
// blank, other readers cut the name there), so every reader that takes names
// from an archive applies its name rules to these records, after checking
// that its library lists the same entries in the same order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrova {

// One central-directory record, sizes taken from its ZIP64 field where the
// record defers to one.
struct ZipDirectoryEntry {
    std::string_view name;  // the stored bytes, NUL bytes included
    std::uint16_t flags = 0;  // general-purpose bits (0x800: the name is UTF-8)
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint32_t external_attributes = 0;

    bool utf8_name() const { return (flags & 0x800) != 0; }
};

class ZipDirectory {
public:
    // Fills `length` bytes at `offset` of the archive; false when it cannot.
    using ReadAt = std::function<bool(std::uint64_t offset, char* out, std::size_t length)>;

    // Over an archive held whole in memory; the names point into `archive`,
    // which must outlive the result. Absent when the archive has no
    // end-of-central-directory record (ZIP64 where it has one) leading to a
    // directory of exactly the records it announces, each whole and inside it.
    static std::optional<ZipDirectory> read(std::string_view archive);
    // Over an archive read piece by piece (its end, then the directory
    // itself, which the result keeps a copy of); same rules.
    static std::optional<ZipDirectory> read(std::uint64_t archive_size, const ReadAt& read_at);

    const std::vector<ZipDirectoryEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    const ZipDirectoryEntry& operator[](std::size_t index) const { return entries_[index]; }

    // Whether an archive library's account of entry `index` is this record:
    // its name as the library keeps the raw bytes (a NUL may have become a
    // blank, nothing else may differ) and its two sizes.
    bool same_entry(std::size_t index, std::string_view reported_name, std::uint64_t size,
                    std::uint64_t compressed_size) const;

private:
    std::unique_ptr<char[]> storage_;  // the directory's bytes when read piece by piece
    std::vector<ZipDirectoryEntry> entries_;
};

}  // namespace kestrova
