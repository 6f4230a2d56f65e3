/*
 * Reads stored cell texts into CellValues and turns doubles back into text. read_literal maps
 * non-ASCII digits and white space to ASCII and strips blanks. It then parses a floating literal
 * if the raw text holds a full stop and an integer otherwise, falling back to plain text. Both
 * parsers accept single underscores between digits and hand canonical digit text to from_chars.
 */
#include "sheets/model/cell_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data_boundary/json_codec.h"
#include "sheets/model/text_scan.h"

namespace kestrova::sheets {

namespace {

// Integer texts longer than this are not read as numbers and stay plain text.
constexpr std::size_t MAX_INTEGER_DIGITS = 4300;

// Digits of every script to ASCII, white space to blanks; anything else
// outside ASCII becomes a byte no literal accepts.
std::string to_ascii_literal(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t pos = 0; pos < raw.size();) {
        const char32_t cp = text::next_code_point(raw, pos);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (const int d = text::decimal_digit(cp); d >= 0) {
            out += static_cast<char>('0' + d);
        } else if (text::is_space(cp)) {
            out += ' ';
        } else {
            // '\x01' is not a blank, digit, sign, point or underscore, so any literal holding it
            // fails and stays text.
            out += '\x01';
        }
    }
    return out;
}

// Blank means the ASCII space, tab through carriage return, and the control codes 0x1C to 0x1F.
bool is_blank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F); }

std::string_view strip_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with single underscores between them, starting at `i`; appends the
// digits to `out` and returns the count, or -1 for a misplaced underscore.
long digit_part(std::string_view s, std::size_t& i, std::string& out) {
    long count = 0;
    while (i < s.size()) {
        if (is_digit(s[i])) {
            out += s[i++];
            ++count;
        } else if (s[i] == '_' && count > 0 && i + 1 < s.size() && is_digit(s[i + 1])) {
            ++i;
        } else {
            break;
        }
    }
    return count;
}

bool read_integer(std::string_view s, CellValue& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string digits;
    if (digit_part(s, i, digits) <= 0 || i != s.size() || digits.size() > MAX_INTEGER_DIGITS) return false;
    const std::size_t first = digits.find_first_not_of('0');
    // Leading zeros are dropped, so "+007" stores "7"; all zeros become "0" and lose any minus
    // sign.
    digits = first == std::string::npos ? "0" : digits.substr(first);
    if (digits == "0") negative = false;
    double number = 0.0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Beyond the double range (more than about 309 digits) the number is infinity, while the text
    // keeps every digit.
    if (ec == std::errc::result_out_of_range) number = HUGE_VAL;
    out = CellValue{CellValue::Kind::Integer, (negative ? "-" : "") + digits, negative ? -number : number};
    return true;
}

bool read_floating(std::string_view s, CellValue& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string mantissa;
    const long whole = digit_part(s, i, mantissa);
    long fraction = 0;
    std::string fraction_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digit_part(s, i, fraction_digits);
    }
    // A point needs a digit on at least one side: ".5" and "5." are read, "." is not.
    if (whole + fraction == 0) return false;
    std::string number_text = mantissa.empty() ? "0" : mantissa;
    number_text += '.';
    // Missing sides become "0", so from_chars always sees digits around the point: "1_5.e3" builds
    // "15.0e3", which is 15000.
    number_text += fraction_digits.empty() ? "0" : fraction_digits;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        number_text += 'e';
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) number_text += s[i++];
        std::string exponent;
        if (digit_part(s, i, exponent) <= 0) return false;
        number_text += exponent;
    }
    if (i != s.size()) return false;
    const double value = decimal_to_double(number_text);
    // The sign is applied after conversion, and the stored text is formatted from the double
    // rather than the typed text.
    out = CellValue::floating(negative ? -value : value);
    return true;
}

}  // namespace

