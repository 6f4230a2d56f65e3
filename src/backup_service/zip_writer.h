#pragma once
// The backup archive writer: a standard ZIP written on our own descriptor.
// Each member's data is raw deflate (level 9), compressed in 1 MiB chunks on
// worker threads and joined into one stream; the member's header is written
// first and its CRC-32 and sizes patched once its data is complete, so no
// member is ever held whole in memory and no file but ours is written.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/tree_ops.h"

namespace kestrova {

// A stored member instead of deflate when deflate would shrink it by more
// than this ratio: the archive verifier refuses such members as bombs.
inline constexpr std::uint64_t ZIP_STORE_ABOVE_RATIO = 250;

// A date and time in the ZIP (MS-DOS) encoding.
struct ZipTime {
    std::uint16_t time = 0;
    std::uint16_t date = (1 << 5) | 1;  // 1980-01-01 00:00:00, the format's earliest
};
ZipTime zip_time_now_local();

struct ZipEntryOptions {
    bool zip64 = false;            // ZIP64 extra fields even when the sizes are small
    ZipTime modified{};
    std::uint32_t unix_mode = 0600;  // permission bits only, no file type
};

struct ZipEntryResult {
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint32_t crc32 = 0;
    bool stored = false;
};

namespace detail {
class ChunkCompressor;
// Joins a complete raw deflate stream to a following one: clears the final
// flag of its last block and ends it with an empty stored block, so that it
// ends on a byte boundary without being final. Throws std::runtime_error on
// a malformed stream.
void make_deflate_stream_joinable(std::string& stream);
}  // namespace detail

class ZipWriter {
public:
    // Writes into `file` from its current append position, which must be 0.
    explicit ZipWriter(platform::RandomAccessFile& file, unsigned worker_threads = 2);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void begin_entry(const std::string& name, const ZipEntryOptions& options);
    void write(std::string_view data);
    ZipEntryResult end_entry();
    // A whole member from memory (the manifest).
    ZipEntryResult add_entry(const std::string& name, std::string_view data, const ZipEntryOptions& options);
    // Writes the central directory and the end records; no entry may follow.
    void finish();

private:
    struct Entry {
        std::string name;
        ZipEntryOptions options;
        std::uint64_t header_offset = 0;
        std::uint64_t data_offset = 0;
        ZipEntryResult result;
    };
    void submit_pending(bool last);
    void collect_one();
    void convert_to_stored(Entry& entry);
    void patch_local_header(const Entry& entry);

    platform::RandomAccessFile& file_;
    std::unique_ptr<detail::ChunkCompressor> compressor_;
    std::deque<Entry> entries_;
    bool open_ = false;
    bool finished_ = false;
    std::string pending_;
    std::uint64_t entry_size_ = 0;
    std::uint32_t entry_crc_ = 0;
};

}  // namespace kestrova
