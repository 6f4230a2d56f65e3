// Strict parser of the suite's JSON dialect.
//
// The parser is iterative: containers under construction live on an explicit
// frame stack and finished values on one scratch stack, so nesting depth costs
// heap, not machine stack, and each value is moved exactly once into the
// container that ends up owning it. Line, column and character offsets are
// only computed when a fault is reported.

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "data_boundary/errors.h"
#include "data_boundary/json_codec.h"
#include "data_boundary/utf8.h"

namespace kestrova {

namespace {

using json::Array;
using json::BigInt;
using json::Object;
using json::Value;

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

inline std::uint64_t load8(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
}

// Flags (in the high bit of the byte) every byte of x that is zero. Borrows
// can flag bytes above a true hit, never below it, so the lowest flag is exact.
inline std::uint64_t zero_bytes(std::uint64_t x) { return (x - ONES) & ~x & HIGHS; }

// Flags bytes of x below 0x20; same exactness of the lowest flag.
inline std::uint64_t control_bytes(std::uint64_t x) { return (x - ONES * 0x20) & ~x & HIGHS; }

// Index of the first invalid byte sequence, or npos when the text is UTF-8.
std::size_t first_invalid_utf8(std::string_view data) {
    const auto* s = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    std::size_t i = 0;
    while (i < n) {
        // Text is mostly ASCII: skip it eight bytes at a time.
        while (i + 8 <= n && (load8(data.data() + i) & HIGHS) == 0) i += 8;
        if (i >= n) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;       // overlong
            else if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;       // overlong
            else if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
        } else {
            return i;
        }
        if (i + len > n) return i;
        if (s[i + 1] < lo || s[i + 1] > hi) return i;
        for (std::size_t k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return i;
        i += len;
    }
    return std::string_view::npos;
}


inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at p (the caller checked they are in bounds), or -1.
inline std::int32_t hex4(const char* p) {
    std::int32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        const int h = hex_value(p[k]);
        if (h < 0) return -1;
        v = (v << 4) | h;
    }
    return v;
}

[[noreturn]] [[gnu::cold]] void fail_at(std::string_view text, std::size_t pos, std::string_view what) {
    // Python-compatible position: lines counted by LF, columns and offsets
    // in code points (lead bytes), column 1-based.
    std::size_t line = 1, chars = 0, line_start_chars = 0;
    for (std::size_t i = 0; i < pos && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        ++chars;
        if (c == '\n') {
            ++line;
            line_start_chars = chars;
        }
    }
    const std::size_t column = chars - line_start_chars + 1;
    const std::string detail = fmt::format("{}: line {} column {} (char {})", what, line, column, chars);
    throw DataCorruptionError(fmt::format(fmt::runtime(data_boundary_messages::INVALID_JSON), detail));
}

struct KeyHash {
    const std::vector<std::string>* keys;
    std::size_t operator()(std::uint32_t i) const noexcept {
        return std::hash<std::string_view>{}((*keys)[i]);
    }
};
struct KeyEq {
    const std::vector<std::string>* keys;
    bool operator()(std::uint32_t a, std::uint32_t b) const noexcept { return (*keys)[a] == (*keys)[b]; }
};
// Indices into the key stack rather than views: the stack may reallocate and
// move short strings' bytes.
using KeySet = std::unordered_set<std::uint32_t, KeyHash, KeyEq>;

// Objects up to this many members look for duplicates by scanning.
constexpr std::size_t LINEAR_KEY_LIMIT = 16;

struct Frame {
    bool is_object;
    std::size_t value_start;
    std::size_t key_start;
    std::unique_ptr<KeySet> key_set;
};

class Parser {
public:
    Parser(std::string_view text, std::size_t max_values)
        : text_(text), begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), max_values_(max_values) {}

