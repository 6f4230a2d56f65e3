#pragma once
// Formulas: the restricted arithmetic (`SafeMath`) and the substitution of
// function results and cell references that turns a formula into arithmetic.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sheets/model/cell_value.h"

namespace kestrova::sheets {

inline constexpr std::size_t MAX_FORMULA_LENGTH = 4096;
inline constexpr int MAX_FORMULA_NODES = 128;
inline constexpr int MAX_FORMULA_DEPTH = 32;
inline constexpr double MAX_FORMULA_EXPONENT = 100;
inline constexpr double MAX_FORMULA_MAGNITUDE = 1e100;
inline constexpr int MAX_FORMULA_REFERENCES = 10000;

// One node of a parsed arithmetic tree.
struct FormulaNode {
    enum class Kind {
        Root,         // the wrapper of a whole parse
        Number,       // a numeric literal
        NotNumber,    // a string or imaginary literal
        Unsupported,  // a name or a comparison: refused when visited
        Unary,        // op is '+', '-' or '~'
        Binary,       // op is one of + - * / // % ** and the bitwise operators
    };
    Kind kind = Kind::Number;
    std::string op;
    double number = 0.0;
    bool number_ok = true;  // false for an integer literal too large for a double
    std::size_t begin = 0;  // a literal's place in the parsed text
    std::size_t end = 0;
    int slot = -1;          // in a prepared formula: the value standing here
    std::unique_ptr<FormulaNode> left;
    std::unique_ptr<FormulaNode> right;
};

// Parses arithmetic text; throws FormulaError "Invalid formula syntax".
std::unique_ptr<FormulaNode> parse_formula_arithmetic(std::string_view text);

// The bounded tree walker; one instance per evaluation.
class SafeMath {
public:
    int nodes = 0;
    // Throws FormulaError with the limit's message, or FormulaDivisionByZero.
    double evaluate(const FormulaNode& node, int depth = 0);
};

// The number of an arithmetic text.
double safe_number_expression(std::string_view expression);

// Gives the value of a cell named in a formula (the address as written,
// upper-cased); throws for an address outside the grid.
using CellResolver = std::function<CellValue(const std::string& address)>;

// `evaluate` of a formula (the text after "="): function passes, reference
// substitution, arithmetic, and the integer or rounded floating result.
// Throws FormulaError or FormulaDivisionByZero; address errors pass through.
CellValue evaluate_formula(std::string_view expression, const CellResolver& resolve);

// Every cell a formula could ask for, as grid indexes: each reference-shaped
// word of its upper-cased text and every cell of each range written there.
// A superset of what evaluation asks for, whatever the values; cells outside
// the grid are left out. Stops and returns false as soon as `visit` does.
bool for_each_static_reference(std::string_view formula, const std::function<bool(int)>& visit);

// The value a stored text shows, with `resolve` for the cells a formula
// names: a literal, or the formula's result with failures turned into markers.
CellValue value_of_raw(std::string_view raw, const CellResolver& resolve);

}  // namespace kestrova::sheets
