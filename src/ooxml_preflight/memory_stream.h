#pragma once
// Read-only, seekable streams over a shared in-memory buffer, so that one
// package buffer passes from conversion to preflight to reader uncopied.

#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace kestrova {

using SharedBytes = std::shared_ptr<const std::string>;

// Keeps the buffer alive while the stream exists.
class MemoryStreamBuf : public std::streambuf {
public:
    explicit MemoryStreamBuf(SharedBytes bytes);

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
    std::streamsize showmanyc() override;

private:
    SharedBytes bytes_;
};

class MemoryStream : public std::istream {
public:
    explicit MemoryStream(SharedBytes bytes) : std::istream(nullptr), buffer_(std::move(bytes)) { rdbuf(&buffer_); }

private:
    MemoryStreamBuf buffer_;
};

std::unique_ptr<std::istream> open_memory_stream(SharedBytes bytes);

}  // namespace kestrova
