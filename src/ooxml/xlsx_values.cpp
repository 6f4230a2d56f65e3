/*
 * Converts the stored values of an XLSX package into the texts a workbook keeps. Numbers are
 * normalised to a display form that reads back as the same double. Serial and ISO dates are
 * rendered as "YYYY-MM-DD HH:MM:SS" through a pair of day-count conversions. Format codes are
 * scanned for date parts. Shared formulas have their relative references moved to the cell that
 * uses them, and "_xHHHH_" escapes are decoded to UTF-8. Every function here is independent: each
 * works only on its arguments and keeps no state.
 */
#include "ooxml/xlsx_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "data_boundary/utf8.h"
#include "sheets/model/cell_value.h"

namespace kestrova::ooxml::xlsx {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Folds ASCII letters only; every other byte, including UTF-8 bytes, is returned as it is.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the end of the year, so February needs no
    // special case; for example 1970-01-01 is counted from year 1969 and comes out as day 0.
    y -= m <= 2;
    // An era is 400 years, always 146097 days, and the subtraction makes the division round toward
    // minus infinity for years before 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of days_from_civil on the same March-based year, so
// civil_from_days(days_from_civil(y, m, d)) gives back y, m and d for any valid date.
Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so the civil year is one more
    // for them.
    return {y + (m <= 2), m, d};
}

