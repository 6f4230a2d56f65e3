#pragma once
// The value of a cell and how it is shown: number display, the reading of
// stored literal texts and the rounding of formula results.

#include <string>
#include <string_view>

namespace kestrova::sheets {

// One cell's value. `text` is the display text (empty for an empty cell);
// numbers also carry their double (an integer too large for a double holds
// infinity there and fails when used as a number).
struct CellValue {
    enum class Kind { Empty, Integer, Floating, Text, Marker };
    Kind kind = Kind::Empty;
    std::string text;
    double number = 0.0;

    bool is_number() const { return kind == Kind::Integer || kind == Kind::Floating; }
    const std::string& display() const { return text; }
    bool operator==(const CellValue&) const = default;

    static CellValue empty() { return {}; }
    static CellValue marker(std::string_view m) { return {Kind::Marker, std::string(m), 0.0}; }
    static CellValue plain_text(std::string_view t) { return {Kind::Text, std::string(t), 0.0}; }
    static CellValue floating(double value);
    // A whole double as the exact integer it is ("1e20" shows 21 digits).
    static CellValue whole(double value);
};

// The shortest text that reads back to the double: positional for decimal
// exponents -4..15 with at least one digit after the point, otherwise
// scientific with a signed two-digit exponent; "inf" and "-inf".
std::string format_double(double value);
// The exact decimal digits of a whole, finite double ("-0.0" gives "0").
std::string exact_integer_text(double whole);
// Correct decimal rounding to 10 places, halves to even.
double round_to_10_places(double value);

// The correctly rounded double of ASCII decimal text (digits, an optional
// fraction, an optional exponent); too large gives infinity, too small zero.
double decimal_to_double(std::string_view text);

// A stored text that does not begin with "=": empty, an integer literal, a
// floating literal (it holds a full stop) or plain text.
CellValue read_literal(std::string_view raw);

}  // namespace kestrova::sheets
