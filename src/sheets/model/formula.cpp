// The bounded evaluator and the formula substitutions.

#include "sheets/model/formula.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "sheets/model/cell_address.h"
#include "sheets/model/formula_internal.h"
#include "sheets/model/errors.h"
#include "sheets/model/text_scan.h"

namespace kestrova::sheets {

namespace detail {

// Throws FormulaError carrying the given message. It never returns, so callers can place it at the
// end of a function that returns a value.
void fail(std::string_view message) { throw FormulaError(std::string(message)); }

// Checks in two steps so that NaN reports NOT_A_NUMBER rather than OUT_OF_RANGE. Infinities and
// magnitudes above 1e100 fail, while exactly 1e100 passes.
double bound(double value) {
    if (std::isnan(value)) fail(sheets_messages::NOT_A_NUMBER);
    if (!std::isfinite(value) || std::fabs(value) > MAX_FORMULA_MAGNITUDE) fail(sheets_messages::OUT_OF_RANGE);
    return value;
}

namespace {

// Floor division and remainder on doubles: the remainder takes the sign of
// the divisor (C++ `fmod` and `/` truncate towards zero instead).
void floor_divmod(double x, double y, double& quotient, double& remainder) {
    // The division is computed again from the fmod remainder, so the quotient comes out close to
    // an integer. For example, x=7 and y=-2 give mod=1 and div=-3. The signs differ, so mod
    // becomes -1 and div becomes -4, and -4*-2 + -1 = 7.
    double mod = std::fmod(x, y);
    double div = (x - mod) / y;
    if (mod != 0.0) {
        if ((y < 0) != (mod < 0)) {
            mod += y;
            div -= 1.0;
        }
    } else {
        // For an exact division the zero remainder takes the divisor's sign: 4 and -2 give -0.0.
        mod = std::copysign(0.0, y);
    }
    double floor_div = 0.0;
    if (div != 0.0) {
        // div should already be whole, so floor followed by a round-up above .5 snaps it to the
        // nearest integer.
        floor_div = std::floor(div);
        if (div - floor_div > 0.5) floor_div += 1.0;
    } else {
        // A zero quotient keeps the sign of the true quotient. For 1/3 the result is +0.0.
        floor_div = std::copysign(0.0, x / y);
    }
    quotient = floor_div;
    remainder = mod;
}

// No name is a prefix of another, so at most one of them can match at a given position.
constexpr std::string_view FUNCTION_NAMES[] = {"SUM", "AVERAGE", "MIN", "MAX", "COUNT"};

// Matches `name` (capitals) at `pos` in any letter case; the long s and the
// dotless i count as s and i, as case-insensitive matching treats them.
bool match_name(std::string_view text, std::size_t pos, std::string_view name, std::size_t& end) {
    for (char letter : name) {
        // Clearing bit 0x20 folds lower case to upper case. The range test on the letter with 0x20
        // set rejects non-letters that would fold onto the same byte.
        if (pos < text.size() && (text[pos] & ~0x20) == letter && (text[pos] | 0x20) >= 'a' &&
            (text[pos] | 0x20) <= 'z') {
            ++pos;
        } else if (letter == 'S' && text.substr(pos, 2) == "\xC5\xBF") {
            pos += 2;
        } else if (letter == 'I' && text.substr(pos, 2) == "\xC4\xB1") {
            pos += 2;
        } else {
            return false;
        }
    }
    end = pos;
    return true;
}

// The innermost call starting at `pos`, if one does.
bool match_call(std::string_view text, std::size_t pos, FunctionCall& call) {
    for (std::string_view name : FUNCTION_NAMES) {
        std::size_t after = 0;
        if (!match_name(text, pos, name, after) || after >= text.size() || text[after] != '(') continue;
        // The first parenthesis after the opening one decides the match. If it is "(", this call
        // contains another call and is skipped for now. In "SUM(A1,MAX(B1))", MAX is replaced in
        // one pass and SUM in the next.
        const std::size_t close = text.find_first_of("()", after + 1);
        // Returning false here is safe because no other name can match at the same position.
        if (close == std::string_view::npos || text[close] != ')') return false;
        call = FunctionCall{pos, close + 1, name, text.substr(after + 1, close - after - 1)};
        return true;
    }
    return false;
}

bool match_range(std::string_view part, CellPosition& a, CellPosition& b) {
    const std::size_t colon = part.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view left = part.substr(0, colon);
    const std::string_view right = part.substr(colon + 1);
    // Both corners must be whole references, so "A1:B2" is a range but "A1:B" is not. Anything
    // else goes to the part visitor.
    if (!is_reference(left) || !is_reference(right)) return false;
    a = split_cell(left);
    b = split_cell(right);
    return true;
}

bool ascii_word(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Every operator the parser accepts that is not listed here maps to Other, including the bitwise
// operators, the shifts and "@". Other is refused in apply_binary.
BinaryOp binary_op(std::string_view op) {
    if (op == "+") return BinaryOp::Add;
    if (op == "-") return BinaryOp::Subtract;
    if (op == "*") return BinaryOp::Multiply;
    if (op == "/") return BinaryOp::Divide;
    if (op == "//") return BinaryOp::FloorDivide;
    if (op == "%") return BinaryOp::Remainder;
    if (op == "**") return BinaryOp::Power;
    return BinaryOp::Other;
}

double apply_binary(BinaryOp op, double left, double right) {
    switch (op) {
        case BinaryOp::Power: {
            // The exponent is limited before pow runs, so an expression like 10**1000 never needs
            // to be computed.
            if (std::fabs(right) > MAX_FORMULA_EXPONENT) fail(sheets_messages::EXPONENT_TOO_LARGE);
            if (left == 0.0 && right < 0.0) throw FormulaDivisionByZero();
            // A negative base with a fractional exponent has no real result.
            if (left < 0.0 && std::floor(right) != right) fail(sheets_messages::NOT_A_NUMBER);
            const double result = std::pow(left, right);
            if (!std::isfinite(result)) fail(sheets_messages::OUT_OF_RANGE);
            return result;
        }
        case BinaryOp::Add: return left + right;
        case BinaryOp::Subtract: return left - right;
        case BinaryOp::Multiply: return left * right;
        case BinaryOp::Divide:
        case BinaryOp::FloorDivide:
        case BinaryOp::Remainder: {
            // A zero divisor is thrown as its own exception type. value_of_raw turns it into the
            // division marker rather than the generic error marker.
            if (right == 0.0) throw FormulaDivisionByZero();
            if (op == BinaryOp::Divide) return left / right;
            double quotient = 0.0;
            double remainder = 0.0;
            floor_divmod(left, right, quotient, remainder);
            return op == BinaryOp::FloorDivide ? quotient : remainder;
        }
        case BinaryOp::Other: break;
    }
    // Reached only for Other.
    fail(sheets_messages::UNSUPPORTED_OPERATION);
}

bool replace_calls(std::string_view formula, std::string& out,
                   const std::function<std::string(const FunctionCall&)>& replace) {
    // copied marks the end of the input already appended to out. Untouched text is copied lazily,
    // one slice before each replacement and the rest at the end.
    bool found = false;
    char32_t previous = 0;
    bool at_start = true;
    std::size_t copied = 0;
    for (std::size_t pos = 0; pos < formula.size();) {
        FunctionCall call{};
        // Only S, A, M, C (either case) and the long s can begin a name.
        const char lead = static_cast<char>(formula[pos] & ~0x20);
        const bool may_start = lead == 'S' || lead == 'A' || lead == 'M' || lead == 'C' || formula[pos] == '\xC5';
        // A name matches only when it starts a word, so "XSUM(" or "_MAX(" is left alone. The
        // previous code point is tested with the script-aware word test.
        if (may_start && (at_start || !text::is_word_char(previous)) && match_call(formula, pos, call)) {
            out.append(formula, copied, pos - copied);
            out += replace(call);
            found = true;
            // Scanning resumes after the call's ")". Replacement text is never scanned again in
            // the same pass.
            pos = copied = call.end;
            // A ")" is recorded so that a name written right after a call may still begin a match.
            previous = ')';
            at_start = false;
            continue;
        }
        // Steps pos over one whole code point, so a multibyte character is never split.
        previous = text::next_code_point(formula, pos);
        at_start = false;
    }
    out.append(formula, copied, std::string::npos);
    return found;
}

void for_each_argument(std::string_view arguments, const std::function<bool(CellPosition, CellPosition)>& range,
                       const std::function<bool(std::string_view)>& part) {
    std::string_view rest = text::trim(arguments);
    while (true) {
        const std::size_t comma = rest.find(',');
        // With no comma, substr takes the rest of the string, which makes this the last piece.
        const std::string_view piece = text::trim(rest.substr(0, comma));
        if (!piece.empty()) {
            const std::string upper_part = text::upper(piece);
            CellPosition a{};
            CellPosition b{};
            // Pieces are upper-cased before matching, so "a1:b2" is treated as a range.
            if (!(match_range(upper_part, a, b) ? range(a, b) : part(upper_part))) return;
        }
        if (comma == std::string_view::npos) return;
        rest.remove_prefix(comma + 1);
    }
}

void for_each_argument_address(std::string_view arguments, const std::function<bool(std::string_view)>& visit) {
    for_each_argument(
        arguments,
        [&](CellPosition a, CellPosition b) {
            bool going = true;
            // The assignment records a false from visit so that it can be returned once the range
            // walk ends.
            for_each_in_range(a, b, [&](std::string_view address) { return going = visit(address); });
            return going;
        },
        visit);
}

double function_result(std::string_view name, const std::vector<double>& values, std::string* text) {
    // COUNT counts the values it was handed. Because call_result collects only numbers, text cells
    // are not counted.
    if (name == "COUNT") {
        if (text) *text = std::to_string(values.size());
        return static_cast<double>(values.size());
    }
    // With no values, AVERAGE, SUM, MIN and MAX all give 0, so AVERAGE never divides by zero.
    if (values.empty()) {
        if (text) *text = "0";
        return 0.0;
    }
    double result = 0.0;
    if (name == "MIN") {
        result = *std::min_element(values.begin(), values.end());
    } else if (name == "MAX") {
        result = *std::max_element(values.begin(), values.end());
    } else {
        // Neumaier's compensated sum: 0.1 + 0.2 + 0.3 is exactly 0.6.
        double sum = 0.0;
        double compensation = 0.0;
        for (double v : values) {
            const double t = sum + v;
            // The rounding error of each addition is recovered from whichever operand is larger in
            // magnitude and collected separately. It is added back once at the end.
            if (std::fabs(sum) >= std::fabs(v)) {
                compensation += (sum - t) + v;
            } else {
                compensation += (v - t) + sum;
            }
            sum = t;
        }
        result = sum + compensation;
        if (name == "AVERAGE") result /= static_cast<double>(values.size());
    }
    // The result is checked after averaging. MIN and MAX are checked too, although their inputs
    // come from cells that may hold values outside the bound.
    if (!std::isfinite(result) || std::fabs(result) > MAX_FORMULA_MAGNITUDE) fail(sheets_messages::OUT_OF_RANGE);
    if (text) *text = format_double(result);
    return result;
}

bool is_reference(std::string_view run) {
    std::size_t i = 0;
    while (i < run.size() && run[i] >= 'A' && run[i] <= 'Z') ++i;
    // This requires 1 to 3 capitals followed by a digit from 1 to 9. "A1" and "ZZZ10" pass, while
    // "A01", "ABCD1", "A" and "a1" do not.
    if (i < 1 || i > 3 || i == run.size() || run[i] < '1' || run[i] > '9') return false;
    for (; i < run.size(); ++i) {
        if (run[i] < '0' || run[i] > '9') return false;
    }
    return true;
}

void for_each_word_run(std::string_view text, const std::function<void(std::size_t, std::size_t, bool)>& piece) {
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t next = pos;
        const unsigned char lead = static_cast<unsigned char>(text[pos]);
        // ASCII bytes take a fast path that advances by one byte. Other lead bytes are decoded as
        // a whole code point.
        const char32_t cp = lead < 0x80 ? (++next, lead) : text::next_code_point(text, next);
        if (!(lead < 0x80 ? ascii_word(lead) : text::is_word_char(cp))) {
            // Each non-word code point is reported as a piece of its own.
            piece(pos, next, false);
            pos = next;
            continue;
        }
        std::size_t end = next;
        while (end < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[end]);
            if (c < 0x80) {
                if (!ascii_word(c)) break;
                ++end;
                continue;
            }
            std::size_t after = end;
            if (!text::is_word_char(text::next_code_point(text, after))) break;
            end = after;
        }
        piece(pos, end, true);
        pos = end;
    }
}

CellValue formula_result(double result) {
    // A whole number becomes an integer value, so 2.0 shows as 2. Any other number is rounded to
    // 10 decimal places, so 0.1+0.2 shows as 0.3.
    if (std::floor(result) == result) return CellValue::whole(result);
    return CellValue::floating(round_to_10_places(result));
}

}  // namespace detail

namespace {

using detail::fail;

// One instance serves each evaluation, so the reference counter covers both function passes and
// reference substitution.
class FormulaEvaluation {
public:
    explicit FormulaEvaluation(const CellResolver& resolve) : resolve_(resolve) {}

