/*
 * Checks picture files for structural soundness before any decoder sees them: each format check
 * walks one container (PNG chunks, JPEG segments, GIF blocks, BMP headers, WebP RIFF chunks) and
 * returns false instead of throwing. Every declared length is checked against the bytes that
 * remain before it is followed. Every declared size goes through picture_pixels_fit. All reading
 * goes through Walker, which reads forward in 64 KiB blocks from the device's current position and
 * seeks only for long skips, so the device is left at some point inside the file. Nothing is
 * decoded; PNG is the only format whose checksums are verified, using zlib's crc32.
 */
#include "backup_integrity/picture_walk.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace kestrova::backup_detail {

namespace {

// Buffered forward reading of a device with the file's size known, so that
// every length can be checked against what is left before it is followed.
class Walker {
public:
    // Takes the device's size and current position when it is built, so positions are absolute
    // file offsets and left() counts to the end of the file; the device must not be moved by
    // anyone else while the walker is in use.
    explicit Walker(QIODevice& in) : in_(in), size_(in.size()), base_(in.pos()), buffer_(65536) {}

    // Bytes from the logical position, not from the device position, to the end of the file;
    // buffered but unread bytes still count as left.
    std::uint64_t left() const { return static_cast<std::uint64_t>(size_ - position()); }
    qint64 position() const { return base_ + static_cast<qint64>(at_); }

    // The next byte, or -1 at the end of the file.
    int byte() {
        // Refills only when the buffer is used up; the cast to unsigned char keeps 0xFF as 255, so
        // that -1 can only mean the end of the file.
        if (at_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(buffer_[at_++]);
    }

    // Exactly n bytes into out, or false when the file ends first.
    bool read(void* out, std::size_t n) {
        auto* target = static_cast<char*>(out);
        while (n > 0) {
            // Copies across as many refills as needed; on a short file it returns false with the
            // walker advanced and part of out already written.
            if (at_ == end_ && !refill()) return false;
            const std::size_t part = std::min(n, end_ - at_);
            std::memcpy(target, buffer_.data() + at_, part);
            at_ += part;
            target += part;
            n -= part;
        }
        return true;
    }

    // Steps over n bytes, which must all lie within the file.
    bool skip(std::uint64_t n) {
        // Refuses before moving at all if n passes the end of the file, so a length taken from the
        // file can never send the walker past its end.
        if (n > left()) return false;
        if (n <= end_ - at_) {
            at_ += static_cast<std::size_t>(n);
            return true;
        }
        // For a skip past the buffer, it seeks the device to the absolute target and empties the
        // buffer, so the next read refills from there; at_ = 100 with n = 70000 seeks to
        // position() + 70000.
        const qint64 target = position() + static_cast<qint64>(n);
        if (!in_.seek(target)) return false;
        base_ = target;
        at_ = end_ = 0;
        return true;
    }

    // Steps to the next 0xFF byte and past it; false at the end of the file.
    bool skip_past_ff() {
        for (;;) {
            if (at_ == end_ && !refill()) return false;
            // Searches only the unread part of the buffer; if no 0xFF is found, the whole buffer
            // counts as consumed and the next block is read.
            const void* found = std::memchr(buffer_.data() + at_, 0xFF, end_ - at_);
            if (found != nullptr) {
                at_ = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data()) + 1;
                return true;
            }
            at_ = end_;
        }
    }

private:
    bool refill() {
        // Callers refill only when at_ == end_, so every buffered byte has been consumed and base_
        // moves past all of them; a read of zero or fewer bytes counts as the end, whether it
        // comes from an error or from the end of the file.
        base_ += static_cast<qint64>(end_);
        at_ = end_ = 0;
        const qint64 n = in_.read(buffer_.data(), static_cast<qint64>(buffer_.size()));
        if (n <= 0) return false;
        end_ = static_cast<std::size_t>(n);
        return true;
    }

