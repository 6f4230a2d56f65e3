#pragma once
// Pieces of formula evaluation shared by the text-substituting evaluator and
// the prepared formulas of a refresh, so that both follow the same rules.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sheets/model/cell_address.h"
#include "sheets/model/cell_value.h"

namespace kestrova::sheets::detail {

[[noreturn]] void fail(std::string_view message);
// The magnitude check every literal and intermediate result passes.
double bound(double value);
// The binary operators of the language; every other one is refused.
enum class BinaryOp : unsigned char { Add, Subtract, Multiply, Divide, FloorDivide, Remainder, Power, Other };
BinaryOp binary_op(std::string_view op);
// One binary operator on two checked operands.
double apply_binary(BinaryOp op, double left, double right);

// One innermost call of SUM, AVERAGE, MIN, MAX or COUNT.
struct FunctionCall {
    std::size_t begin;
    std::size_t end;  // past ")"
    std::string_view name;
    std::string_view arguments;
};

// One pass over a formula: every call found, left to right without overlap,
// replaced in `out` by what `replace` gives. Returns whether any was found.
bool replace_calls(std::string_view formula, std::string& out,
                   const std::function<std::string(const FunctionCall&)>& replace);

// Every address a call's arguments name, in the order they are asked for:
// the parts split at commas, trimmed and upper-cased, empty ones dropped, a
// range walked row by row. A part that is not a range is passed as it is.
// Stops when `visit` returns false.
void for_each_argument_address(std::string_view arguments, const std::function<bool(std::string_view)>& visit);
// The same parts, a range given by its two corners and any other part as it
// is (upper-cased); stops when a visitor returns false.
void for_each_argument(std::string_view arguments, const std::function<bool(CellPosition, CellPosition)>& range,
                       const std::function<bool(std::string_view)>& part);

// A function's result over the numbers it collected, and its replacement
// text when `text` is given; throws FormulaError when out of range.
double function_result(std::string_view name, const std::vector<double>& values, std::string* text);

// The value of a formula's number: an integer when whole, else rounded to
// 10 decimal places.
CellValue formula_result(double result);

// Letters (1 to 3) and a row number without leading zero.
bool is_reference(std::string_view run);

// Splits upper-cased text into word runs (letters, digits and "_" of any
// script) and the code points between them, in order.
void for_each_word_run(std::string_view text, const std::function<void(std::size_t, std::size_t, bool)>& piece);

}  // namespace kestrova::sheets::detail