// Writes only the last two decimal digits, so callers keep values below 100 or split them first,
// as the year is split into y / 100 and y % 100.
void append_two(std::string& out, unsigned value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// Expects 0 <= seconds < 86400; for example 3725 gives "01:02:05".
std::string time_text(std::int64_t seconds) {
    std::string out;
    append_two(out, static_cast<unsigned>(seconds / 3600));
    out += ':';
    append_two(out, static_cast<unsigned>(seconds / 60 % 60));
    out += ':';
    append_two(out, static_cast<unsigned>(seconds % 60));
    return out;
}

std::optional<std::string> date_time_text(std::int64_t days_since_1970, std::int64_t seconds) {
    const Civil c = civil_from_days(days_since_1970);
    // The year must be 1 to 9999 so that the two calls to append_two below write it as exactly
    // four digits.
    if (c.year < 1 || c.year > 9999) return std::nullopt;
    std::string out;
    const auto y = static_cast<unsigned>(c.year);
    append_two(out, y / 100);
    append_two(out, y % 100);
    out += '-';
    append_two(out, c.month);
    out += '-';
    append_two(out, c.day);
    out += ' ';
    out += time_text(seconds);
    return out;
}

// Parses exactly `count` digits at `pos`.
bool digits(std::string_view text, std::size_t& pos, std::size_t count, unsigned& value) {
    // On failure pos is left where it was; value may already hold some digits.
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!is_digit(text[pos + i])) return false;
        value = value * 10 + static_cast<unsigned>(text[pos + i] - '0');
    }
    pos += count;
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of an "_xHHHH_" escape at `pos`, or -1.
long escape_at(std::string_view text, std::size_t pos) {
    // Needs seven characters with a lowercase 'x' and four hex digits of either case between the
    // underscores; the result is always 0 to 0xFFFF.
    if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') return -1;
    long unit = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        const int h = hex_value(text[pos + i]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// The largest row and column of the format's grid; column 16384 is XFD.
constexpr std::uint64_t MAX_SHEET_ROW = 1048576;
constexpr std::uint64_t MAX_SHEET_COLUMN = 16384;

// Characters that continue a name or a number: a reference is only a
// reference when neither neighbour is one of these.
bool is_name_char(char c) {
    // Bytes of 0x80 and above count, so a name in UTF-8 is never split into a reference.
    return is_alpha(c) || is_digit(c) || c == '_' || c == '.' || c == '\\' || c == '?' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// One half of a reference; end is the index just past its last character.
struct Part {
    bool absolute = false;
    std::uint64_t value = 0;  // column index from 1, or row number
    std::size_t end = 0;
};

// "$"? letters (1 to 3, at most XFD) at `pos`.
std::optional<Part> column_part(std::string_view f, std::size_t pos) {
    Part p;
    if (pos < f.size() && f[pos] == '$') {
        p.absolute = true;
        ++pos;
    }
    std::size_t n = 0;
    // The loop stops after a fourth letter, so "ABCD1" fails the n > 3 test below rather than
    // matching part of a longer name.
    while (pos < f.size() && is_alpha(f[pos]) && n < 4) {
        p.value = p.value * 26 + static_cast<std::uint64_t>(upper(f[pos]) - 'A' + 1);
        ++pos;
        ++n;
    }
    if (n == 0 || n > 3 || p.value > MAX_SHEET_COLUMN) return std::nullopt;
    p.end = pos;
    return p;
}

// "$"? a row number without leading zero (at most 1048576) at `pos`.
std::optional<Part> row_part(std::string_view f, std::size_t pos) {
    Part p;
    if (pos < f.size() && f[pos] == '$') {
        p.absolute = true;
        ++pos;
    }
    // A leading zero is refused, so "A01" is not a reference and is copied unchanged.
    if (pos >= f.size() || f[pos] < '1' || f[pos] > '9') return std::nullopt;
    while (pos < f.size() && is_digit(f[pos])) {
        p.value = p.value * 10 + static_cast<std::uint64_t>(f[pos] - '0');
        // Stopping as soon as the limit is passed keeps long digit runs from overflowing.
        if (p.value > MAX_SHEET_ROW) return std::nullopt;
        ++pos;
    }
    p.end = pos;
    return p;
}

// '$' also counts, so "$A" continues a token and a reference cannot start just after a '$'.
bool name_char_at(std::string_view f, std::size_t pos) { return pos < f.size() && (is_name_char(f[pos]) || f[pos] == '$'); }

// Appends a moved part; false when it left the sheet.
bool append_moved(std::string& out, const Part& p, long long delta, bool column) {
    long long value = static_cast<long long>(p.value);
    // An absolute part never moves, but it is still checked against the sheet's bounds.
    if (!p.absolute) value += delta;
    const long long limit = column ? static_cast<long long>(MAX_SHEET_COLUMN) : static_cast<long long>(MAX_SHEET_ROW);
    if (value < 1 || value > limit) return false;
    if (p.absolute) out += '$';
    if (column) {
        std::string letters;
        // Bijective base 26: 28 gives 'B' from (28 - 1) % 26, then v = 27 / 26 = 1 gives 'A', so
        // "AB".
        for (long long v = value; v > 0; v = (v - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (v - 1) % 26));
        out += letters;
    } else {
        out += std::to_string(value);
    }
    return true;
}

}  // namespace

// The scientific form gives the shortest digits and an exponent, which are then written without an
// exponent: 1e-05 gives "0.00001", and 1.5e+20 gives "15" followed by nineteen zeros and ".0".
std::string positional_text(double value) {
    // Infinities and NaN have no positional form and are left to format_double.
    if (!std::isfinite(value)) return sheets::format_double(value);
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits_text;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits_text += c;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    if (exponent >= 0) {
        // With exponent e there are e + 1 digits before the point; when the digits run short they
        // are padded with zeros and ".0" is added.
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits_text.size() <= whole) {
            out += digits_text;
            out.append(whole - digits_text.size(), '0');
            out += ".0";
        } else {
            out += digits_text.substr(0, whole);
            out += '.';
            out += digits_text.substr(whole);
        }
    } else {
        // A negative exponent -k puts k - 1 zeros between "0." and the digits.
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits_text;
    }
    return out;
}

// Integer text keeps its digits but loses leading zeros and a plus sign: "007" gives "7", "+5"
// gives "5" and "-007" gives "-7". Decimal or exponent text goes through a double and
// format_double.
std::string number_text(std::string_view stored) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < stored.size() && (stored[pos] == '-' || stored[pos] == '+')) negative = stored[pos++] == '-';
    const std::string_view body = stored.substr(pos);
    if (body.find_first_of(".eE") == std::string_view::npos) {
        // Integer-looking text with any other character, such as "1,5" or an empty body, comes
        // back exactly as stored.
        if (body.empty() || body.find_first_not_of("0123456789") != std::string_view::npos) return std::string(stored);
        const std::size_t first = body.find_first_not_of('0');
        // All zeros gives "0", so "-0" and "000" both read "0".
        if (first == std::string_view::npos) return "0";
        return (negative ? "-" : "") + std::string(body.substr(first));
    }
    // digits [. digits] [e [sign] digits], with a digit somewhere before the exponent
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
    }
    // At least one mantissa digit is needed, so ".", ".e5" and "e5" stay unchanged.
    if (mantissa_digits == 0) return std::string(stored);
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < body.size() && is_digit(body[i])) ++i;
        if (i == start) return std::string(stored);
    }
    // Any character left after the exponent, such as "1.5x", leaves the text as stored.
    if (i != body.size()) return std::string(stored);
    double value = sheets::decimal_to_double(body);
    if (negative) value = -value;
    std::string shown = sheets::format_double(value);
    // Only a shortest form with an exponent is rewritten, so "1E-5" gives "0.00001" while "2.50"
    // gives format_double's form of 2.5.
    if (shown.find('e') != std::string::npos) shown = positional_text(value);
    return shown;
}