    CellValue run(std::string_view expression) {
        // The length is counted in code points before trimming, so surrounding blanks count toward
        // the limit.
        if (text::code_point_count(expression) > MAX_FORMULA_LENGTH) fail(sheets_messages::FORMULA_TOO_LONG);
        std::string formula(text::trim(expression));
        int passes = 0;
        // Without a parenthesis there is no call to replace.
        for (; formula.find('(') != std::string::npos;) {
            std::string replaced;
            // Each pass replaces the calls that are innermost at that point. Parentheses with no
            // call in them end the loop. For example, "SUM(A1:A2)*2" with A1=1 and A2=2 becomes
            // "3*2", and no call is left.
            if (!detail::replace_calls(formula, replaced, [&](const detail::FunctionCall& call) { return call_result(call); })) break;
            // Each pass removes at least one call, so the number of passes is bounded by
            // MAX_FORMULA_NODES.
            if (++passes > MAX_FORMULA_NODES) fail(sheets_messages::FORMULA_TOO_COMPLEX);
            formula = std::move(replaced);
        }
        // Upper-casing happens only after the calls are replaced. match_name already accepts any
        // letter case.
        const double result = safe_number_expression(substitute_references(text::upper(formula)));
        return detail::formula_result(result);
    }

private:
    CellValue resolve_counted(std::string_view address) {
        // Every resolution counts, including each cell of a range and repeated addresses. The
        // 10001st fails.
        if (++references_ > MAX_FORMULA_REFERENCES) fail(sheets_messages::TOO_MANY_REFERENCES);
        return resolve_(std::string(address));
    }

