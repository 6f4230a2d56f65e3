// Writers of the suite's JSON dialect and the float/literal text helpers.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data_boundary/json_codec.h"
#include "data_boundary/utf8.h"

namespace kestrova {

namespace {

using json::Array;
using json::Object;
using json::Type;
using json::Value;

constexpr char HEX[] = "0123456789abcdef";

// Code point written in place of any byte that decode_utf8 rejects in write_string.
constexpr std::uint32_t REPLACEMENT = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the bytes
// there are not well-formed UTF-8.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
    // b(k) reads byte i+k as unsigned so the range and mask tests compare 0x80..0xFF correctly;
    // each branch checks n before reading beyond b(0).
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    const std::size_t n = s.size() - i;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // Lead bytes 0xC0 and 0xC1 are left out because they could only encode code points below 0x80
    // (overlong forms), so they fall through to return 0.
    if (c >= 0xC2 && c <= 0xDF) {
        if (n < 2 || (b(1) & 0xC0) != 0x80) return 0;
        cp = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
        cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        // Rejects overlong three-byte forms below U+0800 and UTF-16 surrogates; e.g. ED A0 80
        // decodes to 0xD800 and is refused.
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80 || (b(3) & 0xC0) != 0x80) return 0;
        cp = ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        // Lead bytes F0..F4 can still give overlong values below U+10000 or values past U+10FFFF
        // (F4 90 80 80 gives 0x110000), so both are refused.
        if (cp < 0x10000 || cp > 0x10FFFF) return 0;
        return 4;
    }
    // Continuation bytes 80..BF and lead bytes F5..FF cannot start a sequence.
    return 0;
}

void append_u4(std::string& out, std::uint32_t unit) {
    const char buf[6] = {'\\', 'u', HEX[(unit >> 12) & 0xF], HEX[(unit >> 8) & 0xF], HEX[(unit >> 4) & 0xF],
                         HEX[unit & 0xF]};
    out.append(buf, 6);
}


// Writes a JSON string. Bytes that are not UTF-8 (only possible in values
// built by code, never in parsed ones) become U+FFFD so the output stays
// readable by the strict parser.
void write_string(std::string& out, std::string_view s, bool ascii_only) {
    out.push_back('"');
    // run marks the start of the pending span that needs no escaping; it is flushed in one append
    // when a byte needing work is reached, and once more after the loop.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Printable ASCII other than the quote and the backslash stays in the pending run and is
        // copied as is.
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        out.append(s.data() + run, i - run);
        if (c < 0x80) {
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                case '\t': out.append("\\t"); break;
                case '\b': out.append("\\b"); break;
                case '\f': out.append("\\f"); break;
                default: append_u4(out, c); break;
            }
            ++i;
        } else {
            std::uint32_t cp = 0;
            std::size_t len = decode_utf8(s, i, cp);
            // A malformed byte is consumed alone, so decoding picks up again at the very next
            // byte.
            if (len == 0) {
                cp = REPLACEMENT;
                len = 1;
                if (ascii_only) append_u4(out, cp);
                else append_utf8(out, cp);
            } else if (!ascii_only) {
                // Without ascii_only a well-formed sequence is copied byte for byte.
                out.append(s.data() + i, len);
            } else if (cp >= 0x10000) {
                const std::uint32_t v = cp - 0x10000;
                append_u4(out, 0xD800 + (v >> 10));
                append_u4(out, 0xDC00 + (v & 0x3FF));
            } else {
                append_u4(out, cp);
            }
            i += len;
        }
        run = i;
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

// Writes the non-container types; callers handle strings, arrays and objects first, and any other
// type writes nothing.
void write_scalar(std::string& out, const Value& v) {
    switch (v.type()) {
        case Type::Null: out.append("null"); break;
        case Type::Bool: out.append(v.as_bool() ? "true" : "false"); break;
        case Type::Int: {
            char buf[24];
            // to_chars writes no terminator, so r.ptr marks the end of the digits.
            const auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
            out.append(buf, r.ptr);
            break;
        }
        // BigInt values are written from their stored digit string unchanged.
        case Type::BigInt: out.append(v.as_bigint().digits); break;
        // format_float writes non-finite values as NaN, Infinity or -Infinity.
        case Type::Float: out.append(format_float(v.as_float())); break;
        default: break;
    }
}

// Puts each element or member on its own line, indented two spaces deeper than its container,
// keeps keys in stored order and leaves non-ASCII text as raw UTF-8; empty containers stay on one
// line as [] or {}.
void write_pretty(std::string& out, const Value& v, std::size_t indent) {
    switch (v.type()) {
        case Type::String: write_string(out, v.as_string(), false); return;
        case Type::Array: {
            const Array& a = v.as_array();
            if (a.empty()) {
                out.append("[]");
                return;
            }
            out.push_back('[');
            for (std::size_t i = 0; i < a.size(); ++i) {
                // The comma goes before every element but the first, so there is never a trailing
                // comma.
                if (i) out.push_back(',');
                out.push_back('\n');
                out.append(indent + 2, ' ');
                write_pretty(out, a[i], indent + 2);
            }
            // The closing bracket lines up with the indentation the caller gave the container
            // itself.
            out.push_back('\n');
            out.append(indent, ' ');
            out.push_back(']');
            return;
        }
        case Type::Object: {
            const Object& o = v.as_object();
            if (o.empty()) {
                out.append("{}");
                return;
            }
            out.push_back('{');
            bool first = true;
            for (const json::Member& m : o) {
                if (!first) out.push_back(',');
                first = false;
                out.push_back('\n');
                out.append(indent + 2, ' ');
                write_string(out, m.key, false);
                out.append(": ");
                write_pretty(out, m.value, indent + 2);
            }
            out.push_back('\n');
            out.append(indent, ' ');
            out.push_back('}');
            return;
        }
        default: write_scalar(out, v); return;
    }
}