// Only these ids count as dates; any other built-in id is treated as a plain number.
bool is_builtin_date_format(int id) noexcept { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

// "yyyy-mm-dd" and "h:mm" are dates; "General", "0.00E+00", "[Red]0.00" and "0.00\"d\"" are not.
// An unclosed quote or bracket gives false.
bool is_date_format_code(std::string_view code) noexcept {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            // Skips the character after the marker, so "\d" or "_)" never counts as a date part.
            ++i;  // an escaped character, or the character a width or fill stands for
        } else {
            switch (upper(c)) {
                case 'D':
                case 'M':
                case 'Y':
                case 'H':
                case 'S':
                    return true;
                default:
                    break;
            }
        }
    }
    return false;
}

std::optional<std::string> serial_date_text(double serial, bool date1904) {
    // Serials beyond 1e7 days in either direction are refused before any conversion, as are NaN
    // and infinities.
    if (!std::isfinite(serial) || std::fabs(serial) > 1e7) return std::nullopt;
    double day = std::floor(serial);
    // Rounding may reach a whole day: 0.999999999 gives 86400 seconds, which rolls over to
    // 00:00:00 of the next day.
    auto seconds = static_cast<std::int64_t>(std::llround((serial - day) * 86400.0));
    if (seconds >= 86400) {
        seconds -= 86400;
        day += 1;
    }
    // Only a serial that is still in day 0 after rounding is a time of day: 0.5 gives "12:00:00",
    // and a serial of 0 gives "00:00:00" in both systems.
    if (serial >= 0 && serial < 1 && day == 0) return time_text(seconds);
    // Serial 60 is the 29 February 1900 that never was: earlier serials are
    // one day later than the epoch suggests.
    if (!date1904 && serial > 0 && serial < 60) day += 1;
    // For example, serial 1 becomes day 2 and reads 1900-01-01, while serial 61 reads 1900-03-01;
    // in the 1904 system serial 1 reads 1904-01-02.
    const std::int64_t epoch = date1904 ? days_from_civil(1904, 1, 1) : days_from_civil(1899, 12, 30);
    return date_time_text(epoch + static_cast<std::int64_t>(day), seconds);
}

// Needs "YYYY-MM-DD", optionally followed by 'T' or a space and "HH:MM" with optional ":SS", a
// fraction and 'Z'. Anything left over makes it absent.
std::optional<std::string> iso_date_text(std::string_view s) {
    std::size_t pos = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(s, pos, 4, year) || pos >= s.size() || s[pos++] != '-' || !digits(s, pos, 2, month) ||
        pos >= s.size() || s[pos++] != '-' || !digits(s, pos, 2, day)) {
        return std::nullopt;
    }
    if (pos < s.size() && (s[pos] == 'T' || s[pos] == ' ')) {
        ++pos;
        if (!digits(s, pos, 2, hour) || pos >= s.size() || s[pos++] != ':' || !digits(s, pos, 2, minute)) {
            return std::nullopt;
        }
        if (pos < s.size() && s[pos] == ':') {
            ++pos;
            if (!digits(s, pos, 2, second)) return std::nullopt;
            if (pos < s.size() && s[pos] == '.') {
                // Fractional seconds are read past and dropped, not rounded.
                ++pos;
                while (pos < s.size() && is_digit(s[pos])) ++pos;
            }
        }
        // 'Z' is accepted only after a time, so "2024-01-02Z" is refused.
        if (pos < s.size() && s[pos] == 'Z') ++pos;
    }
    if (pos != s.size() || year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // The month is checked first; a day such as 30 in February comes back from civil_from_days as
    // another day and is refused on the next line.
    const std::int64_t days = days_from_civil(year, month, day);
    if (civil_from_days(days).day != day) return std::nullopt;  // 30 February
    return date_time_text(days, hour * 3600 + minute * 60 + second);
}

