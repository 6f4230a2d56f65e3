#pragma once
// A PNG encoder fed row by row: 8-bit RGB without alpha, each row filtered
// and handed to one deflate stream whose output leaves in IDAT chunks as it
// fills. Only a row pair and the compressor's state are held, so a picture of
// any size is written in bounded memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace kestrova::draw {

class PngStream {
public:
    // Receives the encoded bytes in order; it may throw to stop the encoding.
    using Sink = std::function<void(std::string_view)>;

    // Writes the signature and the header, and the resolution in pixels per
    // metre when given (as QImage keeps it). Width and height are 1 or more.
    PngStream(std::uint32_t width, std::uint32_t height, Sink sink, std::uint32_t x_per_metre = 0,
              std::uint32_t y_per_metre = 0);
    ~PngStream();
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    // One row of `width` pixels as 0xAARRGGBB words (QImage's RGB32); the
    // alpha byte is not written. Rows come top to bottom, `height` of them.
    void add_row(std::span<const std::uint32_t> pixels);
    // Ends the stream after the last row: the final IDAT and IEND.
    void finish();

private:
    void deflate_row(int flush);
    void emit_chunk(std::string_view type, std::string_view data);

    struct Deflater;
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint32_t rows_ = 0;
    Sink sink_;
    std::unique_ptr<Deflater> deflater_;
    std::vector<std::uint8_t> previous_;  // the last row unfiltered, RGB
    std::vector<std::uint8_t> current_;
    std::vector<std::uint8_t> filtered_;  // filter byte and filtered row
    std::vector<std::uint8_t> trial_;
    std::vector<std::uint8_t> out_;       // deflate output awaiting its chunk
    std::size_t out_used_ = 0;
};

}  // namespace kestrova::draw
