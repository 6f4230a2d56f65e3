#include "draw/model/png_stream.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "draw/model/errors.h"

namespace kestrova::draw {

namespace {

// Deflate output is cut into IDAT chunks of this size.
constexpr std::size_t CHUNK_BYTES = 256 * 1024;
constexpr std::size_t BYTES_PER_PIXEL = 3;
// Bytes filtered between looks at a filter's running cost.
constexpr std::size_t FILTER_BLOCK = 4096;

[[noreturn]] void fail(std::string_view reason) {
    throw DrawExportError(fmt::format(fmt::runtime(draw_messages::PNG_WRITE_FAILED), reason));
}

void put_u32(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

std::uint8_t paeth(int left, int up, int up_left) {
    const int p = left + up - up_left;
    const int pa = std::abs(p - left);
    const int pb = std::abs(p - up);
    const int pc = std::abs(p - up_left);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(left);
    if (pb <= pc) return static_cast<std::uint8_t>(up);
    return static_cast<std::uint8_t>(up_left);
}

// Bytes [from, n) of row `row` filtered with `type` into `to`, one plain
// loop per type so that the compiler can vectorise the simple ones.
void filter_bytes(int type, const std::uint8_t* row, const std::uint8_t* up, std::size_t from, std::size_t n,
                  std::uint8_t* to) {
    const std::size_t b = std::max(from, std::min(BYTES_PER_PIXEL, n));
    switch (type) {
        case 0:
            std::copy(row + from, row + n, to + from);
            break;
        case 1:
            std::copy(row + from, row + b, to + from);
            for (std::size_t i = b; i < n; ++i) to[i] = static_cast<std::uint8_t>(row[i] - row[i - BYTES_PER_PIXEL]);
            break;
        case 2:
            for (std::size_t i = from; i < n; ++i) to[i] = static_cast<std::uint8_t>(row[i] - up[i]);
            break;
        case 3:
            for (std::size_t i = from; i < b; ++i) to[i] = static_cast<std::uint8_t>(row[i] - (up[i] >> 1));
            for (std::size_t i = b; i < n; ++i) {
                to[i] = static_cast<std::uint8_t>(row[i] - ((row[i - BYTES_PER_PIXEL] + up[i]) >> 1));
            }
            break;
        default:
            for (std::size_t i = from; i < b; ++i) to[i] = static_cast<std::uint8_t>(row[i] - up[i]);
            for (std::size_t i = b; i < n; ++i) {
                to[i] = static_cast<std::uint8_t>(
                    row[i] - paeth(row[i - BYTES_PER_PIXEL], up[i], up[i - BYTES_PER_PIXEL]));
            }
            break;
    }
}

// The sum of the filtered bytes read as signed values, the usual measure of
// how well a row will compress.
std::uint64_t filter_cost(const std::uint8_t* filtered, std::size_t n) {
    // 32-bit sums vectorise well and hold rows of up to 33 million bytes
    // (the widest page's row is 60000).
    std::uint32_t cost = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto value = static_cast<std::int8_t>(filtered[i]);
        cost += static_cast<std::uint32_t>(value < 0 ? -value : value);
    }
    return cost;
}

}  // namespace

struct PngStream::Deflater {
    z_stream stream{};
    bool open = false;
    ~Deflater() {
        if (open) deflateEnd(&stream);
    }
};

PngStream::PngStream(std::uint32_t width, std::uint32_t height, Sink sink, std::uint32_t x_per_metre,
                     std::uint32_t y_per_metre)
    : width_(width), height_(height), sink_(std::move(sink)), deflater_(std::make_unique<Deflater>()) {
    if (width == 0 || height == 0) fail("empty image");
    const std::size_t row_bytes = static_cast<std::size_t>(width) * BYTES_PER_PIXEL;
    previous_.assign(row_bytes, 0);
    current_.assign(row_bytes, 0);
    filtered_.assign(row_bytes + 1, 0);
    trial_.assign(row_bytes + 1, 0);
    out_.assign(CHUNK_BYTES, 0);
    // The usual level: faster ones made the largest page's file twice as big.
    if (deflateInit(&deflater_->stream, Z_DEFAULT_COMPRESSION) != Z_OK) fail("the compressor could not start");
    deflater_->open = true;

    sink_(std::string_view("\x89PNG\r\n\x1a\n", 8));
    std::string header;
    put_u32(header, width);
    put_u32(header, height);
    header += '\x08';  // bit depth
    header += '\x02';  // colour type: RGB
    header += '\x00';  // deflate
    header += '\x00';  // adaptive filtering
    header += '\x00';  // not interlaced
    emit_chunk("IHDR", header);
    if (x_per_metre > 0 && y_per_metre > 0) {
        std::string resolution;
        put_u32(resolution, x_per_metre);
        put_u32(resolution, y_per_metre);
        resolution += '\x01';  // the unit is the metre
        emit_chunk("pHYs", resolution);
    }
}

PngStream::~PngStream() = default;

void PngStream::add_row(std::span<const std::uint32_t> pixels) {
    if (pixels.size() != width_ || rows_ >= height_) fail("row out of place");
    std::uint8_t* rgb = current_.data();
    for (const std::uint32_t p : pixels) {
        rgb[0] = static_cast<std::uint8_t>(p >> 16);
        rgb[1] = static_cast<std::uint8_t>(p >> 8);
        rgb[2] = static_cast<std::uint8_t>(p);
        rgb += BYTES_PER_PIXEL;
    }
    // The filter that leaves the smallest values wins, row by row; Up
    // first, as flat areas leave nothing after it.
    const std::size_t n = current_.size();
    std::uint64_t best = UINT64_MAX;
    for (const int type : {2, 1, 0, 4, 3}) {
        // In blocks, so that a filter already worse than the best stops.
        trial_[0] = static_cast<std::uint8_t>(type);
        std::uint64_t cost = 0;
        for (std::size_t from = 0; from < n && cost < best; from += FILTER_BLOCK) {
            const std::size_t to = std::min(n, from + FILTER_BLOCK);
            filter_bytes(type, current_.data(), previous_.data(), from, to, trial_.data() + 1);
            cost += filter_cost(trial_.data() + 1 + from, to - from);
        }
        if (cost < best) {
            best = cost;
            filtered_.swap(trial_);
        }
        if (best == 0) break;
    }
    ++rows_;
    deflate_row(Z_NO_FLUSH);
    previous_.swap(current_);
}

void PngStream::finish() {
    if (rows_ != height_) fail("missing rows");
    filtered_.clear();
    deflate_row(Z_FINISH);
    if (out_used_ > 0) {
        emit_chunk("IDAT", std::string_view(reinterpret_cast<const char*>(out_.data()), out_used_));
        out_used_ = 0;
    }
    emit_chunk("IEND", {});
}

void PngStream::deflate_row(int flush) {
    z_stream& z = deflater_->stream;
    z.next_in = filtered_.data();
    z.avail_in = static_cast<uInt>(filtered_.size());
    for (;;) {
        z.next_out = out_.data() + out_used_;
        z.avail_out = static_cast<uInt>(out_.size() - out_used_);
        const int result = deflate(&z, flush);
        if (result == Z_STREAM_ERROR) fail("the compressor failed");
        out_used_ = out_.size() - z.avail_out;
        if (out_used_ == out_.size()) {
            emit_chunk("IDAT", std::string_view(reinterpret_cast<const char*>(out_.data()), out_used_));
            out_used_ = 0;
            continue;
        }
        // Room was left: all input is taken, and at the end all output made.
        if (flush != Z_FINISH || result == Z_STREAM_END) break;
    }
}

void PngStream::emit_chunk(std::string_view type, std::string_view data) {
    std::string head;
    put_u32(head, static_cast<std::uint32_t>(data.size()));
    head += type;
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    // A null buffer would restart the sum: an empty chunk adds nothing.
    if (!data.empty()) crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    std::string tail;
    put_u32(tail, static_cast<std::uint32_t>(crc));
    sink_(head);
    if (!data.empty()) sink_(data);
    sink_(tail);
}

}  // namespace kestrova::draw
