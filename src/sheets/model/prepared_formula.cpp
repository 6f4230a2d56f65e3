/*
 * Turns a formula's text into a form that can be computed many times without re-parsing. prepare
 * records the cells to fetch as asks, with function arguments first and then direct references. It
 * replaces each call and reference with a "1", parses that arithmetic once and flattens the tree
 * into steps that know which slot each literal fills. compute takes one value per ask in that same
 * order and gathers function arguments into results. It checks the length the substituted text
 * would have, then walks the steps. Formulas whose text could parse differently once real values
 * stand in are thrown out as NotPrepared and stay Textual. Errors raised while preparing make the
 * formula Failed.
 */
#include "sheets/model/prepared_formula.h"

#include <algorithm>
#include <string>

#include "sheets/model/cell_address.h"
#include "sheets/model/formula_internal.h"
#include "sheets/model/errors.h"
#include "sheets/model/text_scan.h"

namespace kestrova::sheets {

namespace {

// Longest display texts of numbers whose length is not kept: a rounded
// floating result or function result (at most 1e100 in magnitude, shortest
// form) and a whole formula result (at most 101 digits and a sign).
constexpr std::uint32_t MAX_FLOATING_TEXT = 24;
constexpr std::uint32_t MAX_WHOLE_TEXT = 102;
// Prefix operators and parentheses beyond this could reach the parser's own
// nesting bound once a sign stands in front of a value.
constexpr std::size_t MAX_NESTING_CHARACTERS = 400;

// Thrown only inside prepare to give up on the fast path; prepare catches it and returns a Textual
// formula, while other exceptions there give a Failed one.
struct NotPrepared {};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// After a substituted value, only these keep its text one token and leave a
// sign in front of it binding to it alone (not so before "**" or "(").
bool separates(std::string_view text, std::size_t at) {
    while (at < text.size() && blank(text[at])) ++at;
    // A value that ends the text stays a token of its own.
    if (at == text.size()) return true;
    const char c = text[at];
    // A single "*" separates, but a second "*" does not, so "A1*2" is kept while "A1**2" is
    // refused.
    if (c == '*') return at + 1 >= text.size() || text[at + 1] != '*';
    // Digits, letters, ".", "(" and anything else not listed glue the value to what follows, so
    // "A1 2" and "A1(" are refused.
    return std::string_view(")+-/%@&|^<>=!").find(c) != std::string_view::npos;
}

// The tree as a flat list, each node's operands after it.
std::int32_t flatten(const FormulaNode& node, std::vector<PreparedFormula::Step>& steps) {
    // The index is taken before the operands are appended, so the root lands at 0 and each parent
    // precedes its children. The child indexes are written back through steps[at] after each call
    // because the recursion's push_back may reallocate.
    const auto at = static_cast<std::int32_t>(steps.size());
    PreparedFormula::Step step;
    step.number = node.number;
    step.slot = node.slot;
    step.kind = node.kind;
    step.number_ok = node.number_ok;
    // Binary nodes keep their detail::BinaryOp code and unary nodes their first character, an
    // empty operator counting as '+'.
    if (node.kind == FormulaNode::Kind::Binary) step.op = static_cast<std::uint8_t>(detail::binary_op(node.op));
    if (node.kind == FormulaNode::Kind::Unary) step.op = static_cast<std::uint8_t>(node.op.empty() ? '+' : node.op[0]);
    steps.push_back(step);
    if (node.left) {
        const std::int32_t left = flatten(*node.left, steps);
        steps[static_cast<std::size_t>(at)].left = left;
    }
    if (node.right) {
        const std::int32_t right = flatten(*node.right, steps);
        steps[static_cast<std::size_t>(at)].right = right;
    }
    return at;
}

// Marks the literals standing where the slots were written; false when a
// slot is not a literal of its own.
void mark_slots(FormulaNode& node, const std::vector<std::size_t>& offsets, std::vector<char>& found) {
    if (node.kind == FormulaNode::Kind::Number) {
        // offsets ascend because they were recorded left to right, so lower_bound gives the first
        // slot at or after this literal's start; a slot before node.end lies inside the literal.
        const auto it = std::lower_bound(offsets.begin(), offsets.end(), node.begin);
        if (it != offsets.end() && *it < node.end) {
            // The literal must be exactly the one "1" written for the slot. If a slot sits at
            // offset 3 and the literal spans 3 to 5, it has merged with neighbouring characters,
            // and the formula goes textual.
            if (*it != node.begin || node.end != node.begin + 1) throw NotPrepared{};
            const auto index = static_cast<std::size_t>(it - offsets.begin());
            // A slot claimed by two literals also goes textual.
            if (found[index]) throw NotPrepared{};
            found[index] = 1;
            node.slot = static_cast<int>(index);
        }
    }
    if (node.left) mark_slots(*node.left, offsets, found);
    if (node.right) mark_slots(*node.right, offsets, found);
}

// A value standing in the arithmetic: its number, and how its text parses.
struct Operand {
    double number;
    bool negative;        // written with a leading "-": one more node
    bool name;            // "inf": a name the evaluator refuses
};

// The bounded walk of the tree with the slots filled, counting nodes and
// depth exactly as the walk of the substituted text does.
class SlotMath {
public:
    // Holds references to both vectors, so it must not outlive the compute call that builds it.
    SlotMath(const std::vector<PreparedFormula::Step>& steps, const std::vector<Operand>& operands)
        : steps_(steps), operands_(operands) {}

