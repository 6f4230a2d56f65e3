// Tokenizer and recursive-descent parser of the formula arithmetic.

#include <cmath>
#include <cstdint>
#include <string>

#include "sheets/model/formula.h"
#include "sheets/model/errors.h"

namespace kestrova::sheets {

namespace {

// Nested parentheses the parser accepts, and its own recursion bound; both
// far above what the evaluator's depth limit lets through.
constexpr int MAX_PAREN_LEVEL = 200;
// Only factor raises this count. Each parenthesis level passes through factor, so the count also
// limits nesting through parentheses.
constexpr int MAX_PARSE_RECURSION = 1000;

[[noreturn]] void syntax_error() { throw FormulaError(std::string(sheets_messages::INVALID_SYNTAX)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

struct Token {
    enum class Type { End, Number, String, Name, Op } type = Type::End;
    std::string text;  // operator or name
    double number = 0.0;
    bool number_ok = true;
    bool imaginary = false;
    std::size_t begin = 0;  // where the token starts and ends in the text
    std::size_t end = 0;
};

// Correctly rounded double of a binary integer given as bits (most
// significant first); false when it overflows.
bool bits_to_double(const std::string& bits, double& out) {
    // Leading zeros are ignored, and all-zero input is 0.
    const std::size_t first = bits.find('1');
    if (first == std::string::npos) {
        out = 0.0;
        return true;
    }
    const std::string_view b = std::string_view(bits).substr(first);
    // Once leading zeros are dropped, more than 1100 bits exceeds any finite double, so the value
    // overflows.
    if (b.size() > 1100) return false;
    if (b.size() <= 53) {
        std::uint64_t m = 0;
        for (char c : b) m = m * 2 + static_cast<std::uint64_t>(c - '0');
        out = static_cast<double>(m);
        return true;
    }
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < 53; ++i) m = m * 2 + static_cast<std::uint64_t>(b[i] - '0');
    const bool round_bit = b[53] == '1';
    const bool sticky = b.find('1', 54) != std::string_view::npos;
    // This rounds to nearest with ties to even. For 54 one-bits, m = 2^53-1 is odd and the round
    // bit is set, so m becomes 2^53 and the result is 2^54.
    if (round_bit && (sticky || (m & 1))) ++m;
    out = std::ldexp(static_cast<double>(m), static_cast<int>(b.size() - 53));
    return std::isfinite(out);
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    // paren_level is passed in by the parser so that line breaks are skipped only inside
    // parentheses.
    Token next(int paren_level) {
        skip_blanks(paren_level);
        Token t;
        if (i_ >= s_.size()) return t;
        const char c = s_[i_];
        // A number may start with a digit or with a "." followed by a digit. A bare "." is a
        // syntax error.
        if (is_digit(c) || (c == '.' && i_ + 1 < s_.size() && is_digit(s_[i_ + 1]))) {
            const std::size_t begin = i_;
            Token literal = number();
            literal.begin = begin;
            literal.end = i_;
            return literal;
        }
        if (c == '\'' || c == '"') return string_literal();
        if (is_name_start(c)) {
            const std::size_t start = i_;
            while (i_ < s_.size() && is_name_char(s_[i_])) ++i_;
            t.text = std::string(s_.substr(start, i_ - start));
            // String prefixes (R, B, U, F and pairs) glued to a quote.
            if (i_ < s_.size() && (s_[i_] == '\'' || s_[i_] == '"') && t.text.size() <= 2 &&
                t.text.find_first_not_of("RBUFrbuf") == std::string::npos) {
                return string_literal();
            }
            t.type = Token::Type::Name;
            return t;
        }
        static constexpr std::string_view TWO[] = {"**", "//", "<<", ">>", "<=", ">=", "==", "!="};
        // Two-character operators are tried first, so "**" is not read as two "*" operators.
        for (std::string_view op : TWO) {
            if (s_.substr(i_, 2) == op) {
                i_ += 2;
                t.type = Token::Type::Op;
                t.text = std::string(op);
                return t;
            }
        }
        if (std::string_view("+-*/%@&|^~<>()").find(c) != std::string_view::npos) {
            ++i_;
            t.type = Token::Type::Op;
            t.text = std::string(1, c);
            return t;
        }
        // Any other character is a syntax error, including ",", "=", "$" and every non-ASCII byte.
        syntax_error();
    }

private:
    void skip_blanks(int paren_level) {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\f' || (paren_level > 0 && (c == '\n' || c == '\r'))) {
                ++i_;
            } else {
                return;
            }
        }
    }

