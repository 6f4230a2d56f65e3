#pragma once
// Error kinds and messages of the Sheets calculation core and workbook model.

#include <stdexcept>
#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova::sheets {

// A formula divided by zero; the grid shows it as "#DIV/0!".
class FormulaDivisionByZero : public std::runtime_error, public NamedError {
public:
    FormulaDivisionByZero() : std::runtime_error("division by zero") {}
    std::string_view kind() const noexcept override { return "FormulaDivisionByZero"; }
};

// Any other failure of a formula; the grid shows it as "#ERROR!".
class FormulaError : public std::invalid_argument, public NamedError {
public:
    using std::invalid_argument::invalid_argument;
    std::string_view kind() const noexcept override { return "FormulaError"; }
};

namespace sheets_messages {
// Addresses (raised as InvalidValueError).
inline constexpr std::string_view CELL_NOT_TEXT = "Cell address must be text";
inline constexpr std::string_view OUTSIDE_GRID = "Cell {} is outside Kestrova's visible grid ({}).";

// Formulas (raised as FormulaError).
inline constexpr std::string_view FORMULA_TOO_LONG = "Formula is too long";
inline constexpr std::string_view FORMULA_TOO_COMPLEX = "Formula is too complex";
inline constexpr std::string_view TOO_MANY_REFERENCES = "Formula references too many cells";
inline constexpr std::string_view OUT_OF_RANGE = "Formula result exceeds the supported numeric range";
inline constexpr std::string_view EMPTY_OR_TOO_LONG = "Formula is empty or too long";
inline constexpr std::string_view INVALID_SYNTAX = "Invalid formula syntax";
inline constexpr std::string_view UNSUPPORTED_OPERATION = "Unsupported formula operation";
inline constexpr std::string_view NOT_A_NUMBER = "Formula did not return a number";
inline constexpr std::string_view EXPONENT_TOO_LARGE = "Formula exponent exceeds the supported limit";

// Markers shown in place of a failed formula.
inline constexpr std::string_view DIV0_MARKER = "#DIV/0!";
inline constexpr std::string_view ERROR_MARKER = "#ERROR!";
inline constexpr std::string_view CYCLE_MARKER = "#CYCLE!";

// Loading a workbook (raised as DataCorruptionError).
inline constexpr std::string_view INVALID_ROOT = "Invalid Kestrova workbook root.";
inline constexpr std::string_view INVALID_FORMAT_VERSION = "Invalid workbook format version.";
inline constexpr std::string_view INVALID_TITLE = "Invalid workbook title.";
inline constexpr std::string_view INVALID_SHEET_LIST = "Invalid workbook sheet list.";
inline constexpr std::string_view SHEET_NOT_OBJECT = "Every workbook sheet must be an object.";
inline constexpr std::string_view INVALID_SHEET = "Invalid worksheet data.";
inline constexpr std::string_view INVALID_SHEET_NAME = "Invalid worksheet name.";
inline constexpr std::string_view INVALID_CELLS_OR_WIDTHS = "Invalid worksheet cells or widths.";
inline constexpr std::string_view CELLS_NOT_TEXT = "Worksheet cell addresses and values must be text.";
inline constexpr std::string_view INVALID_CELL_ADDRESS = "Invalid worksheet cell address: {}.";
inline constexpr std::string_view WIDTH_KEY_NOT_COLUMN = "Worksheet column width keys must be column names.";
inline constexpr std::string_view INVALID_WIDTH = "Worksheet column widths must be integers from 35 through 500.";
inline constexpr std::string_view WIDTH_OUTSIDE_GRID = "Worksheet column {} is outside the supported grid.";
// Writing a workbook that the reader would refuse.
inline constexpr std::string_view WORKBOOK_TOO_LARGE = "Workbook exceeds the {}-byte safety limit.";
// Editing a workbook (InvalidValueError).
inline constexpr std::string_view LAST_SHEET = "A workbook must keep at least one sheet.";
// Delimited text (InvalidValueError).
inline constexpr std::string_view FIELD_TOO_LONG = "CSV field in {} is longer than 131072 characters.";
inline constexpr std::string_view NOT_UTF8 = "The file is not valid UTF-8 text.";
}  // namespace sheets_messages

}  // namespace kestrova::sheets
