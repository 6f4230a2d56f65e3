// Walks a raw deflate stream block by block to find its final block, so that
// independently compressed chunks can be joined into one member's stream.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "backup_service/zip_writer.h"

namespace kestrova::detail {

namespace {

// Delivers bits least-significant first within each byte, the order in which deflate packs header
// fields. pos counts bits, so bit pos lives in byte pos >> 3 at position pos & 7.
struct BitReader {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;  // in bits

    unsigned bit() {
        // Every read is bounds-checked, so a truncated stream ends in an exception and never reads
        // past size.
        if (pos >= size * 8) throw std::runtime_error("deflate stream ends early");
        const unsigned value = (data[pos >> 3] >> (pos & 7)) & 1u;
        ++pos;
        return value;
    }
    unsigned bits(int count) {
        unsigned value = 0;
        // The first bit read becomes bit 0: reading 1 then 0 gives 1.
        for (int i = 0; i < count; ++i) value |= bit() << i;
        return value;
    }
};

// Canonical Huffman code: number of codes per length and symbols in code order.
struct Huffman {
    // count[len] is the number of symbols with a code of that length. count[0] collects the unused
    // symbols and is skipped elsewhere.
    std::array<std::uint16_t, 16> count{};
    // Used symbols ordered by code length, then by symbol value. This is the canonical order that
    // decode walks.
    std::array<std::uint16_t, 320> symbol{};
};

// Rejects lengths needing more codes than fit: left counts the codes still free at each length, so
// three length-1 codes give 2 - 3 = -1 and throw. An incomplete set is accepted.
void build(Huffman& h, const std::uint8_t* lengths, int n) {
    h.count.fill(0);
    for (int s = 0; s < n; ++s) ++h.count[lengths[s]];
    int left = 1;
    for (int len = 1; len < 16; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) throw std::runtime_error("over-subscribed deflate code");
    }
    std::array<std::uint16_t, 16> offs{};
    // offs[len] is where the first code of that length goes in h.symbol. For example, two length-1
    // codes give offs[2] = 2.
    for (int len = 1; len < 15; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + h.count[len]);
    for (int s = 0; s < n; ++s) {
        if (lengths[s] != 0) h.symbol[offs[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
}

// Reads the code most-significant bit first. first is the smallest code of the current length and
// index is where its symbols start. When code lies among this length's count codes, the symbol is
// found; otherwise all three advance to the next length.
int decode(BitReader& in, const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
        code |= static_cast<int>(in.bit());
        const int count = h.count[len];
        if (code - count < first) return h.symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    throw std::runtime_error("invalid deflate code");
}

// Extra bits after each length symbol, indexed by symbol minus 257.
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> DISTANCE_EXTRA = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Skips one compressed block up to end-of-block (256) without producing output. Extra bits are
// read only to advance, so distances are not checked against history.
void skip_codes(BitReader& in, const Huffman& lengths, const Huffman& distances) {
    for (;;) {
        int symbol = decode(in, lengths);
        if (symbol < 256) continue;
        if (symbol == 256) return;
        symbol -= 257;
        if (symbol >= 29) throw std::runtime_error("invalid deflate length");
        in.bits(LENGTH_EXTRA[static_cast<std::size_t>(symbol)]);
        const int distance = decode(in, distances);
        if (distance >= 30) throw std::runtime_error("invalid deflate distance");
        in.bits(DISTANCE_EXTRA[static_cast<std::size_t>(distance)]);
    }
}

// Fixed codes of a type-1 block, built once on first call; C++ makes this static's initialisation
// thread-safe.
const std::pair<Huffman, Huffman>& fixed_codes() {
    static const std::pair<Huffman, Huffman> codes = [] {
        std::pair<Huffman, Huffman> built;
        std::array<std::uint8_t, 288> lengths{};
        for (int s = 0; s < 288; ++s) lengths[static_cast<std::size_t>(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        build(built.first, lengths.data(), 288);
        std::array<std::uint8_t, 30> distances{};
        distances.fill(5);
        build(built.second, distances.data(), 30);
        return built;
    }();
    return codes;
}

void skip_dynamic(BitReader& in) {
    static constexpr std::array<std::uint8_t, 19> ORDER = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
    // 5 bits give 257–288 literal/length and 1–32 distance codes; values past 286 or 30 are
    // refused.
    const int nlen = static_cast<int>(in.bits(5)) + 257;
    const int ndist = static_cast<int>(in.bits(5)) + 1;
    const int ncode = static_cast<int>(in.bits(4)) + 4;
    if (nlen > 286 || ndist > 30) throw std::runtime_error("bad deflate code counts");
    std::array<std::uint8_t, 320> lengths{};
    // Lengths of the code-length code arrive in ORDER's sequence. Entries that are not sent stay
    // zero.
    for (int i = 0; i < ncode; ++i) lengths[ORDER[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(in.bits(3));
    Huffman code_lengths;
    build(code_lengths, lengths.data(), 19);
    lengths.fill(0);
    int index = 0;
    // Both codes' lengths form one sequence, so a repeat may cross from literal lengths into
    // distance lengths.
    while (index < nlen + ndist) {
        int symbol = decode(in, code_lengths);
        if (symbol < 16) {
            lengths[static_cast<std::size_t>(index++)] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        int repeat;
        // Symbol 16 repeats the previous length 3–6 times, 17 writes 3–10 zeros and 18 writes
        // 11–138 zeros.
        if (symbol == 16) {
            if (index == 0) throw std::runtime_error("bad deflate repeat");
            value = lengths[static_cast<std::size_t>(index - 1)];
            repeat = 3 + static_cast<int>(in.bits(2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(in.bits(3));
        } else {
            repeat = 11 + static_cast<int>(in.bits(7));
        }
        if (index + repeat > nlen + ndist) throw std::runtime_error("bad deflate lengths");
        while (repeat-- > 0) lengths[static_cast<std::size_t>(index++)] = value;
    }
    Huffman literal_codes, distance_codes;
    build(literal_codes, lengths.data(), nlen);
    build(distance_codes, lengths.data() + nlen, ndist);
    skip_codes(in, literal_codes, distance_codes);
}

}  // namespace

// Expects raw deflate starting at bit 0. The string changes only after a final block is found, so
// a malformed stream throws std::runtime_error and is left intact. It then ends in an empty
// non-final stored block on a byte boundary, so further deflate blocks can be appended byte for
// byte.
void make_deflate_stream_joinable(std::string& stream) {
    BitReader in{reinterpret_cast<const unsigned char*>(stream.data()), stream.size()};
    for (;;) {
        // Position of this block's final flag, kept so the flag can be cleared once the block
        // proves last.
        const std::size_t header = in.pos;
        const unsigned final = in.bit();
        const unsigned type = in.bits(2);
        if (type == 0) {
            // LEN and NLEN start on the next byte boundary. A position that is already aligned
            // stays unchanged.
            in.pos = (in.pos + 7) & ~std::size_t{7};
            const unsigned len = in.bits(16);
            const unsigned nlen = in.bits(16);
            if ((len ^ 0xFFFFu) != nlen) throw std::runtime_error("bad stored deflate block");
            in.pos += static_cast<std::size_t>(len) * 8;
            if (in.pos > stream.size() * 8) throw std::runtime_error("deflate stream ends early");
        } else if (type == 1) {
            skip_codes(in, fixed_codes().first, fixed_codes().second);
        } else if (type == 2) {
            skip_dynamic(in);
        } else {
            throw std::runtime_error("invalid deflate block type");
        }
        if (final == 0) continue;
        // Clear the final flag, then three zero bits (a non-final stored
        // block), padding to the byte boundary, LEN 0 and NLEN 0xFFFF.
        auto* bytes = reinterpret_cast<unsigned char*>(stream.data());
        bytes[header >> 3] = static_cast<unsigned char>(bytes[header >> 3] & ~(1u << (header & 7)));
        const std::size_t end = in.pos;
        // Bytes needed for end plus three header bits: end = 13 gives 23 / 8 = 2, so bits 13–15
        // become the header and byte 2 starts LEN.
        const std::size_t full = (end + 3 + 7) / 8;
        stream.resize(std::max(stream.size(), full));
        // Growing first makes every byte below full exist. resize may reallocate, so the pointer
        // is fetched again.
        bytes = reinterpret_cast<unsigned char*>(stream.data());
        if (end & 7) bytes[end >> 3] = static_cast<unsigned char>(bytes[end >> 3] & ((1u << (end & 7)) - 1));
        for (std::size_t i = (end + 7) / 8; i < full; ++i) bytes[i] = 0;
        // Drops any bytes that followed the final block.
        stream.resize(full);
        stream.append("\x00\x00\xFF\xFF", 4);
        return;
    }
}

}  // namespace kestrova::detail