    QIODevice& in_;
    qint64 size_;
    qint64 base_;  // file offset of buffer_[0]
    std::vector<char> buffer_;
    // at_ is the next unread index and end_ the count of valid bytes; they are equal exactly when
    // the buffer is empty.
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

// Fixed-width readers over raw bytes: big-endian for PNG and JPEG, little-endian for GIF, BMP and
// WebP, with le24 for WebP's three-byte fields.
std::uint32_t be16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) { return (be16(p) << 16) | be16(p + 2); }
std::uint32_t le16(const unsigned char* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }
std::uint32_t le24(const unsigned char* p) { return le16(p) | (std::uint32_t{p[2]} << 16); }
std::uint32_t le32(const unsigned char* p) { return le16(p) | (le16(p + 2) << 16); }

// --- JPEG ---

bool is_frame_marker(int marker) {
    // C0-CF are frame headers except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Restart markers appear inside entropy-coded data and carry no length field.
bool is_restart_marker(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

// After a scan header: the entropy-coded data up to the next marker that is
// neither a stuffed zero nor a restart. Returns that marker, or -1.
int jpeg_entropy_data(Walker& walk) {
    // Inside a scan, 0xFF 0x00 is a stuffed data byte and 0xFF followed by D0-D7 is a restart, so
    // both go on scanning; any other marker ends the data. FF 00 and FF D3 continue, while FF FF
    // D9 returns 0xD9 for the caller to handle as the next segment.
    for (;;) {
        if (!walk.skip_past_ff()) return -1;
        int next = walk.byte();
        while (next == 0xFF) next = walk.byte();  // fill bytes
        if (next < 0) return -1;
        if (next != 0x00 && !is_restart_marker(next)) return next;
    }
}

// --- WebP ---

// The dimensions a VP8 or VP8L bitstream's own header gives.
bool webp_bitstream_size(Walker& walk, std::string_view type, std::uint32_t size, std::uint32_t& width,
                         std::uint32_t& height) {
    // VP8 keeps a three-byte frame tag, the start code 9D 01 2A and two 16-bit sizes whose top two
    // bits are scaling, masked off here. Bits 5 and up of the tag give the first partition's
    // length. Any type other than "VP8 " is read as VP8L, and callers pass only these two.
    if (type == "VP8 ") {
        unsigned char head[10];
        if (size < sizeof head || !walk.read(head, sizeof head)) return false;
        const std::uint32_t tag = le24(head);
        // A key frame (bit 0 clear) whose first partition fits in the chunk.
        if ((tag & 1) != 0 || (tag >> 5) > size - sizeof head) return false;
        if (head[3] != 0x9D || head[4] != 0x01 || head[5] != 0x2A) return false;
        width = le16(head + 6) & 0x3FFF;
        height = le16(head + 8) & 0x3FFF;
        return walk.skip(size - sizeof head);
    }
    // A VP8L stream starts with one signature byte followed by 32 bits of fields; stored 14-bit
    // values of 99 and 49 give an image of 100 by 50.
    unsigned char head[5];
    if (size < sizeof head || !walk.read(head, sizeof head)) return false;
    const std::uint32_t bits = le32(head + 1);
    // Signature 0x2F, then 14 bits each of width and height less one, an
    // alpha hint and a three-bit version that must be 0.
    if (head[0] != 0x2F || (bits >> 29) != 0) return false;
    width = (bits & 0x3FFF) + 1;
    height = ((bits >> 14) & 0x3FFF) + 1;
    return walk.skip(size - sizeof head);
}

// Holds the raw FourCC and the little-endian payload size; name() views the array, so it stays
// valid only while the chunk object lives.
struct WebpChunk {
    std::array<char, 4> type{};
    std::uint32_t size = 0;
    std::string_view name() const { return {type.data(), 4}; }
};

// A chunk header within `end`, its payload (and the pad byte that keeps the
// next chunk even) also within it; the pad of the last chunk may be missing.
bool webp_chunk_header(Walker& walk, qint64 end, WebpChunk& chunk) {
    // Reads the header only if 8 bytes fit before end, then requires the payload to fit too; the
    // pad byte is left to webp_skip_pad.
    unsigned char head[8];
    if (end - walk.position() < 8 || !walk.read(head, 8)) return false;
    std::memcpy(chunk.type.data(), head, 4);
    chunk.size = le32(head + 4);
    return chunk.size <= static_cast<std::uint64_t>(end - walk.position());
}

// Only an odd size has a pad byte; it may be missing when the chunk ends exactly at end, so a size
// of 7 ending at end passes without one.
bool webp_skip_pad(Walker& walk, qint64 end, std::uint32_t size) {
    return (size & 1) == 0 || walk.position() == end || walk.skip(1);
}

// The chunks of an animation frame after its 16-byte header: an image
// within the frame, maybe with an alpha chunk and unknown chunks.
bool webp_frame(Walker& walk, qint64 end, std::uint32_t frame_width, std::uint32_t frame_height) {
    // Exactly one VP8 or VP8L image must appear, matching the frame's size; a second image fails,
    // and other chunks such as alpha or unknown ones are skipped within the frame's bounds.
    bool image = false;
    while (walk.position() < end) {
        WebpChunk chunk;
        if (!webp_chunk_header(walk, end, chunk)) return false;
        if (chunk.name() == "VP8 " || chunk.name() == "VP8L") {
            std::uint32_t width = 0, height = 0;
            if (image || !webp_bitstream_size(walk, chunk.name(), chunk.size, width, height)) return false;
            if (width != frame_width || height != frame_height) return false;
            image = true;
        } else if (!walk.skip(chunk.size)) {
            return false;
        }
        if (!webp_skip_pad(walk, end, chunk.size)) return false;
    }
    return image;
}

}  // namespace

// Both sides must be non-zero and fit 32 bits, and four bytes a pixel must fit
// PICTURE_ALLOCATION_LIMIT_MB mebibytes: 1000 by 1000 needs 4,000,000 bytes, which is within 4 MiB
// (4,194,304 bytes).
bool picture_pixels_fit(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= 0xFFFFFFFFu && height <= 0xFFFFFFFFu &&
           width * height * 4 <= PICTURE_ALLOCATION_LIMIT_MB * 1024 * 1024;
}

// The eight-byte signature comes first, then chunks of length, type, data and CRC; IHDR must come
// first with 13 bytes, and the walk ends at IEND, passing only if some IDAT came before it.
// Anything after IEND is not read.
bool png_chunks_sound(QIODevice& in) {
    static constexpr char SIGNATURE[] = "\x89PNG\r\n\x1a\n";
    Walker walk(in);
    char head[8];
    if (!walk.read(head, 8) || std::memcmp(head, SIGNATURE, 8) != 0) return false;
    std::vector<unsigned char> block(65536);
    bool first = true;
    bool seen_data = false;
    for (;;) {
        unsigned char header[8];
        if (!walk.read(header, 8)) return false;
        const std::uint32_t length = be32(header);
        // PNG lengths are limited to 31 bits, and a length must also fit in what remains of the
        // file before any of its data is read.
        if (length > 0x7FFFFFFFu || length > walk.left()) return false;
        const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
        if (first && (type != "IHDR" || length != 13)) return false;
        // The CRC covers the type and the data but not the length field.
        uLong crc = crc32(0L, header + 4, 4);
        for (std::uint32_t left = length; left > 0;) {
            const auto n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(block.size()));
            if (!walk.read(block.data(), n)) return false;
            crc = crc32(crc, block.data(), n);
            left -= n;
        }
        // Because 13 bytes fit in one block, block still holds IHDR's data here, with the width at
        // 0 and the height at 4.
        if (first && !picture_pixels_fit(be32(block.data()), be32(block.data() + 4))) return false;
        first = false;
        unsigned char stored[4];
        if (!walk.read(stored, 4)) return false;
        if (be32(stored) != static_cast<std::uint32_t>(crc)) return false;
        if (type == "IDAT") seen_data = true;
        if (type == "IEND") return seen_data;
    }
}

// Must start with SOI, then walks segments until EOI, which passes only after one frame header and
// at least one scan. After a scan, the marker returned by jpeg_entropy_data becomes the next
// segment without a fresh search.
bool jpeg_segments_sound(QIODevice& in) {
    Walker walk(in);
    unsigned char start[2];
    if (!walk.read(start, 2) || start[0] != 0xFF || start[1] != 0xD8) return false;
    bool frame = false;
    bool scan = false;
    int marker = -1;  // a marker already read by the entropy-data step
    for (;;) {
        if (marker < 0) {
            // Stray bytes before a marker are skipped, as picture readers do.
            int fill = walk.byte();
            while (fill >= 0 && fill != 0xFF) fill = walk.byte();
            if (fill < 0) return false;
            marker = walk.byte();
            while (marker == 0xFF) marker = walk.byte();
            if (marker < 0) return false;
        }
        const int current = marker;
        marker = -1;
        // EOI ends the walk; any bytes after it are not read.
        if (current == 0xD9) return frame && scan;
        if (current == 0x01) continue;  // stands alone, without a length
        // A zero, a second SOI or a restart marker cannot start a segment outside a scan.
        if (current == 0x00 || current == 0xD8 || is_restart_marker(current)) return false;
        unsigned char length_bytes[2];
        if (!walk.read(length_bytes, 2)) return false;
        const std::uint32_t length = be16(length_bytes);
        // The length counts its own two bytes, so 2 means an empty payload and anything below 2 is
        // refused.
        if (length < 2 || length - 2 > walk.left()) return false;
        const std::uint32_t payload = length - 2;
        if (is_frame_marker(current)) {
            // Precision, height, width, component count, three bytes per component.
            std::array<unsigned char, 6 + 3 * 255> header{};
            // The array holds the largest payload a frame header can have, 6 + 3 * 255 = 771
            // bytes; a second frame header fails.
            if (frame || payload < 6 || payload > header.size() || !walk.read(header.data(), payload)) return false;
            const std::uint32_t components = header[5];
            if (components == 0 || payload != 6 + 3 * components) return false;
            // Height is at offset 1 and width at 3, so the width is passed first.
            if (!picture_pixels_fit(be16(header.data() + 3), be16(header.data() + 1))) return false;
            frame = true;
        } else if (current == 0xDA) {
            // Component count, two bytes per component, three of spectral selection.
            unsigned char count = 0;
            if (!frame || payload < 1 || !walk.read(&count, 1)) return false;
            // One count byte, two bytes per component and three more make 4 + 2n; for n = 3 the
            // payload must be exactly 10.
            if (count == 0 || count > 4 || payload != 4 + 2u * count || !walk.skip(payload - 1)) return false;
            marker = jpeg_entropy_data(walk);
            if (marker < 0) return false;
            scan = true;
        } else if (!walk.skip(payload)) {
            return false;
        }
    }
}

// The 13-byte header holds the signature, the screen's width and height, and the flags at offset
// 10. Blocks follow, each an extension (0x21) or an image (0x2C); the trailer, or the end of the
// file after whole blocks, ends the walk, and passes only if an image was seen.
bool gif_blocks_sound(QIODevice& in) {
    Walker walk(in);
    unsigned char header[13];
    if (!walk.read(header, sizeof header)) return false;
    if (std::memcmp(header, "GIF87a", 6) != 0 && std::memcmp(header, "GIF89a", 6) != 0) return false;
    if (!picture_pixels_fit(le16(header + 6), le16(header + 8))) return false;
    // A present table holds 3 * 2^(n+1) bytes: flags 0x87 give 3 << 8 = 768 bytes.
    const auto colour_table = [](unsigned flags) -> std::uint64_t {
        return (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0;
    };
    // Skips length-prefixed sub-blocks up to the zero-length terminator, each length first checked
    // against what remains of the file.
    const auto sub_blocks = [&] {
        for (;;) {
            const int size = walk.byte();
            if (size < 0) return false;
            if (size == 0) return true;
            if (!walk.skip(static_cast<std::uint64_t>(size))) return false;
        }
    };
    if (!walk.skip(colour_table(header[10]))) return false;
    bool image = false;
    for (;;) {
        const int introducer = walk.byte();
        // A missing trailer after whole blocks still shows its pictures.
        if (introducer == 0x3B || introducer < 0) return image;
        if (introducer == 0x21) {
            // The byte after 0x21 is the extension's label, which is not checked; its sub-blocks
            // are skipped.
            if (walk.byte() < 0 || !sub_blocks()) return false;
        } else if (introducer == 0x2C) {
            unsigned char descriptor[9];
            if (!walk.read(descriptor, sizeof descriptor)) return false;
            // The descriptor holds left and top, then the width at 4, the height at 6 and the
            // flags at 8.
            if (!picture_pixels_fit(le16(descriptor + 4), le16(descriptor + 6))) return false;
            if (!walk.skip(colour_table(descriptor[8]))) return false;
            // The LZW minimum code size: codes are at most 12 bits.
            const int code_size = walk.byte();
            if (code_size < 1 || code_size > 11 || !sub_blocks()) return false;
            image = true;
        } else {
            return false;
        }
    }
}

// Reads the 14-byte file header and the DIB header size together, and places the rest of the DIB
// header at index 4, so field offsets match the DIB header's own layout. The 12-byte core header
// has 16-bit fields, and the rest have signed 32-bit width and height.
bool bmp_layout_sound(QIODevice& in) {
    Walker walk(in);
    const std::uint64_t file_size = walk.left();
    unsigned char header[14 + 4];
    if (!walk.read(header, sizeof header) || header[0] != 'B' || header[1] != 'M') return false;
    const std::uint64_t offset = le32(header + 10);
    const std::uint32_t dib_size = le32(header + 14);
    static constexpr std::array<std::uint32_t, 7> KNOWN_SIZES = {12, 40, 52, 56, 64, 108, 124};
    if (std::find(KNOWN_SIZES.begin(), KNOWN_SIZES.end(), dib_size) == KNOWN_SIZES.end()) return false;
    std::array<unsigned char, 124> dib{};
    if (!walk.read(dib.data() + 4, dib_size - 4)) return false;
    std::int64_t width = 0, height = 0;
    std::uint32_t planes = 0, depth = 0, compression = 0, image_size = 0, colours = 0;
    if (dib_size == 12) {
        width = le16(dib.data() + 4);
        height = le16(dib.data() + 6);
        planes = le16(dib.data() + 8);
        depth = le16(dib.data() + 10);
    } else {
        width = static_cast<std::int32_t>(le32(dib.data() + 4));
        height = static_cast<std::int32_t>(le32(dib.data() + 8));
        planes = le16(dib.data() + 12);
        depth = le16(dib.data() + 14);
        compression = le32(dib.data() + 16);
        image_size = le32(dib.data() + 20);
        colours = le32(dib.data() + 32);
    }
    // A negative height stores the rows top down.
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    if (width <= 0 || !picture_pixels_fit(static_cast<std::uint64_t>(width), rows) || planes != 1) return false;
    enum : std::uint32_t { RGB = 0, RLE8 = 1, RLE4 = 2, BITFIELDS = 3, ALPHA_BITFIELDS = 6 };
    const bool depth_known = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
    const bool compression_fits = compression == RGB || (compression == RLE8 && depth == 8) ||
                                  (compression == RLE4 && depth == 4) ||
                                  ((compression == BITFIELDS || compression == ALPHA_BITFIELDS) && (depth == 16 || depth == 32));
    // Compressed rows are stored bottom up only.
    if (!depth_known || !compression_fits || (height < 0 && (compression == RLE8 || compression == RLE4))) return false;
    // Masks follow the short header; the larger headers hold them.
    std::uint64_t masks = 0;
    // Only the 40-byte header has its masks after it: three four-byte masks for BITFIELDS and four
    // for ALPHA_BITFIELDS.
    if (dib_size == 40 && compression == BITFIELDS) masks = 12;
    if (dib_size == 40 && compression == ALPHA_BITFIELDS) masks = 16;
    // Core-header palettes hold 3 bytes an entry and the others 4.
    const std::uint64_t entry = dib_size == 12 ? 3 : 4;
    // At 8 bits or fewer, a count above 2^depth fails, and a count of 0 means a full 2^depth
    // palette; above 8 bits, 0 means no palette.
    if (depth <= 8 && colours > (1u << depth)) return false;
    const std::uint64_t palette = entry * (colours != 0 ? colours : depth <= 8 ? (1u << depth) : 0);
    const std::uint64_t headers = 14 + dib_size + masks;
    // The pixel data must start after all headers and within the file, and the palette must fit in
    // the file.
    if (offset < headers || headers + palette > file_size || offset > file_size) return false;
    // RLE data needs a declared, non-zero size that fits after the offset.
    if (compression == RLE8 || compression == RLE4) return image_size > 0 && image_size <= file_size - offset;
    // Rows are padded to whole 32-bit words: a width of 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
    // bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * depth + 31) / 32 * 4;
    return stride * rows <= file_size - offset;
}

// The RIFF size counts the "WEBP" tag, so chunks run up to the header's end plus riff_size - 4,
// which must fit in the file; bytes after that end are not read. A simple file starts with VP8 or
// VP8L, and any chunks after it are only skipped in bounds. An extended file starts with VP8X.
bool webp_chunks_sound(QIODevice& in) {
    Walker walk(in);
    unsigned char header[12];
    if (!walk.read(header, sizeof header)) return false;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WEBP", 4) != 0) return false;
    const std::uint32_t riff_size = le32(header + 4);
    if (riff_size < 4 || riff_size - 4 > walk.left()) return false;
    const qint64 end = walk.position() + static_cast<qint64>(riff_size - 4);
    WebpChunk first;
    if (!webp_chunk_header(walk, end, first)) return false;
    std::uint32_t width = 0, height = 0;
    if (first.name() == "VP8 " || first.name() == "VP8L") {
        // A simple file: the image is the whole of it.
        if (!webp_bitstream_size(walk, first.name(), first.size, width, height)) return false;
        if (!picture_pixels_fit(width, height) || !webp_skip_pad(walk, end, first.size)) return false;
        while (walk.position() < end) {
            WebpChunk chunk;
            if (!webp_chunk_header(walk, end, chunk) || !walk.skip(chunk.size) || !webp_skip_pad(walk, end, chunk.size)) {
                return false;
            }
        }
        return true;
    }
    if (first.name() != "VP8X") return false;
    unsigned char extended[10];
    if (first.size < sizeof extended || !walk.read(extended, sizeof extended)) return false;
    if (!walk.skip(first.size - sizeof extended) || !webp_skip_pad(walk, end, first.size)) return false;
    const bool animated = (extended[0] & 0x02) != 0;
    // Canvas sizes are stored less one in 24-bit fields at 4 and 7, and the animation flag is bit
    // 0x02 of the first byte.
    const std::uint32_t canvas_width = le24(extended + 4) + 1;
    const std::uint32_t canvas_height = le24(extended + 7) + 1;
    if (!picture_pixels_fit(canvas_width, canvas_height)) return false;
    bool image = false;
    while (walk.position() < end) {
        WebpChunk chunk;
        if (!webp_chunk_header(walk, end, chunk)) return false;
        // A still image needs exactly one bitstream matching the canvas; an animated file takes
        // its images from ANMF chunks and skips any bare bitstream, as does a still file with
        // ANMF.
        if (!animated && (chunk.name() == "VP8 " || chunk.name() == "VP8L")) {
            if (image || !webp_bitstream_size(walk, chunk.name(), chunk.size, width, height)) return false;
            if (width != canvas_width || height != canvas_height) return false;
            image = true;
        } else if (animated && chunk.name() == "ANMF") {
            // Offsets are stored halved; the frame must lie on the canvas.
            unsigned char frame[16];
            if (chunk.size < sizeof frame || !walk.read(frame, sizeof frame)) return false;
            // A stored 5 gives x = 10; a frame 91 wide on a canvas 100 wide then reaches 101 and
            // fails.
            const std::uint64_t x = 2ull * le24(frame), y = 2ull * le24(frame + 3);
            const std::uint32_t frame_width = le24(frame + 6) + 1, frame_height = le24(frame + 9) + 1;
            if (x + frame_width > canvas_width || y + frame_height > canvas_height) return false;
            // The frame's chunks end where the ANMF chunk does, just after its 16-byte header and
            // the rest of its payload.
            if (!webp_frame(walk, walk.position() + (chunk.size - sizeof frame), frame_width, frame_height)) return false;
            image = true;
        } else if (!walk.skip(chunk.size)) {
            return false;
        }
        if (!webp_skip_pad(walk, end, chunk.size)) return false;
    }
    return image;
}

}  // namespace kestrova::backup_detail