    // depth is 0 at the root and one more per level; nodes_ runs over the whole walk, so a
    // SlotMath serves a single evaluation.
    double evaluate(std::int32_t at, int depth) {
        const PreparedFormula::Step& node = steps_[static_cast<std::size_t>(at)];
        // Slot nodes are counted inside operand, not here, because a negative value adds a node of
        // its own.
        if (node.slot >= 0) return operand(operands_[static_cast<std::size_t>(node.slot)], depth);
        count(depth);
        switch (node.kind) {
            case FormulaNode::Kind::Root:
                return evaluate(node.left, depth + 1);
            case FormulaNode::Kind::Number:
                if (!node.number_ok) detail::fail(sheets_messages::OUT_OF_RANGE);
                // Every node's result passes through detail::bound, including literals.
                return detail::bound(node.number);
            case FormulaNode::Kind::NotNumber:
                detail::fail(sheets_messages::NOT_A_NUMBER);
            case FormulaNode::Kind::Unary: {
                // The '~' operator is not computed and falls through to the unsupported failure
                // below.
                if (node.op == '~') break;
                const double value = evaluate(node.left, depth + 1);
                return detail::bound(node.op == '-' ? -value : value);
            }
            case FormulaNode::Kind::Binary: {
                const double left = evaluate(node.left, depth + 1);
                const double right = evaluate(node.right, depth + 1);
                return detail::bound(detail::apply_binary(static_cast<detail::BinaryOp>(node.op), left, right));
            }
            case FormulaNode::Kind::Unsupported:
                break;
        }
        // Reached by '~' and by Unsupported nodes.
        detail::fail(sheets_messages::UNSUPPORTED_OPERATION);
    }

private:
    void count(int depth) {
        if (++nodes_ > MAX_FORMULA_NODES || depth > MAX_FORMULA_DEPTH) detail::fail(sheets_messages::FORMULA_TOO_COMPLEX);
    }

    // A negative value counts as a sign node over its magnitude, one level deeper, since the
    // substituted "-3" parses as '-' applied to 3. It is bound as 3, then negated and bound again.
    double operand(const Operand& value, int depth) {
        if (value.negative) {
            count(depth);
            ++depth;
        }
        count(depth);
        // An infinite floating value would be substituted as a name, so it fails as unsupported
        // before the finiteness check can report OUT_OF_RANGE.
        if (value.name) detail::fail(sheets_messages::UNSUPPORTED_OPERATION);
        if (!std::isfinite(value.number)) detail::fail(sheets_messages::OUT_OF_RANGE);
        const double magnitude = detail::bound(value.negative ? -value.number : value.number);
        return value.negative ? detail::bound(-magnitude) : magnitude;
    }

