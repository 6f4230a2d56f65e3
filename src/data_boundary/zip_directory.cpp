/*
 * Reads a ZIP central directory from the archive's own bytes. locate scans the archive's last
 * bytes backwards for an end record. location_at checks that record, and the ZIP64 end record when
 * a locator stands before it, and yields the directory's offset, size and count. walk then parses
 * exactly that many central records. Both read overloads share this path: one slices an archive
 * held in memory, the other reads the tail and then the directory through a callback into owned
 * storage. same_entry compares a library's report of one entry with a parsed record.
 */
#include "data_boundary/zip_directory.h"

#include "data_boundary/zip_records.h"

#include <algorithm>
#include <cstring>

namespace kestrova {

namespace {

// These are the fixed parts of the end record, the ZIP64 locator, the ZIP64 end record and a
// central record, without names, extras or comments.
constexpr std::size_t END_BYTES = 22;
constexpr std::size_t LOCATOR_BYTES = 20;
constexpr std::size_t END64_BYTES = 56;
constexpr std::size_t CENTRAL_BYTES = 46;
// The end record's comment length is a 16-bit field, which bounds how far before the archive's end
// the record can start.
constexpr std::size_t MAX_COMMENT = 0xFFFF;

// Little-endian readers; the caller must make sure the bytes exist.
std::uint16_t u16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
std::uint32_t u32(const char* p) { return u16(p) | (static_cast<std::uint32_t>(u16(p + 2)) << 16); }
std::uint64_t u64(const char* p) { return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32); }

struct Location {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
};

// The directory named by the end record at `end` (an offset into `tail`,
// which starts at `tail_start` in the archive), with the ZIP64 record in
// charge when a locator stands just before it. Every field the short record
// does not leave saturated must agree with the ZIP64 record, so that readers
// that honour only one of them see the same directory.
std::optional<Location> location_at(std::string_view tail, std::uint64_t tail_start, std::size_t end,
                                    const ZipDirectory::ReadAt& read_at) {
    const char* record = tail.data() + end;
    const std::uint16_t disk = u16(record + 4);
    const std::uint16_t directory_disk = u16(record + 6);
    const std::uint16_t disk_count = u16(record + 8);
    const std::uint16_t count16 = u16(record + 10);
    const std::uint32_t size32 = u32(record + 12);
    const std::uint32_t offset32 = u32(record + 16);
    std::uint64_t limit = tail_start + end;  // the directory ends before the end record
    Location found{offset32, size32, count16};
    // The check end >= LOCATOR_BYTES keeps the locator read inside tail.
    if (end >= LOCATOR_BYTES && u32(record - LOCATOR_BYTES) == zip::ZIP64_LOCATOR_SIGNATURE) {
        const char* locator = record - LOCATOR_BYTES;
        const std::uint64_t end64 = u64(locator + 8);
        limit -= LOCATOR_BYTES;
        // The locator is refused when it names another disk or more than one disk in total. It is
        // also refused when the ZIP64 end record it points to would not fit wholly before the
        // locator.
        if (u32(locator + 4) != 0 || u32(locator + 16) > 1 || end64 > limit || limit - end64 < END64_BYTES) {
            return std::nullopt;
        }
        char end64_record[END64_BYTES];
        // The ZIP64 end record may lie before the tail, so it is fetched through read_at.
        if (!read_at(end64, end64_record, END64_BYTES) || u32(end64_record) != zip::ZIP64_END_SIGNATURE) {
            return std::nullopt;
        }
        // Offsets 16 and 20 are this disk's number and the directory's disk; both must be 0.
        if (u32(end64_record + 16) != 0 || u32(end64_record + 20) != 0) return std::nullopt;
        const std::uint64_t disk_count64 = u64(end64_record + 24);
        found = {u64(end64_record + 48), u64(end64_record + 40), u64(end64_record + 32)};
        // The entries on this disk (offset 24) must equal the total (offset 32), as in a
        // single-disk archive.
        if (disk_count64 != found.count) return std::nullopt;
        const auto agrees = [](std::uint64_t short_value, std::uint64_t saturated, std::uint64_t value) {
            return short_value == saturated || short_value == value;
        };
        // Each short field must be saturated or equal to the ZIP64 value. For example, a count16
        // of 0xFFFF always passes, while a count16 of 3 passes only when the ZIP64 count is 3.
        if (!agrees(disk, zip::MAX16, 0) || !agrees(directory_disk, zip::MAX16, 0) ||
            !agrees(count16, zip::MAX16, found.count) || !agrees(disk_count, zip::MAX16, found.count) ||
            !agrees(size32, zip::MAX32, found.size) || !agrees(offset32, zip::MAX32, found.offset)) {
            return std::nullopt;
        }
        // With ZIP64, the directory must end before the ZIP64 end record.
        limit = end64;
    } else if (disk != 0 || directory_disk != 0 || disk_count != count16) {
        return std::nullopt;
    }
    // Comparing by subtraction avoids overflow in offset plus size; the directory must end at or
    // before limit.
    if (found.offset > limit || limit - found.offset < found.size) return std::nullopt;
    // Each central record takes at least 46 bytes, so a count above size / 46 cannot fit (size 92
    // allows at most 2 records). This also bounds the reserve in walk.
    if (found.count > found.size / CENTRAL_BYTES) return std::nullopt;
    return found;
}

// The last end record in `tail` (the archive's last bytes) whose comment
// fits and whose directory lies before it.
std::optional<Location> locate(std::string_view tail, std::uint64_t tail_start, const ZipDirectory::ReadAt& read_at) {
    if (tail.size() < END_BYTES) return std::nullopt;
    // The scan starts at the last position where an end record fits and moves backwards, so the
    // last match wins. The test end-- > 0 still checks position 0.
    for (std::size_t end = tail.size() - END_BYTES + 1; end-- > 0;) {
        if (u32(tail.data() + end) != zip::END_SIGNATURE) continue;
        // The comment must fit in the bytes after the record; it need not reach the end exactly.
        if (u16(tail.data() + end + 20) > tail.size() - end - END_BYTES) continue;
        // A signature whose record fails the checks is passed over, and the scan goes on to
        // earlier positions.
        if (std::optional<Location> found = location_at(tail, tail_start, end, read_at)) return found;
    }
    return std::nullopt;
}

// The value a saturated field defers to: the ZIP64 field's next eight bytes.
bool take64(std::string_view& field, std::uint64_t& value) {
    if (field.size() < 8) return false;
    value = u64(field.data());
    field.remove_prefix(8);
    return true;
}

// The records of `directory`, exactly `count` of them filling it whole.
bool walk(std::string_view directory, std::uint64_t count, std::vector<ZipDirectoryEntry>& entries) {
    // location_at already bounded count by size / 46, so this reservation is bounded by the
    // directory's bytes.
    entries.reserve(static_cast<std::size_t>(count));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // at never exceeds directory.size(), so this subtraction cannot wrap.
        if (directory.size() - at < CENTRAL_BYTES) return false;
        const char* record = directory.data() + at;
        if (u32(record) != zip::CENTRAL_SIGNATURE) return false;
        const std::size_t name_length = u16(record + 28);
        const std::size_t extra_length = u16(record + 30);
        const std::size_t comment_length = u16(record + 32);
        const std::size_t length = CENTRAL_BYTES + name_length + extra_length + comment_length;
        if (directory.size() - at < length) return false;
        ZipDirectoryEntry entry;
        entry.flags = u16(record + 8);
        entry.method = u16(record + 10);
        entry.crc = u32(record + 16);
        entry.compressed_size = u32(record + 20);
        entry.size = u32(record + 24);
        entry.external_attributes = u32(record + 38);
        // The name is a view into directory: the caller's archive, or storage_ when read piece by
        // piece.
        entry.name = directory.substr(at + CENTRAL_BYTES, name_length);
        // Only the two sizes are taken from the ZIP64 field; the header offset is not read.
        const bool wide_size = entry.size == zip::MAX32;
        const bool wide_compressed = entry.compressed_size == zip::MAX32;
        // The ZIP64 field holds values only for the saturated fields, size first. For example,
        // when only compressed_size is saturated, its value is the field's first eight bytes.
        if (wide_size || wide_compressed) {
            std::string_view extra = directory.substr(at + CENTRAL_BYTES + name_length, extra_length);
            std::string_view field;
            bool present = false;
            while (extra.size() >= 4) {
                const std::uint16_t id = u16(extra.data());
                const std::size_t field_length = u16(extra.data() + 2);
                // An extra field that overruns the extra data ends the search, and the record is
                // then rejected for lacking ZIP64.
                if (extra.size() - 4 < field_length) break;
                if (id == zip::ZIP64_EXTRA_ID) {
                    field = extra.substr(4, field_length);
                    present = true;
                    break;
                }
                extra.remove_prefix(4 + field_length);
            }
            if (!present) return false;
            // A ZIP64 field too short for a saturated size rejects the whole directory.
            if (wide_size && !take64(field, entry.size)) return false;
            if (wide_compressed && !take64(field, entry.compressed_size)) return false;
        }
        entries.push_back(entry);
        at += length;
    }
    // The records must fill the directory exactly; leftover bytes reject it.
    return at == directory.size();
}

