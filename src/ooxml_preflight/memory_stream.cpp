/*
 * Serves a shared, immutable byte string as an istream. The get area covers the whole string, so
 * reads never need an underflow, and seeks only move the read pointer inside it.
 */
#include "ooxml_preflight/memory_stream.h"

namespace kestrova {

MemoryStreamBuf::MemoryStreamBuf(SharedBytes bytes) : bytes_(std::move(bytes)) {
    // A null buffer is replaced by an empty one, so the stream starts at end of file.
    if (!bytes_) bytes_ = std::make_shared<const std::string>();
    // The get area only reads; the cast never leads to a write.
    char* begin = const_cast<char*>(bytes_->data());
    setg(begin, begin, begin + bytes_->size());
}

MemoryStreamBuf::pos_type MemoryStreamBuf::seekoff(off_type offset, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which) {
    // Only the input side can be positioned; a request for output alone fails with -1.
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    off_type base = 0;
    if (dir == std::ios_base::cur) base = gptr() - eback();
    if (dir == std::ios_base::end) base = egptr() - eback();
    const off_type target = base + offset;
    // Seeks outside [0, size] fail. With 10 bytes, seekoff(-3, end) lands at 7, while seekoff(1,
    // end) returns -1 and leaves the position unchanged.
    if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

MemoryStreamBuf::pos_type MemoryStreamBuf::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

std::streamsize MemoryStreamBuf::showmanyc() {
    const auto left = egptr() - gptr();
    // At the end, -1 tells the stream that no more characters will come, rather than that the
    // count is unknown.
    return left > 0 ? left : -1;
}

std::unique_ptr<std::istream> open_memory_stream(SharedBytes bytes) {
    return std::make_unique<MemoryStream>(std::move(bytes));
}

}  // namespace kestrova