    const std::vector<PreparedFormula::Step>& steps_;
    const std::vector<Operand>& operands_;
    int nodes_ = 0;
};

}  // namespace

// Keeps the number and the display text's length, not the text. Markers are sorted by their exact
// text into Div0, Cycle or the general Error.
SlotValue SlotValue::of(const CellValue& value) {
    SlotValue out;
    out.number = value.number;
    out.length = static_cast<std::uint32_t>(value.text.size());
    // Set for a non-numeric display text starting with "#"; fails() uses it to stop a direct
    // reference early.
    out.hash = !value.text.empty() && value.text[0] == '#' && !value.is_number();
    switch (value.kind) {
        case CellValue::Kind::Empty: out.kind = Kind::Empty; break;
        case CellValue::Kind::Integer: out.kind = Kind::Integer; break;
        case CellValue::Kind::Floating: out.kind = Kind::Floating; break;
        case CellValue::Kind::Text: out.kind = Kind::Text; break;
        case CellValue::Kind::Marker:
            out.kind = value.text == sheets_messages::DIV0_MARKER ? Kind::Div0
                       : value.text == sheets_messages::CYCLE_MARKER ? Kind::Cycle
                                                              : Kind::Error;
            break;
    }
    return out;
}

// Only numbers, empty cells and the two named markers map back to themselves; Text and Error both
// become the error marker.
CellValue SlotValue::cell_value() const {
    switch (kind) {
        case Kind::Integer: return CellValue::whole(number);
        case Kind::Floating: return CellValue::floating(number);
        case Kind::Div0: return CellValue::marker(sheets_messages::DIV0_MARKER);
        case Kind::Cycle: return CellValue::marker(sheets_messages::CYCLE_MARKER);
        case Kind::Empty: return CellValue::empty();
        default: return CellValue::marker(sheets_messages::ERROR_MARKER);
    }
}

std::uint32_t display_length(const SlotValue& value) {
    // A known length is used as it is; otherwise the number's text is produced just to measure it.
    if (value.length != SlotValue::UNKNOWN_LENGTH) return value.length;
    if (value.kind == SlotValue::Kind::Integer) {
        // Smaller whole numbers are printed through a long long conversion, larger ones through
        // exact_integer_text.
        if (std::fabs(value.number) < 9007199254740992.0) {
            return static_cast<std::uint32_t>(std::to_string(static_cast<long long>(value.number)).size());
        }
        return static_cast<std::uint32_t>(exact_integer_text(value.number).size());
    }
    return static_cast<std::uint32_t>(format_double(value.number).size());
}

PreparedFormula PreparedFormula::prepare(std::string_view expression) {
    // Starts in Textual mode, the default returned by every early exit except the length failure.
    PreparedFormula p;
    // Text outside ASCII needs the full rules of case and word boundaries.
    if (std::any_of(expression.begin(), expression.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return p;
    }
    // An overlong formula fails whatever its values, so it is Failed rather than Textual.
    if (expression.size() > MAX_FORMULA_LENGTH) {
        p.mode_ = Mode::Failed;
        return p;
    }
    const std::string formula(text::trim(expression));
    // A "\x01" already in the text would be taken for a call placeholder, so such texts and
    // multi-line ones stay textual.
    if (formula.find_first_of("\n\r\x01") != std::string::npos) return p;
    try {
        int references = 0;
        // One counter covers direct references and function arguments alike. Passing
        // MAX_FORMULA_REFERENCES throws FormulaError, which makes the formula Failed.
        const auto ask = [&](std::string_view address, bool reference) {
            if (++references > MAX_FORMULA_REFERENCES) throw FormulaError(std::string(sheets_messages::TOO_MANY_REFERENCES));
            p.asks_.push_back(Ask{reference_cell_id(address), reference});
        };
        // The function calls, each standing as \x01 until its result is known.
        std::string passed;
        const auto word = [](char c) { return text::is_word_char(static_cast<unsigned char>(c)); };
        detail::replace_calls(formula, passed, [&](const detail::FunctionCall& call) {
            // A call touched by a "." or followed by a word character could read differently in
            // the text, so it goes textual.
            if ((call.begin > 0 && formula[call.begin - 1] == '.') ||
                (call.end < formula.size() && (formula[call.end] == '.' || word(formula[call.end])))) {
                throw NotPrepared{};
            }
            // first is where this call's arguments start in asks_; count is set once they have all
            // been added.
            Call prepared{call.name, static_cast<std::uint32_t>(p.asks_.size()), 0};
            detail::for_each_argument(
                call.arguments,
                [&](CellPosition a, CellPosition b) {
                    // Row by row; the first cell outside the grid fails the formula.
                    const auto [row_lo, row_hi] = std::minmax(a.row, b.row);
                    const auto [col_lo, col_hi] = std::minmax(a.column, b.column);
                    // minmax lets a range be written backwards: from row 5 to row 2 is walked from
                    // 2 to 5, each row left to right.
                    for (std::uint64_t row = row_lo; row <= row_hi; ++row) {
                        for (std::uint64_t col = col_lo; col <= col_hi; ++col) {
                            // A cell outside the grid is reported like too many references, so the
                            // formula fails.
                            if (++references > MAX_FORMULA_REFERENCES || row >= MAX_ROWS || col >= MAX_COLS) {
                                throw FormulaError(std::string(sheets_messages::TOO_MANY_REFERENCES));
                            }
                            p.asks_.push_back(Ask{static_cast<int>(row * MAX_COLS + col), false});
                        }
                    }
                    return true;
                },
                [&](std::string_view part) {
                    // A single-cell argument is asked for as a function argument, not as a direct
                    // reference.
                    ask(part, false);
                    return true;
                });
            prepared.count = static_cast<std::uint32_t>(p.asks_.size()) - prepared.first;
            p.calls_.push_back(prepared);
            return std::string(1, '\x01');
        });
        // A second pass would find a call only in what the first one left.
        if (passed.find('(') != std::string::npos) {
            // Each placeholder becomes a "0" before the rescan. Any call found in what remains
            // sends the formula to the textual path.
            std::string digits = passed;
            std::replace(digits.begin(), digits.end(), '\x01', '0');
            std::string ignored;
            if (detail::replace_calls(digits, ignored, [](const detail::FunctionCall&) { return std::string(); })) {
                throw NotPrepared{};
            }
        }
        // Upper-cased so references are recognised in one case.
        const std::string upper = text::upper(passed);
        // The arithmetic with each value standing as "1", and where each stands.
        std::string arithmetic;
        std::vector<std::size_t> offsets;
        std::size_t calls_seen = 0;
        detail::for_each_word_run(upper, [&](std::size_t begin, std::size_t end, bool is_word) {
            const std::string_view piece = std::string_view(upper).substr(begin, end - begin);
            const bool call = piece == "\x01";
            const bool reference = is_word && detail::is_reference(piece);
            if (!call && !reference) {
                arithmetic += piece;
                return;
            }
            if (reference) {
                // A reference touched by a "." such as ".A1" or "A1." goes textual.
                if ((begin > 0 && upper[begin - 1] == '.') || (end < upper.size() && upper[end] == '.')) {
                    throw NotPrepared{};
                }
                ask(piece, true);
            }
            offsets.push_back(arithmetic.size());
            // A call slot takes the running count of placeholders, matching the order of calls_; a
            // reference slot takes the ask just pushed.
            p.slots_.push_back(Slot{call, static_cast<std::uint32_t>(call ? calls_seen++ : p.asks_.size() - 1)});
            arithmetic += '1';
        });
        for (std::size_t offset : offsets) {
            // The character after each slot's "1" is checked, with blanks skipped.
            if (!separates(arithmetic, offset + 1)) throw NotPrepared{};
        }
        // Too many '(' and sign characters could push the real parse past its nesting bound, so
        // the formula goes textual.
        if (static_cast<std::size_t>(std::count_if(arithmetic.begin(), arithmetic.end(), [](char c) {
                return c == '(' || c == '+' || c == '-' || c == '~';
            })) > MAX_NESTING_CHARACTERS) {
            throw NotPrepared{};
        }
        std::unique_ptr<FormulaNode> tree;
        try {
            tree = parse_formula_arithmetic(arithmetic);
        } catch (const std::exception&) {
            // A sign in front of a value can make a text parse that does not
            // with "1" standing there ("2 A1" is 2 - 3 when A1 holds -3).
            throw NotPrepared{};
        }
        std::vector<char> found(offsets.size(), 0);
        // Every slot must be claimed by a literal of its own, or the formula goes textual.
        mark_slots(*tree, offsets, found);
        if (std::find(found.begin(), found.end(), 0) != found.end()) throw NotPrepared{};
        // "A1 + 2" gives "1 + 2" with one offset, so template_length_ is 4.
        p.template_length_ = static_cast<std::uint32_t>(arithmetic.size() - offsets.size());
        flatten(*tree, p.steps_);
        // nodes_ feeds cost() together with the number of asks.
        p.nodes_ = static_cast<long>(p.steps_.size());
        p.mode_ = Mode::Fast;
    } catch (const NotPrepared&) {
        // A fresh object, so asks and calls gathered before the throw are dropped.
        PreparedFormula textual;
        return textual;
    } catch (const std::exception&) {
        // An address outside the grid, or too many references.
        PreparedFormula failed;
        failed.mode_ = Mode::Failed;
        return failed;
    }
    return p;
}

SlotValue PreparedFormula::compute(const SlotValue* values) const {
    try {
        // Scratch lists reused from one computation to the next.
        thread_local std::vector<Operand> operands;
        thread_local std::vector<double> collected;
        operands.clear();
        std::uint64_t length = template_length_;
        bool exact_length = false;
        // The length limit on the substituted text, counted only when it
        // could matter.
        std::uint64_t longest = template_length_;
        // Upper bound of the substituted text: for a template of 4 and one integer of unknown
        // length, 4 + 102 = 106.
        for (const Slot& slot : slots_) {
            if (slot.call) {
                longest += MAX_FLOATING_TEXT;
            } else {
                const SlotValue& v = values[slot.index];
                // A non-number stands as a single character, "0".
                longest += !v.is_number() ? 1
                           : v.length != SlotValue::UNKNOWN_LENGTH ? v.length
                           : v.kind == SlotValue::Kind::Integer ? MAX_WHOLE_TEXT
                                                                 : MAX_FLOATING_TEXT;
            }
        }
        // Exact texts are measured only when the bound exceeds MAX_FORMULA_LENGTH, since measuring
        // means formatting each value.
        exact_length = longest > MAX_FORMULA_LENGTH;
        for (const Slot& slot : slots_) {
            if (slot.call) {
                const Call& call = calls_[slot.index];
                collected.clear();
                for (std::uint32_t i = 0; i < call.count; ++i) {
                    // A call's arguments are the values at asks first to first + count - 1; values
                    // must hold one entry per ask, in ask order.
                    const SlotValue& v = values[call.first + i];
                    // Non-numeric arguments are dropped from the function's input.
                    if (v.is_number()) collected.push_back(v.number);
                }
                std::string text;
                // The result's text is requested only when exact lengths are counted.
                const double result = detail::function_result(call.name, collected, exact_length ? &text : nullptr);
                const bool empty_or_count = call.name == "COUNT" || collected.empty();
                // A call's result counts as negative only if its sign bit is set and the call is
                // not COUNT and has at least one numeric argument.
                operands.push_back(Operand{result, !empty_or_count && std::signbit(result), false});
                if (exact_length) length += text.size();
                continue;
            }
            const SlotValue& v = values[slot.index];
            if (!v.is_number()) {
                // A non-number in a direct reference computes as 0.
                operands.push_back(Operand{0.0, false, false});
                if (exact_length) length += 1;
                continue;
            }
            const bool name = v.kind == SlotValue::Kind::Floating && std::isinf(v.number);
            operands.push_back(Operand{v.number, v.negative(), name});
            if (exact_length) length += display_length(v);
        }
        // The length failure comes before any arithmetic.
        if (exact_length && length > MAX_FORMULA_LENGTH) detail::fail(sheets_messages::EMPTY_OR_TOO_LONG);
        // A fresh SlotMath per computation, so node counting restarts at zero.
        SlotMath math(steps_, operands);
        const double result = math.evaluate(0, 0);
        // Adding 0.0 turns -0.0 into 0.0, so a whole result never carries a negative zero.
        if (std::floor(result) == result) return SlotValue{result + 0.0, SlotValue::UNKNOWN_LENGTH, SlotValue::Kind::Integer, false};
        return SlotValue{round_to_10_places(result), SlotValue::UNKNOWN_LENGTH, SlotValue::Kind::Floating, false};
    } catch (const FormulaDivisionByZero&) {
        // Division by zero gives the Div0 marker; any other failure gives Error.
        return SlotValue::marker(SlotValue::Kind::Div0);
    } catch (const std::exception&) {
        return SlotValue::marker(SlotValue::Kind::Error);
    }
}

}  // namespace kestrova::sheets
