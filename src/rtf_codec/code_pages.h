#pragma once
// Strict incremental code-page decoders for the RTF reader, on ICU.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct UConverter;

#include "data_boundary/utf8.h"

namespace kestrova::detail {

// Code pages are identified by their Windows number; MAC_ROMAN stands for the
// Macintosh character set, which the format names apart from "cp10000".
inline constexpr int MAC_ROMAN = 0;

// "cp1252", "mac_roman", ...: the name used in messages.
std::string code_page_name(int code_page);

// ICU's name of the converter for a code page, or nullptr when not offered.
const char* icu_converter_name(int code_page);

// One entry per byte of a single-byte page: its UTF-8, or undefined.
struct SingleByteEntry {
    std::array<char, 7> utf8{};
    std::uint8_t length = 0;
    bool defined = false;
};
using SingleByteTable = std::array<SingleByteEntry, 256>;

// A strict decoder of one code page. Single-byte pages go through a table
// built once from the converter (calling ICU per byte is far too slow);
// other pages through one ICU converter with the STOP callback, fed
// incrementally so that sequences may span calls.
class ByteDecoder {
public:
    // nullptr when the page is not offered or ICU cannot open it.
    static std::unique_ptr<ByteDecoder> create(int code_page);
    ~ByteDecoder();
    ByteDecoder(const ByteDecoder&) = delete;
    ByteDecoder& operator=(const ByteDecoder&) = delete;

    int code_page() const { return code_page_; }
    // Non-null for single-byte pages: the whole decoder is this table.
    const SingleByteTable* table() const { return table_; }

    // Appends to `out` (UTF-8) what the bytes complete; false when a byte is
    // refused (the decoder is then unusable until reset()).
    bool feed(const unsigned char* bytes, std::size_t count, std::string& out);
    // Bytes are buffered that do not form a character yet.
    bool pending() const { return pending_ > 0; }
    // Whether a copy of this decoder would accept `byte` now; leaves this one
    // untouched. Answers are kept per pending bytes, so a run of probes in one
    // state (braces after a lead byte) clones the converter once.
    bool accepts(unsigned char byte) const;
    // How many times a probe had to clone the converter.
    std::size_t probe_clones() const { return probe_clones_; }
    // How many times bytes went to the converter itself.
    std::size_t converter_calls() const { return converter_calls_; }
    // Ends the sequence: false when buffered bytes are incomplete or invalid.
    // Either way the decoder is fresh afterwards.
    bool finish(std::string& out);
    void reset();

private:
    // More than any supported page keeps pending (four-byte sequences).
    static constexpr std::size_t MAX_PENDING = 8;
    bool accepts_by_copy(unsigned char byte) const;
    void remember(const unsigned char* bytes, std::size_t count);
    // One byte through the remembered steps, or the converter on a miss.
    bool step(unsigned char byte, std::string& out);
    bool feed_converter(const unsigned char* bytes, std::size_t count, std::string& out);
    // Brings the converter to the state the remembered steps left.
    void sync() const;
    // The pending bytes packed with their count above them; false when they
    // do not fit.
    bool packed_state(std::uint64_t& state) const;
    // Asks the converter once per call, so that the reader may ask often.
    void count_pending();
    ByteDecoder(int code_page, const SingleByteTable* table, UConverter* converter, bool ibm_controls);
    int code_page_;
    const SingleByteTable* table_;
    UConverter* converter_;
    bool ibm_controls_;  // converter pages: three controls come out of ICU in IBM's order
    std::u16string scratch_;
    std::array<bool, 128> ascii_identity_{};  // single-byte pages: byte decodes to itself
    // Converter pages: the last bytes fed, whose tail is what the converter
    // holds pending; and the probe answers per (pending bytes, byte).
    std::array<unsigned char, MAX_PENDING> recent_{};
    std::size_t recent_size_ = 0;
    std::size_t pending_ = 0;  // bytes the converter holds
    mutable std::unordered_map<std::uint64_t, bool> probed_;
    struct Probe {
        std::uint64_t key = 0;
        bool known = false;
        bool ok = false;
    };
    mutable std::array<Probe, 256> probes_{};  // recent answers, direct-mapped
    mutable std::size_t probe_clones_ = 0;
    std::size_t converter_calls_ = 0;
    bool stateless_ = false;
    // A stateless converter's answer to one byte depends only on the pending
    // bytes: the step (pending bytes, byte) -> (accepted, text, pending
    // count) is remembered in a small direct-mapped cache, and a step served
    // from it leaves the converter behind until sync() replays the pending
    // bytes into it.
    struct Step {
        std::uint64_t key = 0;
        bool known = false;
        bool ok = false;
        std::uint8_t pending = 0;
        std::uint8_t length = 0;
        std::array<char, 12> utf8{};
    };
    static constexpr std::size_t STEP_SLOTS = 1024;
    std::unique_ptr<std::array<Step, STEP_SLOTS>> steps_;
    std::string step_out_;
    mutable bool behind_ = false;
};

using kestrova::append_utf8;

}  // namespace kestrova::detail
