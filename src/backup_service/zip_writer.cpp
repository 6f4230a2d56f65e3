// The backup archive writer. Layout follows the ZIP application note: local
// header, data, and at the end the central directory, with ZIP64 extra
// fields where asked or needed and ZIP64 end records when the counts or
// offsets need them.

#include "backup_service/zip_writer.h"

#include <zlib.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <libdeflate.h>

#include "data_boundary/sha256.h"
#include "data_boundary/zip_records.h"
#include "platform/platform.h"

namespace kestrova {

namespace {

using zip::MAX32;
constexpr int DEFLATE_LEVEL = 9;

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The records of an entry: names are marked UTF-8 only when they need it,
// and the permission bits go in the upper half of the external attributes.
zip::MemberRecord record_of(const std::string& name, const ZipEntryOptions& options, std::uint64_t header_offset,
                            const ZipEntryResult& result) {
    zip::MemberRecord record;
    record.name = name;
    record.flags = is_ascii(name) ? 0 : zip::FLAG_UTF8_NAME;
    record.method = result.stored ? zip::METHOD_STORED : zip::METHOD_DEFLATE;
    record.dos_time = options.modified.time;
    record.dos_date = options.modified.date;
    record.crc32 = result.crc32;
    record.compressed_size = result.compressed_size;
    record.size = result.size;
    record.header_offset = header_offset;
    record.zip64 = options.zip64;
    record.made_by = zip::MADE_BY_UNIX;
    // Only the twelve permission bits are kept and moved to the upper 16 bits: mode 0600 becomes
    // 0x01800000.
    record.external_attributes = (options.unix_mode & 07777u) << 16;
    return record;
}

std::uint32_t crc_update(std::uint32_t crc, std::string_view data) {
    while (!data.empty()) {
        // zlib takes a uInt length, so long input is fed in pieces of at most 2^30 bytes, each
        // continuing the same CRC.
        const auto n = static_cast<uInt>(std::min<std::size_t>(data.size(), 1u << 30));
        crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data.data()), n));
        data.remove_prefix(n);
    }
    return crc;
}

// Raw deflate of one chunk as a complete stream (final block included).
class ChunkDeflater {
public:
    ChunkDeflater() {
        compressor_ = libdeflate_alloc_compressor(DEFLATE_LEVEL);
        // libdeflate returns null when it cannot allocate; that case is reported as
        // std::bad_alloc.
        if (compressor_ == nullptr) throw std::bad_alloc();
    }
    ~ChunkDeflater() { libdeflate_free_compressor(compressor_); }
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    std::string compress(std::string_view in) {
        std::string out;
        // The buffer is sized to libdeflate's worst-case bound for this input; a return of 0 means
        // the output did not fit.
        out.resize(libdeflate_deflate_compress_bound(compressor_, in.size()));
        const std::size_t n = libdeflate_deflate_compress(compressor_, in.data(), in.size(), out.data(), out.size());
        if (n == 0) throw std::runtime_error("deflate failed");
        out.resize(n);
        return out;
    }

private:
    libdeflate_compressor* compressor_ = nullptr;
};

}  // namespace

ZipTime zip_time_now_local() {
    const platform::CivilTime now = platform::local_now();
    ZipTime t;
    // The DOS date holds the years 1980 to 2107 in seven bits, so any year outside that range is
    // clamped to the nearest end.
    const int year = std::max(1980, std::min(2107, now.year));
    t.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (now.month << 5) | now.day);
    // Seconds are stored halved, so the time has two-second resolution: 59 seconds is stored as
    // 29.
    t.time = static_cast<std::uint16_t>((now.hour << 11) | (now.minute << 5) | (now.second / 2));
    return t;
}

namespace detail {

// Compresses chunks on worker threads; results are taken in submission order.
class ChunkCompressor {
public:
    // Shared by the owner's jobs_ list and, while it is being compressed, by one worker; output,
    // done and error are written under mutex_.
    struct Job {
        std::string input;
        bool last = false;
        std::string output;
        bool done = false;
        std::exception_ptr error;
    };

    explicit ChunkCompressor(unsigned threads) {
        // At least one worker is started even when 0 threads are asked for.
        for (unsigned i = 0; i < std::max(1u, threads); ++i) workers_.emplace_back([this] { run(); });
    }
    ~ChunkCompressor() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_workers_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    std::size_t in_flight() const { return jobs_.size(); }
    // The number of chunks that may be submitted and not yet taken; submit_pending collects output
    // before exceeding it, which bounds the memory held in chunks.
    std::size_t window() const { return workers_.size() * 2; }

    // The job goes to queue_ for the workers and to jobs_ for the owner, which takes outputs in
    // submission order however the workers finish.
    void submit(std::string input, bool last) {
        auto job = std::make_shared<Job>();
        job->input = std::move(input);
        job->last = last;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(job);
        }
        jobs_.push_back(std::move(job));
        wake_workers_.notify_one();
    }

