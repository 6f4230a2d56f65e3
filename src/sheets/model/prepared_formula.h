#pragma once
// A formula prepared once per text for the many evaluations of a refresh:
// the cells it asks for, in order, and its arithmetic parsed once with a slot
// where each function result or referenced value stands. Computing it gives
// exactly what substituting the display texts and parsing afresh gives;
// formulas whose text could parse differently once the values stand in are
// left to that textual evaluation.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sheets/model/cell_value.h"
#include "sheets/model/formula.h"

namespace kestrova::sheets {

// What evaluation needs of a cell's value, without its display text.
struct SlotValue {
    enum class Kind : std::uint8_t { Empty, Integer, Floating, Text, Div0, Error, Cycle };
    static constexpr std::uint32_t UNKNOWN_LENGTH = 0xFFFFFFFF;

    double number = 0.0;
    std::uint32_t length = UNKNOWN_LENGTH;  // of the display text, when known
    Kind kind = Kind::Empty;
    bool hash = false;  // the display text begins with "#": a reference to it fails

    bool is_number() const { return kind == Kind::Integer || kind == Kind::Floating; }
    // The display text begins with "-".
    bool negative() const {
        return kind == Kind::Integer ? number < 0 : kind == Kind::Floating && std::signbit(number);
    }
    static SlotValue marker(Kind kind) { return SlotValue{0.0, 7, kind, true}; }
    static SlotValue of(const CellValue& value);
    CellValue cell_value() const;  // for a formula's result or a marker
};

// The display text's length of a number, computing it when unknown.
std::uint32_t display_length(const SlotValue& value);

class PreparedFormula {
public:
    enum class Mode : std::uint8_t {
        Failed,   // fails whatever the values: "#ERROR!"
        Fast,     // computed from the slots
        Textual,  // evaluated by substituting texts
    };
    struct Ask {
        int cell;
        bool reference;  // a direct reference, not a function argument
    };

    // `expression` is the text after "=".
    static PreparedFormula prepare(std::string_view expression);

    Mode mode() const { return mode_; }
    // The cells a Fast formula asks for: the function arguments of every
    // call, then the direct references, each in the order of the text.
    const std::vector<Ask>& asks() const { return asks_; }
    // A value that makes the formula fail however the others fall, so that
    // it need ask no further.
    static bool fails(const Ask& ask, const SlotValue& value) {
        return ask.reference ? value.hash : value.kind == SlotValue::Kind::Integer && !std::isfinite(value.number);
    }
    // The result from the values of every ask, none of which `fails`.
    SlotValue compute(const SlotValue* values) const;
    // Units of work one computation costs, for the refresh budget.
    long cost() const { return static_cast<long>(asks_.size()) + nodes_; }

private:
    struct Call {
        std::string_view name;
        std::uint32_t first;
        std::uint32_t count;
    };
    struct Slot {
        bool call;
        std::uint32_t index;  // into calls_ or asks_
    };

public:
    // One node of the arithmetic, in a flat list (the root first).
    struct Step {
        double number = 0.0;
        std::int32_t left = -1;
        std::int32_t right = -1;
        std::int32_t slot = -1;
        FormulaNode::Kind kind = FormulaNode::Kind::Number;
        std::uint8_t op = 0;  // the binary operator, or the unary sign
        bool number_ok = true;
    };

private:
    Mode mode_ = Mode::Textual;
    std::vector<Ask> asks_;
    std::vector<Call> calls_;
    std::vector<Slot> slots_;
    std::vector<Step> steps_;
    std::uint32_t template_length_ = 0;  // the arithmetic text without the slots
    long nodes_ = 0;
};

}  // namespace kestrova::sheets