// Writes no whitespace, escapes strings to pure ASCII and sorts object members by key, so equal
// values give identical bytes.
void write_compact(std::string& out, const Value& v) {
    switch (v.type()) {
        case Type::String: write_string(out, v.as_string(), true); return;
        case Type::Array: {
            out.push_back('[');
            bool first = true;
            for (const Value& e : v.as_array()) {
                if (!first) out.push_back(',');
                first = false;
                write_compact(out, e);
            }
            out.push_back(']');
            return;
        }
        case Type::Object: {
            const Object& o = v.as_object();
            // Sorting pointers leaves the object untouched; stable_sort keeps duplicate keys in
            // stored order, so the output stays deterministic when keys repeat.
            std::vector<const json::Member*> sorted;
            sorted.reserve(o.size());
            for (const json::Member& m : o) sorted.push_back(&m);
            // std::string compares bytes as unsigned, and UTF-8 byte order is
            // code point order.
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
            out.push_back('{');
            bool first = true;
            for (const json::Member* m : sorted) {
                if (!first) out.push_back(',');
                first = false;
                write_string(out, m->key, true);
                out.push_back(':');
                write_compact(out, m->value);
            }
            out.push_back('}');
            return;
        }
        default: write_scalar(out, v); return;
    }
}

}  // namespace

std::string json_dumps_pretty(const json::Value& value) {
    std::string out;
    write_pretty(out, value, 0);
    return out;
}

std::string json_dumps_compact_sorted(const json::Value& value) {
    std::string out;
    write_compact(out, value);
    return out;
}

// Produces repr-style text, e.g. 1.0 gives "1.0", 0.0001 gives "0.0001" and 1e16 gives "1e+16".
std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

    // Shortest round-trip digits as d[.ddd]e±XX, then laid out like repr().
    char buf[64];
    // Scientific to_chars with no precision gives the shortest digits that round-trip, e.g. 1234.5
    // as "1.2345e+03".
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    const bool negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    std::string digits;
    // digits holds the significant digits with the point removed, e.g. "12345" for 1234.5.
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    {
        std::string_view e = sci.substr(e_pos + 1);
        if (!e.empty() && e.front() == '+') e.remove_prefix(1);
        // from_chars does not accept a leading plus, so it is stripped first; a leading minus
        // parses as is.
        std::from_chars(e.data(), e.data() + e.size(), exponent);
    }

    std::string out;
    if (negative) out.push_back('-');
    const int n = static_cast<int>(digits.size());
    // Exponents -4..15 are written positionally; e.g. 1234.5 has exponent 3, so point is 4 and the
    // text is "1234" + "." + "5".
    if (exponent >= -4 && exponent <= 15) {
        const int point = exponent + 1;  // digits before the decimal point
        // e.g. 0.00012 arrives as "1.2e-04": point is -3, giving "0." + "000" + "12".
        if (point <= 0) {
            out.append("0.");
            out.append(static_cast<std::size_t>(-point), '0');
            out.append(digits);
        } else if (point >= n) {
            out.append(digits);
            out.append(static_cast<std::size_t>(point - n), '0');
            out.append(".0");
        } else {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(point));
        }
        return out;
    }
    // The exponent keeps at least two digits, e.g. 1.5e-7 gives "1.5e-07" and 1e16 gives "1e+16".
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out.push_back('0');
    char ebuf[8];
    const auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, magnitude);
    out.append(ebuf, er.ptr);
    return out;
}

// Uses single quotes unless the text has a single quote and no double quote, e.g. it's gives
// "it's"; only the chosen quote is escaped.
std::string quoted_literal(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back(quote);
    const auto hex_escape = [&out](unsigned v) {
        out.append("\\x");
        out.push_back(HEX[(v >> 4) & 0xF]);
        out.push_back(HEX[v & 0xF]);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == static_cast<unsigned char>(quote) || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\t') {
            out.append("\\t");
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (c < 0x20 || c == 0x7F) {
            hex_escape(c);
        } else if (c >= 0x80) {
            std::uint32_t cp = 0;
            const std::size_t len = decode_utf8(text, i, cp);
            if (len == 0) {
                hex_escape(c);  // a stray byte is shown, not passed on
                ++i;
            } else {
                // C1 controls U+0080..U+009F are escaped by code point, e.g. U+0085 as \x85; other
                // well-formed sequences pass through as UTF-8.
                if (cp >= 0x80 && cp <= 0x9F) hex_escape(cp);
                else out.append(text.data() + i, len);
                i += len;
            }
            // Skips the shared ++i because i has already moved past the sequence.
            continue;
        } else {
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    out.push_back(quote);
    return out;
}

}  // namespace kestrova