    std::string call_result(const detail::FunctionCall& call) {
        std::vector<double> values;
        detail::for_each_argument_address(call.arguments, [&](std::string_view address) {
            const CellValue value = resolve_counted(address);
            // Text and other non-numeric cells are skipped rather than failing the call.
            if (!value.is_number()) return true;
            // An integer too large for a double cannot be collected.
            if (value.kind == CellValue::Kind::Integer && !std::isfinite(value.number)) fail(sheets_messages::OUT_OF_RANGE);
            values.push_back(value.number);
            return true;
        });
        std::string text;
        detail::function_result(call.name, values, &text);
        return text;
    }

    // Every reference (a whole word of 1 to 3 letters and a row number)
    // replaced by the display text of its cell's value.
    std::string substitute_references(const std::string& formula) {
        std::string out;
        out.reserve(formula.size() + 16);
        const std::string_view text = formula;
        detail::for_each_word_run(text, [&](std::size_t begin, std::size_t end, bool word) {
            const std::string_view run = text.substr(begin, end - begin);
            // Only whole words that are reference-shaped are replaced, so "A1B" or "XA1" is copied
            // unchanged.
            if (!word || !detail::is_reference(run)) {
                out += run;
                return;
            }
            const CellValue value = resolve_counted(run);
            // A cell showing a "#" marker fails this formula with the marker's own text.
            if (!value.text.empty() && value.text[0] == '#' && !value.is_number()) fail(value.text);
            // Numbers are inserted as their display text. Non-numeric cells count as 0.
            out += value.is_number() ? std::string_view(value.text) : std::string_view("0");
        });
        return out;
    }