    // The oldest job's output, waiting for it.
    std::string take() {
        // Precondition: at least one job is in flight. An error raised while compressing is
        // rethrown here, on the owner thread.
        std::shared_ptr<Job> job = std::move(jobs_.front());
        jobs_.pop_front();
        std::unique_lock lock(mutex_);
        job_done_.wait(lock, [&] { return job->done; });
        if (job->error) std::rethrow_exception(job->error);
        return std::move(job->output);
    }

    // Drops every job not yet taken (after a failure).
    void discard() {
        {
            std::lock_guard lock(mutex_);
            // Removes the jobs no worker has started, so they are never compressed.
            queue_.clear();
        }
        while (!jobs_.empty()) {
            std::shared_ptr<Job> job = std::move(jobs_.front());
            jobs_.pop_front();
            std::unique_lock lock(mutex_);
            // Waits until the job is done or no worker holds it; a job cleared from the queue has
            // only this reference and ends the wait at once.
            job_done_.wait(lock, [&] { return job->done || job.use_count() == 1; });
        }
    }

private:
    // Each worker owns one deflater for its lifetime. The queue is read under the lock, but
    // compression runs outside it so the workers work in parallel.
    void run() {
        ChunkDeflater deflater;
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_workers_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                // Stopping wins over queued work: a worker returns without taking the remaining
                // jobs.
                if (stopping_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            std::string output;
            std::exception_ptr error;
            try {
                output = deflater.compress(job->input);
                // Every chunk but the member's last is made joinable, so the chunks written in
                // order form one raw deflate stream with a single final block.
                if (!job->last) make_deflate_stream_joinable(output);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                job->output = std::move(output);
                job->input = std::string();
                job->error = error;
                job->done = true;
            }
            job_done_.notify_all();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_workers_;
    std::condition_variable job_done_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::deque<std::shared_ptr<Job>> jobs_;  // submitted, not taken; owner thread only
    bool stopping_ = false;
};

}  // namespace detail

ZipWriter::ZipWriter(platform::RandomAccessFile& file, unsigned worker_threads)
    : file_(file), compressor_(std::make_unique<detail::ChunkCompressor>(worker_threads)) {
    if (file_.append_position() != 0) throw std::logic_error("ZipWriter needs an empty file");
}

ZipWriter::~ZipWriter() {
    // Waits for any chunk still being compressed before the compressor, and with it the workers,
    // is destroyed.
    if (compressor_) compressor_->discard();
}

void ZipWriter::begin_entry(const std::string& name, const ZipEntryOptions& options) {
    // Entries are written one at a time and none after finish(); a name must be non-empty and fit
    // the 16-bit name length.
    if (open_ || finished_) throw std::logic_error("ZIP entry already open");
    if (name.empty() || name.size() > zip::MAX16) throw std::invalid_argument("bad ZIP member name");
    Entry entry;
    entry.name = name;
    entry.options = options;
    entry.header_offset = file_.append_position();
    // Deflated, CRC-32 and sizes 0 until the data is written: patched then.
    std::string header;
    // The placeholder result has zero sizes and CRC and is not marked stored, so the header at
    // first says deflate.
    zip::append_local_header(header, record_of(entry.name, options, entry.header_offset, ZipEntryResult{}));
    file_.write_all(header);
    entry.data_offset = file_.append_position();
    entries_.push_back(std::move(entry));
    open_ = true;
    pending_.clear();
    entry_size_ = 0;
    entry_crc_ = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
}

void ZipWriter::submit_pending(bool last) {
    while (compressor_->in_flight() >= compressor_->window()) collect_one();
    compressor_->submit(std::move(pending_), last);
    // Reset explicitly, since a moved-from string is left in an unspecified state.
    pending_ = std::string();
}

// Outputs are written in submission order, so the chunks land in the file in the order the data
// arrived.
void ZipWriter::collect_one() { file_.write_all(compressor_->take()); }

void ZipWriter::write(std::string_view data) {
    if (!open_) throw std::logic_error("no ZIP entry open");
    entry_crc_ = crc_update(entry_crc_, data);
    entry_size_ += data.size();
    while (!data.empty()) {
        // A full chunk waits until more data shows it is not the last one.
        if (pending_.size() == COPY_BLOCK_SIZE) submit_pending(false);
        if (pending_.capacity() < COPY_BLOCK_SIZE) pending_.reserve(COPY_BLOCK_SIZE);
        const std::size_t take = std::min(data.size(), COPY_BLOCK_SIZE - pending_.size());
        pending_.append(data.data(), take);
        data.remove_prefix(take);
    }
}

ZipEntryResult ZipWriter::end_entry() {
    if (!open_) throw std::logic_error("no ZIP entry open");
    Entry& entry = entries_.back();
    // An empty member submits no chunk and writes no data, so it ends up stored with zero sizes.
    if (entry_size_ > 0) {
        submit_pending(true);
        while (compressor_->in_flight() > 0) collect_one();
    }
    pending_ = std::string();
    entry.result.size = entry_size_;
    entry.result.crc32 = entry_crc_;
    // The compressed size is what the chunks added to the file after the local header.
    entry.result.compressed_size = file_.append_position() - entry.data_offset;
    entry.result.stored = entry_size_ == 0;
    // Without zip64, either size reaching MAX32 throws std::length_error; the check runs on the
    // deflated size, before any conversion.
    if (!entry.options.zip64 && (entry.result.size >= MAX32 || entry.result.compressed_size >= MAX32)) {
        throw std::length_error("ZIP member needs ZIP64 sizes");
    }
    // Example: 1,000,000 bytes deflated to 3,000 gives 3,000 × 250 = 750,000, which is below the
    // size, so the member is rewritten stored.
    if (entry_size_ > 0 && entry.result.compressed_size * ZIP_STORE_ABOVE_RATIO < entry_size_) convert_to_stored(entry);
    patch_local_header(entry);
    open_ = false;
    return entry.result;
}

// The deflated bytes are read back, the file is cut to data_offset, and the inflated data is
// written again; the result must match the CRC-32 and size taken while the data was first written.
void ZipWriter::convert_to_stored(Entry& entry) {
    // The deflated form is at most 1/250 of the data, so it is small: take it
    // back and inflate it in place of itself, never reading the source again.
    std::string compressed(static_cast<std::size_t>(entry.result.compressed_size), '\0');
    std::size_t got = 0;
    while (got < compressed.size()) {
        const std::size_t n = file_.read_at(entry.data_offset + got, compressed.data() + got, compressed.size() - got);
        // A read of 0 bytes before the whole deflated size has been read means the file is shorter
        // than recorded.
        if (n == 0) throw std::runtime_error("archive shrank while a member was written");
        got += n;
    }
    file_.truncate(entry.data_offset);
    z_stream z{};
    // Window bits of -15 select raw deflate with no zlib header, matching what libdeflate
    // produced.
    if (inflateInit2(&z, -15) != Z_OK) throw std::bad_alloc();
    std::string block(COPY_BLOCK_SIZE, '\0');
    z.next_in = reinterpret_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    std::uint64_t total = 0;
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    int rc = Z_OK;
    try {
        while (rc != Z_STREAM_END) {
            z.next_out = reinterpret_cast<Bytef*>(block.data());
            z.avail_out = static_cast<uInt>(block.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error("stored copy of a member failed");
            const std::string_view produced(block.data(), block.size() - z.avail_out);
            // No output with the input used up and no stream end means a truncated stream; this
            // check stops an endless loop.
            if (rc == Z_OK && produced.empty() && z.avail_in == 0) throw std::runtime_error("stored copy of a member failed");
            crc = crc_update(crc, produced);
            total += produced.size();
            file_.write_all(produced);
        }
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    inflateEnd(&z);
    if (total != entry.result.size || crc != entry.result.crc32) throw std::runtime_error("stored copy of a member differs");
    entry.result.compressed_size = total;
    entry.result.stored = true;
}

void ZipWriter::patch_local_header(const Entry& entry) {
    // The header is rewritten whole: only method, CRC-32 and sizes differ.
    std::string header;
    // Built from the same name, options and offset as the placeholder header, and written at
    // header_offset over it.
    zip::append_local_header(header, record_of(entry.name, entry.options, entry.header_offset, entry.result));
    file_.write_at(entry.header_offset, header);
}

ZipEntryResult ZipWriter::add_entry(const std::string& name, std::string_view data, const ZipEntryOptions& options) {
    // Follows the rules of begin_entry, write and end_entry, so no other entry may be open.
    begin_entry(name, options);
    write(data);
    return end_entry();
}

void ZipWriter::finish() {
    if (open_ || finished_) throw std::logic_error("ZIP archive cannot be finished now");
    const std::uint64_t directory_offset = file_.append_position();
    std::string directory;
    for (const Entry& entry : entries_) {
        zip::append_central_record(directory, record_of(entry.name, entry.options, entry.header_offset, entry.result));
        // The directory is flushed whenever it reaches COPY_BLOCK_SIZE, so memory stays bounded
        // however many entries there are.
        if (directory.size() >= COPY_BLOCK_SIZE) {
            file_.write_all(directory);
            directory.clear();
        }
    }
    file_.write_all(directory);
    const std::uint64_t directory_size = file_.append_position() - directory_offset;
    std::string end;
    // The end records take the entry count, the directory offset and the directory size.
    zip::append_end_records(end, entries_.size(), directory_offset, directory_size, zip::MADE_BY_UNIX);
    file_.write_all(end);
    finished_ = true;
}

}  // namespace kestrova