double decimal_to_double(std::string_view number_text) {
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(number_text.data(), number_text.data() + number_text.size(), value);
    if (ec != std::errc::result_out_of_range) return value;
    // Out of range: infinite or zero by the decimal exponent of the first
    // significant digit.
    const std::size_t e = std::min(number_text.find_first_of("eE"), number_text.size());
    const std::string_view mantissa = number_text.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    long long first = -1;
    long long position = 0;
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.') continue;
        if (mantissa[i] != '0') {
            first = position;
            break;
        }
        ++position;
    }
    if (first < 0) return 0.0;
    long long exponent = 0;
    if (e < number_text.size()) {
        const std::string_view exp_text = number_text.substr(e + 1);
        for (char c : exp_text) {
            // The exponent stops growing near 1e8 so it cannot overflow; only a leading '-' makes
            // it negative.
            if (is_digit(c) && exponent < 100000000) exponent = exponent * 10 + (c - '0');
        }
        if (!exp_text.empty() && exp_text[0] == '-') exponent = -exponent;
    }
    // Example: "0.05e-400" has its point after one digit, its first significant digit at position
    // 2 (the point is not counted) and exponent -400. That gives 1 - 2 - 400 = -401, so the result
    // is 0. "1.0e400" gives 1 - 0 + 400 = 401, so the result is infinity.
    const long long magnitude = static_cast<long long>(point) - first + exponent;
    return magnitude > 0 ? HUGE_VAL : 0.0;
}

std::string format_double(double value) {
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (std::isnan(value)) return "nan";
    return format_float(value);
}

CellValue CellValue::floating(double value) { return CellValue{Kind::Floating, format_double(value), value}; }

// Adding 0.0 turns -0.0 into +0.0, matching the "0" text.
CellValue CellValue::whole(double value) { return CellValue{Kind::Integer, exact_integer_text(value), value + 0.0}; }

std::string exact_integer_text(double whole) {
    if (whole == 0.0) return "0";
    const bool negative = whole < 0;
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(whole), &exponent);
    // value = m * 2^(exponent - 53) with m a 53-bit integer.
    auto m = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
    int shift = exponent - 53;
    // A whole value has no set bits below 2^0, so dropping trailing zero bits leaves shift at zero
    // or above. For 12, m = 3 * 2^51 and shift = -49, which become m = 12 and shift = 0.
    while (shift < 0 && (m & 1) == 0) {
        m >>= 1;
        ++shift;
    }
    // Little-endian base-1e9 limbs, doubled `shift` times.
    std::vector<std::uint32_t> limbs;
    for (std::uint64_t v = m; v > 0; v /= 1000000000) limbs.push_back(static_cast<std::uint32_t>(v % 1000000000));
    // Each pass doubles the base-1e9 number; a carry out of the top limb adds a new limb.
    for (int s = 0; s < shift; ++s) {
        std::uint32_t carry = 0;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t doubled = static_cast<std::uint64_t>(limb) * 2 + carry;
            limb = static_cast<std::uint32_t>(doubled % 1000000000);
            carry = static_cast<std::uint32_t>(doubled / 1000000000);
        }
        if (carry) limbs.push_back(carry);
    }
    std::string out = negative ? "-" : "";
    out += std::to_string(limbs.back());
    // The top limb is printed as it is and each lower one is padded to nine digits, so a lower
    // limb of 5 prints "000000005".
    for (std::size_t i = limbs.size() - 1; i-- > 0;) {
        const std::string part = std::to_string(limbs[i]);
        out.append(9 - part.size(), '0');
        out += part;
    }
    return out;
}

double round_to_10_places(double value) {
    if (!std::isfinite(value)) return value;
    // to_chars with a precision prints the exact binary value rounded half
    // to even; reading that back gives the correctly rounded double.
    char buffer[512];
    // Fixed notation of the largest double is about 320 characters, so 512 bytes hold any finite
    // value.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 10);
    if (ec != std::errc()) return value;
    double rounded = 0.0;
    const char* first = buffer;
    const bool negative = *first == '-';
    if (negative) ++first;
    std::from_chars(first, end, rounded);
    // The sign is read off and applied again, so a negative value that rounds to zero returns
    // -0.0.
    return negative ? -rounded : rounded;
}

CellValue read_literal(std::string_view raw) {
    if (raw.empty()) return CellValue::empty();
    const std::string ascii = to_ascii_literal(raw);
    const std::string_view stripped = strip_blanks(ascii);
    CellValue out;
    // The parser is chosen only by an ASCII full stop in the raw text, so "1e5" goes to the
    // integer reader, fails and stays text.
    const bool ok = raw.find('.') != std::string_view::npos ? read_floating(stripped, out) : read_integer(stripped, out);
    return ok ? out : CellValue::plain_text(raw);
}

}  // namespace kestrova::sheets