    const CellResolver& resolve_;
    int references_ = 0;
};

}  // namespace

double SafeMath::evaluate(const FormulaNode& node, int depth) {
    // nodes lives on the instance and depth comes from the caller, so a tree is refused if it has
    // more than 128 visited nodes or is more than 32 levels deep.
    if (++nodes > MAX_FORMULA_NODES || depth > MAX_FORMULA_DEPTH) fail(sheets_messages::FORMULA_TOO_COMPLEX);
    switch (node.kind) {
        case FormulaNode::Kind::Root:
            return evaluate(*node.left, depth + 1);
        case FormulaNode::Kind::Number:
            // number_ok is false for an integer literal that would not fit in a double.
            if (!node.number_ok) fail(sheets_messages::OUT_OF_RANGE);
            return detail::bound(node.number);
        case FormulaNode::Kind::NotNumber:
            fail(sheets_messages::NOT_A_NUMBER);
        case FormulaNode::Kind::Unary: {
            // Bitwise inversion is refused. Unary "+" passes the operand through unchanged.
            if (node.op == "~") break;
            const double operand = evaluate(*node.left, depth + 1);
            return detail::bound(node.op == "-" ? -operand : operand);
        }
        case FormulaNode::Kind::Binary: {
            const double left = evaluate(*node.left, depth + 1);
            const double right = evaluate(*node.right, depth + 1);
            // Both operands are evaluated before the operator is looked up, so an operand's error
            // wins over a refused operator.
            return detail::bound(detail::apply_binary(detail::binary_op(node.op), left, right));
        }
        case FormulaNode::Kind::Unsupported:
            break;
    }
    fail(sheets_messages::UNSUPPORTED_OPERATION);
}

double safe_number_expression(std::string_view expression) {
    // The length is checked again because substituting references can make the text longer than
    // the formula was.
    if (text::code_point_count(expression) > MAX_FORMULA_LENGTH) fail(sheets_messages::EMPTY_OR_TOO_LONG);
    const std::unique_ptr<FormulaNode> root = parse_formula_arithmetic(expression);
    SafeMath math;
    return math.evaluate(*root);
}

bool for_each_static_reference(std::string_view formula, const std::function<bool(int)>& visit) {
    const std::string text = text::upper(formula);
    // The grid lookup throws for addresses outside the grid. Those addresses are skipped rather
    // than stopping the walk.
    const auto in_grid_id = [](std::string_view run, int& id) {
        try {
            id = reference_cell_id(run);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    // Word runs exactly as the substitution finds them; a range is two
    // references joined by ":" with nothing between.
    std::string_view previous;
    std::size_t previous_end = std::string::npos;
    // One step over a code point: its end, and whether it is a word character.
    const auto step = [&](std::size_t at, std::size_t& after) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            after = at + 1;
            // This accepts the same characters as ascii_word, so the runs match those that
            // substitute_references splits.
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        }
        after = at;
        return text::is_word_char(text::next_code_point(text, after));
    };
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t next = pos;
        if (!step(pos, next)) {
            pos = next;
            continue;
        }
        std::size_t end = next;
        while (end < text.size()) {
            std::size_t after = end;
            if (!step(end, after)) break;
            end = after;
        }
        const std::string_view run = std::string_view(text).substr(pos, end - pos);
        if (detail::is_reference(run)) {
            int id = 0;
            // The first corner of a range is also visited as a single reference, so some cells may
            // be visited twice.
            if (in_grid_id(run, id) && !visit(id)) return false;
            // Ranges reaching outside the grid still ask for the cells inside.
            if (!previous.empty() && previous_end + 1 == pos && text[previous_end] == ':') {
                const CellPosition a = split_cell(previous);
                const CellPosition b = split_cell(run);
                // The upper corner is clamped to the grid. If the lower corner is itself outside
                // the grid, the loops do not run.
                const std::uint64_t row_hi = std::min<std::uint64_t>(std::max(a.row, b.row), MAX_ROWS - 1);
                const std::uint64_t col_hi = std::min<std::uint64_t>(std::max(a.column, b.column), MAX_COLS - 1);
                for (std::uint64_t row = std::min(a.row, b.row); row <= row_hi; ++row) {
                    for (std::uint64_t col = std::min(a.column, b.column); col <= col_hi; ++col) {
                        // A cell id is the row times MAX_COLS plus the column.
                        if (!visit(static_cast<int>(row * MAX_COLS + col))) return false;
                    }
                }
            }
            previous = run;
            previous_end = end;
        } else {
            // A non-reference word breaks any pending range. Non-word characters other than the
            // ":" check leave it pending.
            previous = {};
        }
        pos = end;
    }
    return true;
}

CellValue evaluate_formula(std::string_view expression, const CellResolver& resolve) {
    return FormulaEvaluation(resolve).run(expression);
}

CellValue value_of_raw(std::string_view raw, const CellResolver& resolve) {
    // Text without a leading "=" is read as a literal, and so is empty text.
    if (raw.empty() || raw[0] != '=') return read_literal(raw);
    try {
        return evaluate_formula(raw.substr(1), resolve);
    } catch (const FormulaDivisionByZero&) {
        // Division by zero has its own marker. Any other failure, including one thrown by the
        // resolver, becomes the generic error marker.
        return CellValue::marker(sheets_messages::DIV0_MARKER);
    } catch (const std::exception&) {
        return CellValue::marker(sheets_messages::ERROR_MARKER);
    }
}

}  // namespace kestrova::sheets