    // Digits with an optional single "_" before each digit after the first
    // (or before every digit after a base prefix).
    std::string digits(bool (*accept)(char), bool underscore_first) {
        std::string out;
        while (i_ < s_.size()) {
            if (accept(s_[i_])) {
                out += s_[i_++];
            } else if (s_[i_] == '_' && (!out.empty() || underscore_first) && i_ + 1 < s_.size() &&
                       accept(s_[i_ + 1])) {
                ++i_;
            } else {
                break;
            }
        }
        return out;
    }

    Token number() {
        Token t;
        t.type = Token::Type::Number;
        if (s_[i_] == '0' && i_ + 1 < s_.size() && std::string_view("XxOoBb").find(s_[i_ + 1]) != std::string_view::npos) {
            // Setting bit 0x20 lowers the base letter, so "0X" and "0x" take the same branch.
            const char base = static_cast<char>(s_[i_ + 1] | 0x20);
            i_ += 2;
            static const auto hex = [](char c) {
                return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
            };
            static const auto oct = [](char c) { return c >= '0' && c <= '7'; };
            static const auto bin = [](char c) { return c == '0' || c == '1'; };
            const std::string d = digits(base == 'x' ? +hex : base == 'o' ? +oct : +bin, true);
            if (d.empty()) syntax_error();
            std::string bits;
            for (char c : d) {
                // Each digit is written out as a fixed number of bits: 4 for hex, 3 for octal and
                // 1 for binary. For example, 0x1F gives "00011111", which is 31.
                const int v = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
                const int width = base == 'x' ? 4 : base == 'o' ? 3 : 1;
                for (int k = width - 1; k >= 0; --k) bits += ((v >> k) & 1) ? '1' : '0';
            }
            t.number_ok = bits_to_double(bits, t.number);
            end_of_number();
            return t;
        }
        const std::string whole = digits(is_digit, false);
        // The literal is rebuilt in a normalized form: ".5" becomes "0.5", "5." becomes "5.0" and
        // "E" becomes "e".
        std::string text = whole.empty() ? "0" : whole;
        bool is_float = false;
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            is_float = true;
            const std::string fraction = digits(is_digit, false);
            if (whole.empty() && fraction.empty()) syntax_error();
            text += '.';
            text += fraction.empty() ? "0" : fraction;
        }
        if (i_ < s_.size() && (s_[i_] == 'E' || s_[i_] == 'e')) {
            ++i_;
            is_float = true;
            text += 'e';
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) text += s_[i_++];
            const std::string exponent = digits(is_digit, false);
            if (exponent.empty()) syntax_error();
            text += exponent;
        }
        if (i_ < s_.size() && (s_[i_] == 'J' || s_[i_] == 'j')) {
            ++i_;
            t.imaginary = true;
        } else if (!is_float && whole.size() > 1 && whole[0] == '0' &&
                   whole.find_first_not_of('0') != std::string::npos) {
            syntax_error();  // leading zeros in a decimal integer
        }
        end_of_number();
        t.number = decimal_to_double(text);
        // An integer beyond a double fails when used (a floating literal
        // that large is infinite and fails the bound check).
        if (!is_float && !t.imaginary && std::isinf(t.number)) t.number_ok = false;
        return t;
    }

    void end_of_number() {
        // A number cannot run straight into a name character or a non-ASCII byte, so "2x" and "1_"
        // are syntax errors.
        if (i_ < s_.size() && (is_name_char(s_[i_]) || static_cast<unsigned char>(s_[i_]) >= 0x80)) syntax_error();
    }

    Token string_literal() {
        const char quote = s_[i_++];
        while (i_ < s_.size() && s_[i_] != quote) {
            if (s_[i_] == '\n' || s_[i_] == '\r') syntax_error();
            // A backslash escapes the next character, so an escaped quote does not end the
            // literal. The content is never kept.
            if (s_[i_] == '\\') ++i_;
            ++i_;
        }
        // An unterminated literal is refused, including one that ends in a backslash.
        if (i_ >= s_.size()) syntax_error();
        ++i_;
        Token t;
        t.type = Token::Type::String;
        return t;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

using NodePtr = std::unique_ptr<FormulaNode>;

class Parser {
public:
    // The first token is read here, so current_ is always the next token not yet consumed.
    explicit Parser(std::string_view text) : lexer_(text) { advance(); }

    NodePtr parse() {
        auto root = std::make_unique<FormulaNode>();
        root->kind = FormulaNode::Kind::Root;
        root->left = comparison();
        // Every token must be consumed, so "1 2" is a syntax error.
        if (current_.type != Token::Type::End) syntax_error();
        return root;
    }

private:
    void advance() { current_ = lexer_.next(paren_level_); }
    bool at_op(std::string_view op) const { return current_.type == Token::Type::Op && current_.text == op; }

    static NodePtr binary(std::string op, NodePtr left, NodePtr right) {
        auto node = std::make_unique<FormulaNode>();
        node->kind = FormulaNode::Kind::Binary;
        node->op = std::move(op);
        node->left = std::move(left);
        node->right = std::move(right);
        return node;
    }

    struct Guard {
        // The count is raised on entry and lowered on every exit, including exits by exception.
        explicit Guard(int& depth) : depth_(depth) {
            if (++depth_ > MAX_PARSE_RECURSION) syntax_error();
        }
        ~Guard() { --depth_; }
        int& depth_;
    };

    // Comparisons are outside the language: the whole chain is one node that
    // is refused when the evaluator reaches it.
    NodePtr comparison() {
        NodePtr node = level(0);
        bool compared = false;
        while (at_op("<") || at_op(">") || at_op("<=") || at_op(">=") || at_op("==") || at_op("!=")) {
            advance();
            // The compared operands are parsed and then dropped, so syntax errors inside them
            // still surface.
            level(0);
            compared = true;
        }
        if (compared) {
            node = std::make_unique<FormulaNode>();
            node->kind = FormulaNode::Kind::Unsupported;
        }
        return node;
    }

    // Binary levels from loosest to tightest: | ^ & shifts sums terms.
    NodePtr level(int index) {
        static const std::vector<std::vector<std::string_view>> LEVELS = {
            {"|"}, {"^"}, {"&"}, {"<<", ">>"}, {"+", "-"}, {"*", "/", "//", "%", "@"}};
        // Each level calls the next tighter one, which makes binary operators left-associative:
        // "1-2-3" parses as (1-2)-3.
        if (index == static_cast<int>(LEVELS.size())) return factor();
        NodePtr node = level(index + 1);
        for (;;) {
            std::string op;
            for (std::string_view candidate : LEVELS[static_cast<std::size_t>(index)]) {
                // At most one candidate can match the current token, so the last assignment wins
                // without conflict.
                if (at_op(candidate)) op = std::string(candidate);
            }
            if (op.empty()) return node;
            advance();
            node = binary(std::move(op), std::move(node), level(index + 1));
        }
    }

    NodePtr factor() {
        Guard guard(recursion_);
        if (at_op("+") || at_op("-") || at_op("~")) {
            auto node = std::make_unique<FormulaNode>();
            node->kind = FormulaNode::Kind::Unary;
            node->op = current_.text;
            advance();
            // A unary sign takes a whole factor, including a power, so "-2**2" parses as -(2**2).
            node->left = factor();
            return node;
        }
        NodePtr base = operand();
        if (at_op("**")) {
            advance();
            // The right side is another factor, so power is right-associative ("2**3**2" is 2**9)
            // and takes a signed exponent, as in "2**-1".
            return binary("**", std::move(base), factor());
        }
        return base;
    }

    NodePtr operand() {
        auto node = std::make_unique<FormulaNode>();
        switch (current_.type) {
            case Token::Type::Number:
                node->kind = current_.imaginary ? FormulaNode::Kind::NotNumber : FormulaNode::Kind::Number;
                node->number = current_.number;
                node->number_ok = current_.number_ok;
                node->begin = current_.begin;
                node->end = current_.end;
                advance();
                break;
            case Token::Type::String:
                node->kind = FormulaNode::Kind::NotNumber;
                // Adjacent string literals form one literal.
                while (current_.type == Token::Type::String) advance();
                break;
            case Token::Type::Name:
                node->kind = FormulaNode::Kind::Unsupported;
                advance();
                break;
            case Token::Type::Op:
                if (current_.text != "(") syntax_error();
                // The level is raised before the next token is read, so blanks and line breaks
                // inside the parentheses are skipped.
                if (++paren_level_ > MAX_PAREN_LEVEL) syntax_error();
                advance();
                node = comparison();
                if (!at_op(")")) syntax_error();
                // The level drops before the token after ")" is read, so that token is read with
                // the outer level's rules.
                --paren_level_;
                advance();
                break;
            default:
                syntax_error();
        }
        // Calls and subscripts are outside the language.
        if (at_op("(")) syntax_error();
        return node;
    }

    Lexer lexer_;
    Token current_;
    int paren_level_ = 0;
    int recursion_ = 0;
};

}  // namespace

std::unique_ptr<FormulaNode> parse_formula_arithmetic(std::string_view text) {
    try {
        return Parser(text).parse();
    } catch (const std::bad_alloc&) {
        syntax_error();
    }
}

}  // namespace kestrova::sheets
