#pragma once
// How the XLSX reader turns stored cell values into the texts a workbook
// keeps: numbers in their display form, serial dates, number formats that
// mean dates, and shared formulas moved to the cell that uses them.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::ooxml::xlsx {

// The display text of a stored number: an integer text ("5", "007") gives
// its digits, a text with a point or an exponent gives the shortest form of
// its double, written positionally with a point whenever the shortest form
// would need an exponent (1E-5 gives 0.00001), so that the cell reads back
// as the same number. Text that is not a number comes back unchanged.
std::string number_text(std::string_view stored);

// The double written positionally: at least one digit after the point.
std::string positional_text(double value);

// True for the built-in formats 14 to 22 and 45 to 47.
bool is_builtin_date_format(int id) noexcept;
// True when a format code holds a date or time code (d, m, y, h, s in any
// case) outside quoted text, brackets and escaped or padding characters.
bool is_date_format_code(std::string_view code) noexcept;

// A serial date as "YYYY-MM-DD HH:MM:SS", or "HH:MM:SS" for a time of day
// (0 <= serial < 1), rounded to the second; absent outside the years 1 to
// 9999. The 1900 system counts its fictitious 29 February 1900.
std::optional<std::string> serial_date_text(double serial, bool date1904);

// An ISO 8601 date or date-time ("2024-01-02", "2024-01-02T03:04:05.5Z")
// as "YYYY-MM-DD HH:MM:SS"; absent when it is not one.
std::optional<std::string> iso_date_text(std::string_view stored);

// A formula with its relative references moved by rows and columns (the
// "$" parts stay); references moved off the sheet become #REF!.
std::string shift_formula(std::string_view formula, long long rows, long long columns);

// Text with the "_xHHHH_" escapes of the format decoded.
std::string decode_escapes(std::string_view text);

}  // namespace kestrova::ooxml::xlsx