std::size_t tail_length(std::uint64_t archive_size) {
    // The tail holds the end record with the longest comment plus a locator before it; smaller
    // archives are taken whole.
    return static_cast<std::size_t>(std::min<std::uint64_t>(archive_size, END_BYTES + MAX_COMMENT + LOCATOR_BYTES));
}

}  // namespace

std::optional<ZipDirectory> ZipDirectory::read(std::string_view archive) {
    const ReadAt read_at = [archive](std::uint64_t offset, char* out, std::size_t length) {
        // The range check subtracts, so offset plus length cannot overflow.
        if (offset > archive.size() || archive.size() - offset < length) return false;
        std::memcpy(out, archive.data() + offset, length);
        return true;
    };
    const std::size_t tail = tail_length(archive.size());
    const std::optional<Location> found = locate(archive.substr(archive.size() - tail), archive.size() - tail, read_at);
    if (!found) return std::nullopt;
    ZipDirectory directory;
    // location_at kept offset plus size within the tail's start, so this slice lies inside
    // archive.
    const std::string_view bytes = archive.substr(static_cast<std::size_t>(found->offset), static_cast<std::size_t>(found->size));
    if (!walk(bytes, found->count, directory.entries_)) return std::nullopt;
    return directory;
}

std::optional<ZipDirectory> ZipDirectory::read(std::uint64_t archive_size, const ReadAt& read_at) {
    const std::size_t tail_size = tail_length(archive_size);
    const std::unique_ptr<char[]> tail(new char[tail_size]);
    // tail_size never exceeds archive_size, so the start cannot underflow.
    if (!read_at(archive_size - tail_size, tail.get(), tail_size)) return std::nullopt;
    const std::optional<Location> found =
        locate(std::string_view(tail.get(), tail_size), archive_size - tail_size, read_at);
    if (!found) return std::nullopt;
    ZipDirectory directory;
    const auto size = static_cast<std::size_t>(found->size);
    // At least one byte is allocated even when the directory is empty and zero bytes are read into
    // it.
    directory.storage_.reset(new char[std::max<std::size_t>(size, 1)]);
    if (!read_at(found->offset, directory.storage_.get(), size)) return std::nullopt;
    if (!walk(std::string_view(directory.storage_.get(), size), found->count, directory.entries_)) return std::nullopt;
    return directory;
}

bool ZipDirectory::same_entry(std::size_t index, std::string_view reported_name, std::uint64_t size,
                              std::uint64_t compressed_size) const {
    if (index >= entries_.size()) return false;
    const ZipDirectoryEntry& entry = entries_[index];
    if (entry.size != size || entry.compressed_size != compressed_size) return false;
    // The lengths must match, and the bytes must be equal, except that a stored NUL may read as a
    // blank in the library's report.
    return std::equal(entry.name.begin(), entry.name.end(), reported_name.begin(), reported_name.end(),
                      [](char stored, char reported) { return stored == reported || (stored == '\0' && reported == ' '); });
}

}  // namespace kestrova