    Value parse() {
        values_.reserve(64);
        keys_.reserve(64);
        frames_.reserve(32);

        for (;;) {
            // --- a value is expected at p_ ---
            skip_ws();
            if (p_ == end_) fail(p_, "Expecting value");
            if (++value_count_ > max_values_) fail(p_, fmt::format("More than {} values", max_values_));
            switch (*p_) {
                case '[': {
                    open(false);
                    ++p_;
                    skip_ws();
                    if (p_ < end_ && *p_ == ']') {
                        ++p_;
                        close();
                        break;
                    }
                    continue;  // first element
                }
                case '{': {
                    open(true);
                    ++p_;
                    skip_ws();
                    if (p_ < end_ && *p_ == '}') {
                        ++p_;
                        close();
                        break;
                    }
                    read_key();
                    continue;  // first member's value
                }
                case '"':
                    values_.emplace_back(read_string());
                    break;
                default:
                    read_scalar();
                    break;
            }

            // --- a value is complete: close containers or move to the next item ---
            for (;;) {
                if (frames_.empty()) {
                    skip_ws();
                    if (p_ != end_) fail(p_, "Extra data");
                    return std::move(values_.back());
                }
                skip_ws();
                const char c = p_ < end_ ? *p_ : '\0';
                if (frames_.back().is_object) {
                    if (c == ',') {
                        ++p_;
                        skip_ws();
                        read_key();
                        break;
                    }
                    if (c != '}') fail(p_, "Expecting ',' delimiter");
                } else {
                    if (c == ',') {
                        ++p_;
                        break;
                    }
                    if (c != ']') fail(p_, "Expecting ',' delimiter");
                }
                ++p_;
                close();
            }
        }
    }

private:
    [[noreturn]] void fail(const char* at, std::string_view what) const {
        fail_at(text_, static_cast<std::size_t>(at - begin_), what);
    }

    void skip_ws() {
        while (p_ < end_) {
            const char c = *p_;
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++p_;
        }
    }

    void open(bool is_object) {
        if (frames_.size() >= static_cast<std::size_t>(MAX_JSON_DEPTH))
            fail(p_, fmt::format("Nesting deeper than {} levels", MAX_JSON_DEPTH));
        frames_.push_back(Frame{is_object, values_.size(), keys_.size(), nullptr});
    }

    void close() {
        Frame& f = frames_.back();
        const std::size_t n = values_.size() - f.value_start;
        if (f.is_object) {
            Object obj;
            obj.reserve(n);
            for (std::size_t i = 0; i < n; ++i)
                obj.append(std::move(keys_[f.key_start + i]), std::move(values_[f.value_start + i]));
            keys_.resize(f.key_start);
            values_.resize(f.value_start);
            frames_.pop_back();
            values_.emplace_back(std::move(obj));
        } else {
            Array arr;
            arr.reserve(n);
            for (std::size_t i = 0; i < n; ++i) arr.push_back(std::move(values_[f.value_start + i]));
            values_.resize(f.value_start);
            frames_.pop_back();
            values_.emplace_back(std::move(arr));
        }
    }

    // Reads `"key" :` of the current object and checks the key is new.
    void read_key() {
        if (p_ == end_ || *p_ != '"') fail(p_, "Expecting property name enclosed in double quotes");
        keys_.push_back(read_string());
        skip_ws();
        if (p_ == end_ || *p_ != ':') fail(p_, "Expecting ':' delimiter");
        ++p_;

        Frame& f = frames_.back();
        const std::size_t last = keys_.size() - 1;
        const std::size_t count = last - f.key_start;  // keys before this one
        if (f.key_set) {
            if (!f.key_set->insert(static_cast<std::uint32_t>(last)).second) duplicate(keys_[last]);
        } else if (count < LINEAR_KEY_LIMIT) {
            const std::string& key = keys_[last];
            for (std::size_t i = f.key_start; i < last; ++i)
                if (keys_[i] == key) duplicate(key);
        } else {
            f.key_set = std::make_unique<KeySet>(64, KeyHash{&keys_}, KeyEq{&keys_});
            for (std::size_t i = f.key_start; i < last; ++i) f.key_set->insert(static_cast<std::uint32_t>(i));
            if (!f.key_set->insert(static_cast<std::uint32_t>(last)).second) duplicate(keys_[last]);
        }
    }

    [[noreturn]] [[gnu::cold]] static void duplicate(const std::string& key) {
        throw DuplicateKeyError(fmt::format(fmt::runtime(data_boundary_messages::DUPLICATE_KEY), quoted_literal(key)));
    }