// Copies the formula token by token, moving only unquoted cell references, column ranges and row
// ranges. For example, with rows 1 and columns 1, "A1+$B$2" gives "B2+$B$2", while "A1" with rows
// -1 gives "#REF!". "Sheet1!A1" keeps "Sheet1" whole, because column_part stops at four letters,
// and moves only "A1".
std::string shift_formula(std::string_view f, long long rows, long long columns) {
    std::string out;
    out.reserve(f.size() + 8);
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '"' || c == '\'') {
            // A text literal or a quoted sheet name; doubled quotes stay inside.
            std::size_t j = i + 1;
            while (j < f.size()) {
                if (f[j] == c) {
                    if (j + 1 < f.size() && f[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote copies everything to the end of the formula unchanged.
            j = std::min(j + 1, f.size());
            out.append(f.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == '[') {
            // Structured references and external book indexes hold no cells.
            std::size_t j = i;
            int depth = 0;
            // The depth count lets nested brackets, as in a structured reference, be copied as one
            // unit.
            while (j < f.size()) {
                if (f[j] == '[') ++depth;
                if (f[j] == ']' && --depth == 0) break;
                ++j;
            }
            j = std::min(j + 1, f.size());
            out.append(f.substr(i, j - i));
            i = j;
            continue;
        }
        // A reference may start only where the character before it is not a name character, so the
        // "1" in "X1" or the "B2" in "AB2" is never read on its own.
        const bool starts_token = (i == 0 || !name_char_at(f, i - 1));
        if (!starts_token || !(is_alpha(c) || is_digit(c) || c == '$')) {
            out += c;
            ++i;
            continue;
        }
        // A cell reference: column then row, not followed by a name character
        // or an opening parenthesis (LOG10( is a function).
        if (const auto col = column_part(f, i)) {
            if (const auto row = row_part(f, col->end)) {
                // A match followed by a name character or "(" is a longer name or a function such
                // as LOG10, and falls through to the later cases.
                if (!name_char_at(f, row->end) && !(row->end < f.size() && f[row->end] == '(')) {
                    std::string moved;
                    if (append_moved(moved, *col, columns, true) && append_moved(moved, *row, rows, false)) {
                        out += moved;
                    } else {
                        // The whole reference is replaced and scanning resumes after it, so
                        // nothing of the old text is left.
                        out += "#REF!";
                    }
                    i = row->end;
                    continue;
                }
            }
            // A whole-column range such as A:C or $B:$B.
            if (col->end < f.size() && f[col->end] == ':' && !name_char_at(f, col->end) ) {
                // Both ends move by columns only; either end leaving the sheet makes the whole
                // range "#REF!".
                if (const auto col2 = column_part(f, col->end + 1); col2 && !name_char_at(f, col2->end)) {
                    std::string moved;
                    if (append_moved(moved, *col, columns, true) && (moved += ':', true) &&
                        append_moved(moved, *col2, columns, true)) {
                        out += moved;
                    } else {
                        out += "#REF!";
                    }
                    i = col2->end;
                    continue;
                }
            }
        }
        // A whole-row range such as 1:3 or $2:$2.
        if (const auto row = row_part(f, i); row && row->end < f.size() && f[row->end] == ':') {
            // As with columns, "1:3" moves both ends by rows, and either end leaving the sheet
            // gives "#REF!".
            if (const auto row2 = row_part(f, row->end + 1); row2 && !name_char_at(f, row2->end)) {
                std::string moved;
                if (append_moved(moved, *row, rows, false) && (moved += ':', true) && append_moved(moved, *row2, rows, false)) {
                    out += moved;
                } else {
                    out += "#REF!";
                }
                i = row2->end;
                continue;
            }
        }
        // Any other name or number is copied whole.
        std::size_t j = i;
        while (j < f.size() && name_char_at(f, j)) ++j;
        // Copying the whole run keeps a name such as "ABCD1" or a number such as "1.5" out of the
        // reference cases.
        out.append(f.substr(i, j - i));
        i = j;
    }
    return out;
}

// Each valid "_xHHHH_" becomes one UTF-8 character, so "_x0041_" gives "A"; text that only looks
// like an escape is copied byte by byte.
std::string decode_escapes(std::string_view text) {
    // Text without "_x" is returned without scanning.
    if (text.find("_x") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const long unit = escape_at(text, i);
        if (unit < 0) {
            out += text[i++];
            continue;
        }
        i += 7;
        char32_t cp = static_cast<char32_t>(unit);
        // A high surrogate joins only a low-surrogate escape that follows at once; otherwise it,
        // like a lone low surrogate, becomes U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escape_at(text, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
                i += 7;
            } else {
                cp = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            cp = 0xFFFD;
        }
        // The code point, once paired or replaced, is appended through append_utf8.
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace kestrova::ooxml::xlsx
