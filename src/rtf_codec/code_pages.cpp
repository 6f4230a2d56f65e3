#include "rtf_codec/code_pages.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <span>
#include <utility>

namespace kestrova::detail {

namespace {

struct CodePage {
    int number;
    const char* icu_name;
    // Bytes the Windows table leaves undefined although ICU's table maps them.
    std::initializer_list<unsigned char> undefined;
    // ICU's IBM table puts the controls 0x1A, 0x1C and 0x7F in IBM's order,
    // where Windows maps every control byte to itself.
    bool ibm_controls = false;
};

// An explicit table: ICU's "cpNNN" aliases are not Windows' pages ("cp949"
// is an IBM page, "cp1200" is UTF-16BE, "cp65001" does not exist). UTF-16
// and ISO-2022 pages are left out on purpose: RTF text bytes are never those.
const CodePage CODE_PAGES[] = {
    {MAC_ROMAN, "macos-0_2-10.2", {}},
    {437, "ibm-437_P100-1995", {}, true},
    {737, "ibm-737_P100-1997", {}, true},
    {775, "ibm-775_P100-1996", {}, true},
    {850, "ibm-850_P100-1995", {}, true},
    {852, "ibm-852_P100-1995", {}, true},
    {855, "ibm-855_P100-1995", {}, true},
    {857, "ibm-857_P100-1995", {}, true},
    {860, "ibm-860_P100-1995", {}, true},
    {861, "ibm-861_P100-1995", {}, true},
    {862, "ibm-862_P100-1995", {}, true},
    {863, "ibm-863_P100-1995", {}, true},
    {864, "ibm-864_X110-1999", {}, true},
    {865, "ibm-865_P100-1995", {}, true},
    {866, "ibm-866_P100-1995", {}, true},
    {869, "ibm-869_P100-1995", {}, true},
    {874, "windows-874-2000",
     {0x81, 0x82, 0x83, 0x84, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98,
      0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xDB, 0xDC, 0xDD, 0xDE, 0xFC, 0xFD, 0xFE, 0xFF}},
    {932, "ibm-943_P15A-2003", {}, true},
    {936, "windows-936-2000", {}},
    {949, "windows-949-2000", {}},
    {950, "windows-950-2000", {}},
    {1250, "ibm-5346_P100-1998", {0x81, 0x83, 0x88, 0x90, 0x98}},
    {1251, "ibm-5347_P100-1998", {0x98}},
    {1252, "ibm-5348_P100-1997", {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
    {1253, "ibm-5349_P100-1998",
     {0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xAA, 0xD2, 0xFF}},
    {1254, "ibm-5350_P100-1998", {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E}},
    {1255, "ibm-9447_P100-2002",
     {0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xCA, 0xD9, 0xDA, 0xDB, 0xDC,
      0xDD, 0xDE, 0xDF, 0xFB, 0xFC, 0xFF}},
    {1256, "ibm-9448_X100-2005", {}},
    {1257, "ibm-9449_P100-2002", {0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F, 0xA1, 0xA5}},
    {1258, "ibm-5354_P100-1998", {0x81, 0x8A, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9D, 0x9E}},
    {10000, "macos-0_2-10.2", {}},
    {10007, "macos-7_3-10.2", {}},
    {20127, "US-ASCII", {}},
    {20866, "ibm-878_P100-1996", {}},
    {20932, "ibm-33722_P12A_P12A-2009_U2", {}},
    {21866, "ibm-1168_P100-2002", {}},
    {28591, "ISO-8859-1", {}},
    {28592, "ibm-912_P100-1995", {}},
    {28593, "ibm-913_P100-2000", {}},
    {28594, "ibm-914_P100-1995", {}},
    {28595, "ibm-915_P100-1995", {}},
    {28596, "ibm-1089_P100-1995", {}},
    {28597, "ibm-9005_X110-2007", {}},
    {28598, "ibm-5012_P100-1999", {}},
    {28599, "ibm-920_P100-1995", {}},
    {28605, "ibm-923_P100-1998", {}},
    {51949, "ibm-970_P110_P110-2006_U2", {}},
    {54936, "gb18030", {}},
    {65001, "UTF-8", {}},
};

const CodePage* find_code_page(int number) {
    const auto* it = std::find_if(std::begin(CODE_PAGES), std::end(CODE_PAGES),
                                  [number](const CodePage& cp) { return cp.number == number; });
    return it == std::end(CODE_PAGES) ? nullptr : it;
}

UConverter* open_strict(const char* icu_name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(icu_name, &status);
    if (U_FAILURE(status) || converter == nullptr) return nullptr;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        ucnv_close(converter);
        return nullptr;
    }
    return converter;
}

// UTF-16 to UTF-8 through a small buffer: one append per buffer, not one
// per character.
void append_utf16(std::string& out, const char16_t* units, std::size_t count) {
    char buffer[1024];
    std::size_t used = 0;
    const auto put = [&](char32_t cp) {
        if (used + 4 > sizeof buffer) {
            out.append(buffer, used);
            used = 0;
        }
        if (cp < 0x80) {
            buffer[used++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            buffer[used++] = static_cast<char>(0xC0 | (cp >> 6));
            buffer[used++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            buffer[used++] = static_cast<char>(0xE0 | (cp >> 12));
            buffer[used++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buffer[used++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            buffer[used++] = static_cast<char>(0xF0 | (cp >> 18));
            buffer[used++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            buffer[used++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buffer[used++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            put(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(unit);
        }
    }
    out.append(buffer, used);
}

// Undoes the IBM order of three controls in what ICU decoded: byte 0x1A
// came out as U+001C, 0x1C as U+007F and 0x7F as U+001A. No other byte or
// sequence of these pages decodes to those code points.
void restore_controls(char16_t* units, std::size_t count) {
    for (char16_t& unit : std::span(units, count)) {
        switch (unit) {
            case 0x1C: unit = 0x1A; break;
            case 0x7F: unit = 0x1C; break;
            case 0x1A: unit = 0x7F; break;
            default: break;
        }
    }
}

// Converts into `scratch`, whose first `used` units are then the result;
// false on a refused byte. The scratch only grows, so that a run of small
// calls does not clear it again each time.
bool convert(UConverter* converter, const unsigned char* bytes, std::size_t count, bool flush,
             std::u16string& scratch, std::size_t& used) {
    if (scratch.size() < count * 2 + 16) scratch.resize(count * 2 + 16);
    static const unsigned char nothing = 0;
    const char* source = reinterpret_cast<const char*>(bytes != nullptr ? bytes : &nothing);
    const char* source_end = source + count;
    used = 0;
    for (;;) {
        UChar* target = reinterpret_cast<UChar*>(scratch.data()) + used;
        UChar* const target_end = reinterpret_cast<UChar*>(scratch.data()) + scratch.size();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, target_end, &source, source_end, nullptr, flush, &status);
        used = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(scratch.data()));
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        return U_SUCCESS(status);
    }
}

// Bytes given to the converter in one call at most: the UTF-16 scratch stays
// small beside the text whatever the length of a run.
constexpr std::size_t CONVERT_CHUNK = 16384;

// Built once per page: every byte decoded on its own by a fresh converter.
const SingleByteTable* single_byte_table(const CodePage& page) {
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<SingleByteTable>> tables;
    const std::lock_guard lock(mutex);
    if (auto it = tables.find(page.number); it != tables.end()) return it->second.get();
    auto table = std::make_unique<SingleByteTable>();
    std::u16string scratch;
    for (int b = 0; b < 256; ++b) {
        UConverter* converter = open_strict(page.icu_name);
        if (converter == nullptr) return nullptr;
        const unsigned char byte = static_cast<unsigned char>(b);
        std::size_t used = 0;
        const bool ok = convert(converter, &byte, 1, true, scratch, used);
        ucnv_close(converter);
        if (!ok || used == 0) continue;
        if (std::find(page.undefined.begin(), page.undefined.end(), byte) != page.undefined.end()) continue;
        if (page.ibm_controls) restore_controls(scratch.data(), used);
        std::string utf8;
        append_utf16(utf8, scratch.data(), used);
        if (utf8.size() > table->at(b).utf8.size()) continue;
        SingleByteEntry& entry = (*table)[b];
        std::copy(utf8.begin(), utf8.end(), entry.utf8.begin());
        entry.length = static_cast<std::uint8_t>(utf8.size());
        entry.defined = true;
    }
    return tables.emplace(page.number, std::move(table)).first->second.get();
}

}  // namespace


std::string code_page_name(int code_page) {
    if (code_page == MAC_ROMAN) return "mac_roman";
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, code_page);
    return "cp" + std::string(digits, result.ptr);
}

const char* icu_converter_name(int code_page) {
    const CodePage* page = find_code_page(code_page);
    return page == nullptr ? nullptr : page->icu_name;
}

std::unique_ptr<ByteDecoder> ByteDecoder::create(int code_page) {
    const CodePage* page = find_code_page(code_page);
    if (page == nullptr) return nullptr;
    UConverter* converter = open_strict(page->icu_name);
    if (converter == nullptr) return nullptr;
    if (ucnv_getMaxCharSize(converter) == 1) {
        ucnv_close(converter);
        const SingleByteTable* table = single_byte_table(*page);
        if (table == nullptr) return nullptr;
        return std::unique_ptr<ByteDecoder>(new ByteDecoder(code_page, table, nullptr, false));
    }
    return std::unique_ptr<ByteDecoder>(new ByteDecoder(code_page, nullptr, converter, page->ibm_controls));
}

ByteDecoder::ByteDecoder(int code_page, const SingleByteTable* table, UConverter* converter, bool ibm_controls)
    : code_page_(code_page), table_(table), converter_(converter), ibm_controls_(ibm_controls) {
    if (converter_ != nullptr) {
        // Without shift states, what a converter accepts next depends only
        // on the bytes it holds pending.
        switch (ucnv_getType(converter_)) {
            case UCNV_SBCS:
            case UCNV_DBCS:
            case UCNV_MBCS:
            case UCNV_UTF8:
            case UCNV_CESU8:
            case UCNV_UTF16_BigEndian:
            case UCNV_UTF16_LittleEndian:
            case UCNV_UTF32_BigEndian:
            case UCNV_UTF32_LittleEndian:
                stateless_ = true;
                break;
            default:
                break;
        }
    }
    if (table_ == nullptr) return;
    for (int b = 0; b < 0x80; ++b) {
        const SingleByteEntry& entry = (*table_)[b];
        ascii_identity_[b] = entry.defined && entry.length == 1 && entry.utf8[0] == static_cast<char>(b);
    }
}

ByteDecoder::~ByteDecoder() {
    if (converter_ != nullptr) ucnv_close(converter_);
}

bool ByteDecoder::feed(const unsigned char* bytes, std::size_t count, std::string& out) {
    if (table_ != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes[i] < 0x80 && ascii_identity_[bytes[i]]) {
                // Runs of bytes that the page maps to themselves: copied whole.
                std::size_t end = i + 1;
                while (end < count && bytes[end] < 0x80 && ascii_identity_[bytes[end]]) ++end;
                out.append(reinterpret_cast<const char*>(bytes + i), end - i);
                i = end - 1;
                continue;
            }
            const SingleByteEntry& entry = (*table_)[bytes[i]];
            if (!entry.defined) return false;
            out.append(entry.utf8.data(), entry.length);
        }
        return true;
    }
    // Short feeds (a lead byte before a brace, its trail bytes after) go
    // byte by byte through the remembered steps: no converter call each.
    if (stateless_ && count <= MAX_PENDING) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!step(bytes[i], out)) return false;
        }
        return true;
    }
    return feed_converter(bytes, count, out);
}

bool ByteDecoder::packed_state(std::uint64_t& state) const {
    if (pending_ > recent_size_ || pending_ > 6) return false;
    state = pending_;
    for (std::size_t i = recent_size_ - pending_; i < recent_size_; ++i) state = state << 8 | recent_[i];
    return true;
}

bool ByteDecoder::step(unsigned char byte, std::string& out) {
    std::uint64_t state = 0;
    if (!packed_state(state)) return feed_converter(&byte, 1, out);
    const std::uint64_t key = state << 8 | byte;
    if (steps_ == nullptr) steps_ = std::make_unique<std::array<Step, STEP_SLOTS>>();
    Step& slot = (*steps_)[(key * 0x9E3779B97F4A7C15ull) >> 54];
    if (slot.known && slot.key == key) {
        remember(&byte, 1);
        pending_ = slot.pending;
        behind_ = true;
        out.append(slot.utf8.data(), slot.length);
        return slot.ok;
    }
    step_out_.clear();
    const bool ok = feed_converter(&byte, 1, step_out_);
    if (step_out_.size() <= slot.utf8.size() && pending_ <= 0xFF) {
        slot.key = key;
        slot.known = true;
        slot.ok = ok;
        slot.pending = static_cast<std::uint8_t>(pending_);
        slot.length = static_cast<std::uint8_t>(step_out_.size());
        std::copy(step_out_.begin(), step_out_.end(), slot.utf8.begin());
    }
    out.append(step_out_);
    return ok;
}

void ByteDecoder::sync() const {
    if (!behind_) return;
    behind_ = false;
    ucnv_resetToUnicode(converter_);
    if (pending_ == 0) return;
    // Pending bytes alone give no text and stay pending: that is what being
    // pending means for a stateless converter.
    std::u16string scratch;
    std::size_t used = 0;
    convert(converter_, recent_.data() + recent_size_ - pending_, pending_, false, scratch, used);
}

bool ByteDecoder::feed_converter(const unsigned char* bytes, std::size_t count, std::string& out) {
    sync();
    ++converter_calls_;
    // The pending bytes are the tail of what was fed; keep a few of them.
    remember(bytes, count);
    std::size_t done = 0;
    do {
        const std::size_t piece = std::min(count - done, CONVERT_CHUNK);
        std::size_t used = 0;
        if (!convert(converter_, bytes + done, piece, false, scratch_, used)) {
            count_pending();
            return false;
        }
        if (ibm_controls_) restore_controls(scratch_.data(), used);
        append_utf16(out, scratch_.data(), used);
        done += piece;
    } while (done < count);
    count_pending();
    return true;
}

void ByteDecoder::remember(const unsigned char* bytes, std::size_t count) {
    if (count >= MAX_PENDING) {
        std::memcpy(recent_.data(), bytes + count - MAX_PENDING, MAX_PENDING);
        recent_size_ = MAX_PENDING;
        return;
    }
    // A few bytes at most: moved one by one, without a library call.
    const std::size_t keep = std::min(recent_size_, MAX_PENDING - count);
    const std::size_t from = recent_size_ - keep;
    for (std::size_t i = 0; i < keep; ++i) recent_[i] = recent_[from + i];
    for (std::size_t i = 0; i < count; ++i) recent_[keep + i] = bytes[i];
    recent_size_ = keep + count;
}

void ByteDecoder::count_pending() {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t count = ucnv_toUCountPending(converter_, &status);
    pending_ = U_SUCCESS(status) && count > 0 ? static_cast<std::size_t>(count) : 0;
}

bool ByteDecoder::accepts(unsigned char byte) const {
    if (table_ != nullptr) return (*table_)[byte].defined;
    // The answer depends only on the pending bytes and this one: a step
    // already taken answers it, else a recent probe, else the map of every
    // probe, and only then a copy of the converter.
    std::uint64_t state = 0;
    if (!stateless_ || !packed_state(state)) return accepts_by_copy(byte);
    const std::uint64_t key = state << 8 | byte;
    const std::uint64_t hash = key * 0x9E3779B97F4A7C15ull;
    if (steps_ != nullptr) {
        const Step& taken = (*steps_)[hash >> 54];
        if (taken.known && taken.key == key) return taken.ok;
    }
    Probe& recent = probes_[hash >> 56];
    if (recent.known && recent.key == key) return recent.ok;
    bool ok;
    if (const auto known = probed_.find(key); known != probed_.end()) {
        ok = known->second;
    } else {
        ok = accepts_by_copy(byte);
        probed_.emplace(key, ok);
    }
    recent = Probe{key, true, ok};
    return ok;
}

bool ByteDecoder::accepts_by_copy(unsigned char byte) const {
    sync();
    ++probe_clones_;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* copy = ucnv_clone(converter_, &status);
    if (U_FAILURE(status) || copy == nullptr) return false;
    ucnv_setToUCallBack(copy, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::u16string scratch;
    std::size_t used = 0;
    const bool ok = U_SUCCESS(status) && convert(copy, &byte, 1, false, scratch, used);
    ucnv_close(copy);
    return ok;
}

bool ByteDecoder::finish(std::string& out) {
    if (converter_ == nullptr) return true;
    sync();
    std::size_t used = 0;
    const bool ok = convert(converter_, nullptr, 0, true, scratch_, used);
    if (ok && ibm_controls_) restore_controls(scratch_.data(), used);
    if (ok) append_utf16(out, scratch_.data(), used);
    ucnv_resetToUnicode(converter_);
    recent_size_ = 0;
    pending_ = 0;
    return ok;
}

void ByteDecoder::reset() {
    if (converter_ != nullptr) ucnv_resetToUnicode(converter_);
    behind_ = false;
    recent_size_ = 0;
    pending_ = 0;
}

}  // namespace kestrova::detail