    // The first quote, backslash or control byte at or after p, or end_.
    const char* scan_plain(const char* p) const {
        while (p + 8 <= end_) {
            const std::uint64_t x = load8(p);
            const std::uint64_t hit = zero_bytes(x ^ (ONES * '"')) | zero_bytes(x ^ (ONES * '\\')) | control_bytes(x);
            if (hit != 0) return p + std::countr_zero(hit) / 8;
            p += 8;
        }
        while (p < end_ && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
        return p;
    }

    // p_ is at the opening quote; leaves p_ after the closing one.
    std::string read_string() {
        const char* const open_quote = p_;
        const char* run = p_ + 1;
        const char* p = scan_plain(run);
        // Most strings have no escapes: one copy straight from the input.
        if (p < end_ && *p == '"') {
            p_ = p + 1;
            return std::string(run, p);
        }
        std::string out;
        out.reserve(static_cast<std::size_t>(p - run) + 16);
        for (;;) {
            out.append(run, p);
            if (p == end_) fail(open_quote, "Unterminated string starting at");
            if (*p == '"') {
                p_ = p + 1;
                return out;
            }
            if (*p != '\\') fail(p, "Invalid control character at");
            run = read_escape(p, out);
            p = scan_plain(run);
        }
    }

    // p is at a backslash; appends the decoded character and returns the
    // position after the escape.
    const char* read_escape(const char* p, std::string& out) {
        const char* const backslash = p;
        if (p + 1 >= end_) fail(backslash, "Invalid \\escape");
        switch (p[1]) {
            case '"': out.push_back('"'); return p + 2;
            case '\\': out.push_back('\\'); return p + 2;
            case '/': out.push_back('/'); return p + 2;
            case 'b': out.push_back('\b'); return p + 2;
            case 'f': out.push_back('\f'); return p + 2;
            case 'n': out.push_back('\n'); return p + 2;
            case 'r': out.push_back('\r'); return p + 2;
            case 't': out.push_back('\t'); return p + 2;
            case 'u': break;
            default: fail(backslash, "Invalid \\escape");
        }
        if (end_ - p < 6) fail(backslash, "Invalid \\uXXXX escape");
        const std::int32_t unit = hex4(p + 2);
        if (unit < 0) fail(backslash, "Invalid \\uXXXX escape");
        if (unit >= 0xDC00 && unit <= 0xDFFF) fail(backslash, "Lone surrogate in \\uXXXX escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate must be followed by an escaped low one: a lone
            // surrogate has no UTF-8 form.
            if (end_ - p < 12 || p[6] != '\\' || p[7] != 'u') fail(backslash, "Lone surrogate in \\uXXXX escape");
            const std::int32_t low = hex4(p + 8);
            if (low < 0) fail(p + 6, "Invalid \\uXXXX escape");
            if (low < 0xDC00 || low > 0xDFFF) fail(backslash, "Lone surrogate in \\uXXXX escape");
            const auto cp = 0x10000u + ((static_cast<std::uint32_t>(unit) - 0xD800u) << 10) +
                            (static_cast<std::uint32_t>(low) - 0xDC00u);
            append_utf8(out, cp);
            return p + 12;
        }
        append_utf8(out, static_cast<std::uint32_t>(unit));
        return p + 6;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) >= word.size() && std::memcmp(p_, word.data(), word.size()) == 0) {
            p_ += word.size();
            return true;
        }
        return false;
    }

    void read_scalar() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        switch (*p_) {
            case 't':
                if (literal("true")) {
                    values_.emplace_back(true);
                    return;
                }
                break;
            case 'f':
                if (literal("false")) {
                    values_.emplace_back(false);
                    return;
                }
                break;
            case 'n':
                if (literal("null")) {
                    values_.emplace_back(nullptr);
                    return;
                }
                break;
            case 'N':
                if (literal("NaN")) {
                    values_.emplace_back(std::numeric_limits<double>::quiet_NaN());
                    return;
                }
                break;
            case 'I':
                if (literal("Infinity")) {
                    values_.emplace_back(inf);
                    return;
                }
                break;
            case '-':
                if (end_ - p_ >= 9 && std::memcmp(p_ + 1, "Infinity", 8) == 0) {
                    p_ += 9;
                    values_.emplace_back(-inf);
                    return;
                }
                [[fallthrough]];
            default:
                if (read_number()) return;
                break;
        }
        fail(p_, "Expecting value");
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Number grammar of JSON; the longest valid prefix is taken, so "01" or
    // "1." leave the rest to be refused by the caller, as a tokenizer would.
    bool read_number() {
        const char* const start = p_;
        const char* p = p_;
        const bool negative = p < end_ && *p == '-';
        if (negative) ++p;
        if (p == end_ || !is_digit(*p)) return false;
        const char* const int_start = p;
        if (*p == '0') {
            ++p;
        } else {
            while (p < end_ && is_digit(*p)) ++p;
        }
        const char* const int_end = p;
        bool is_float = false;
        if (p + 1 < end_ && *p == '.' && is_digit(p[1])) {
            is_float = true;
            p += 2;
            while (p < end_ && is_digit(*p)) ++p;
        }
        if (p < end_ && (*p == 'e' || *p == 'E')) {
            const char* q = p + 1;
            if (q < end_ && (*q == '+' || *q == '-')) ++q;
            if (q < end_ && is_digit(*q)) {
                is_float = true;
                p = q + 1;
                while (p < end_ && is_digit(*p)) ++p;
            }
        }
        p_ = p;

        if (!is_float) {
            const std::size_t digits = static_cast<std::size_t>(int_end - int_start);
            if (digits <= 18) {  // always fits: no overflow checks needed
                std::int64_t v = 0;
                for (const char* d = int_start; d < int_end; ++d) v = v * 10 + (*d - '0');
                values_.emplace_back(negative ? -v : v);
                return true;
            }
            std::int64_t v = 0;
            const auto r = std::from_chars(start, p, v);
            if (r.ec == std::errc{} && r.ptr == p) {
                values_.emplace_back(v);
            } else {
                values_.emplace_back(BigInt{std::string(start, p)});
            }
            return true;
        }

        double d = 0.0;
        const auto r = std::from_chars(start, p, d);
        if (r.ec == std::errc::result_out_of_range) {
            d = out_of_range_value(int_start, p, negative);
        }
        values_.emplace_back(d);
        return true;
    }

    // from_chars reports overflow and underflow alike; the decimal exponent
    // of the first significant digit tells them apart.
    static double out_of_range_value(const char* digits, const char* end, bool negative) {
        const double zero = negative ? -0.0 : 0.0;
        const double inf = negative ? -std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::infinity();
        const char* int_end = digits;
        while (int_end < end && is_digit(*int_end)) ++int_end;
        // Decimal exponent of the first non-zero digit.
        long long first = 0;
        bool found = false;
        for (const char* q = digits; q < int_end && !found; ++q) {
            if (*q != '0') {
                first = (int_end - q) - 1;
                found = true;
            }
        }
        const char* p = int_end;
        if (p < end && *p == '.') {
            for (const char* q = p + 1; q < end && is_digit(*q); ++q) {
                if (!found && *q != '0') {
                    first = -(q - p);
                    found = true;
                }
            }
        }
        if (!found) return zero;
        while (p < end && *p != 'e' && *p != 'E') ++p;
        long long exponent = 0;
        if (p < end) {
            ++p;
            bool exp_negative = false;
            if (*p == '+' || *p == '-') exp_negative = *p++ == '-';
            constexpr long long cap = 1'000'000'000'000LL;  // saturate: far beyond any double
            for (; p < end; ++p)
                if (exponent < cap) exponent = exponent * 10 + (*p - '0');
            if (exp_negative) exponent = -exponent;
        }
        // Out of range at or above 1 can only be overflow.
        return first + exponent >= 0 ? inf : zero;
    }

    std::string_view text_;
    const char* begin_;
    const char* p_;
    const char* end_;
    std::vector<Value> values_;
    std::vector<std::string> keys_;
    std::vector<Frame> frames_;
    std::size_t max_values_;
    std::size_t value_count_ = 0;
};

}  // namespace

bool is_valid_utf8(std::string_view data) { return first_invalid_utf8(data) == std::string_view::npos; }

json::Value strict_json_loads(std::string_view text) { return strict_json_loads(text, MAX_JSON_VALUES); }

json::Value strict_json_loads(std::string_view text, std::size_t max_values) {
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
        fail_at(text, 0, "Unexpected UTF-8 BOM");
    const std::size_t bad = first_invalid_utf8(text);
    if (bad != std::string_view::npos) fail_at(text, bad, "Invalid UTF-8 byte at");
    return Parser(text, max_values).parse();
}

json::Value strict_json_load_bytes(std::string_view data) {
    if (data.size() >= 3 && std::memcmp(data.data(), "\xEF\xBB\xBF", 3) == 0) data.remove_prefix(3);
    if (!is_valid_utf8(data)) throw DataCorruptionError(std::string(data_boundary_messages::NOT_UTF8));
    return Parser(data, MAX_JSON_VALUES).parse();
}

}  // namespace kestrova
