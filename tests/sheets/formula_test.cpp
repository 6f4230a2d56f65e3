// Values of stored texts and formulas as the grid shows them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sheets/model/cell_value.h"
#include "sheets/model/formula.h"
#include "sheets/model/errors.h"
#include "sheets/model/sheet_model.h"

namespace {

using namespace kestrova::sheets;

// The exact integer value of the double nearest 1e100; whole results that large are shown digit
// for digit, so 10**100 and 1E100 both display this.
const std::string E100 =
    "10000000000000000159028911097599180468360808563945281389781327557747838772170381060813469985856815104";
using Cells = std::vector<std::pair<std::string, std::string>>;

// Builds a sheet named Sheet1 from the given cells and returns what the grid would show at
// address, A1 unless another is given.
std::string shown(const Cells& cells, const std::string& address = "A1") {
    SheetModel sheet("Sheet1", cells);
    return sheet.value(address).display();
}

// Evaluates a single formula stored in Z200, a cell inside the grid that none of the formulas
// passed here refer to.
std::string formula(const std::string& text) { return shown({{"Z200", text}}, "Z200"); }

// n literals 1 joined by "+" as a balanced tree: 2n - 1 nodes, shallow.
std::string balanced(int n) {
    // For n = 4 this yields ((1+1)+(1+1)): four literals and three additions, seven nodes and two
    // levels; n = 64 gives 127 nodes only six additions deep.
    if (n == 1) return "1";
    return "(" + balanced(n / 2) + "+" + balanced(n - n / 2) + ")";
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Literals read as numbers after trimming: leading zeros drop, a decimal keeps its fraction,
// single underscores between digits are allowed and non-ASCII decimal digits count, while hex, an
// exponent without a decimal point, a sign followed by a space or a superscript stays text as
// written.
TEST(StoredText, LiteralsShowTheirNumberOrThemselves) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"007", "7"},
        {"1.50", "1.5"},
        {"1.0", "1.0"},
        {"1e5", "1e5"},
        {"0x10", "0x10"},
        {"1.0e999", "inf"},
        {"-1.0e999", "-inf"},
        {"1.0e-999", "0.0"},
        {" -12 ", "-12"},
        {"+5", "5"},
        {"-0", "0"},
        {"-0.0", "-0.0"},
        {"1_000", "1000"},
        {"1__000", "1__000"},
        {"_1", "_1"},
        {"1_", "1_"},
        {"1_000.5", "1000.5"},
        {".5", "0.5"},
        {"5.", "5.0"},
        {".", "."},
        {"1.5e3", "1500.0"},
        {"1.5E-7", "1.5e-07"},
        {"12345678901234567.0", "1.2345678901234568e+16"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"\u0663\u0663", "33"},            // Arabic-Indic digits
        {"\u0661.\u0665", "1.5"},
        {"\u00a07\u2003", "7"},              // non-breaking and em spaces trimmed
        {"\u001c7\u001f", "7"},              // information separators are white space
        {"\u00b2", "\u00b2"},                // superscript two is no decimal digit
        {"- 7", "- 7"},
        {"=1 ", "2"},
        {" =1", " =1"},
        {"#note", "#note"},
        {"hello", "hello"},
        {std::string(4300, '9'), std::string(4300, '9')},
        {"1" + std::string(4300, '0'), "1" + std::string(4300, '0')},  // 4301 digits: text
    };
    for (const auto& [raw, display] : cases) {
        // The case keyed "=1 " is stored as "=1+1", so the table also checks that a formula shows
        // its result, while the failure message prints the key.
        const std::string stored = raw == "=1 " ? "=1+1" : raw;
        EXPECT_EQ(shown({{"A1", stored}}), display) << "raw: " << raw.substr(0, 40);
    }
    EXPECT_EQ(shown({}), "");
    // Kinds confirm what display cannot: a whole literal is an Integer, one with a decimal point
    // is Floating, and 4301 digits is past the limit and stays Text.
    EXPECT_EQ(SheetModel("S", {{"A1", "4"}}).value("A1").kind, CellValue::Kind::Integer);
    EXPECT_EQ(SheetModel("S", {{"A1", "4.0"}}).value("A1").kind, CellValue::Kind::Floating);
    EXPECT_EQ(SheetModel("S", {{"A1", std::string(4301, '1')}}).value("A1").kind, CellValue::Kind::Text);
}

// Floor division, a modulo taking the divisor's sign, a right-associative ** that binds tighter
// than unary minus, no ^, whole results shown as integers and others rounded to 10 places;
// magnitudes above 1e100 and exponents beyond 100 are rejected.
TEST(Formula, ArithmeticTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=1/0", "#DIV/0!"},
        {"=5//0", "#DIV/0!"},
        {"=5%0", "#DIV/0!"},
        {"=0**-1", "#DIV/0!"},
        {"=0.0**-0.5", "#DIV/0!"},
        {"=2**3", "8"},
        {"=2^3", "#ERROR!"},
        {"=-2**2", "-4"},
        {"=2**-1", "0.5"},
        {"=2**3**2", "512"},
        {"=--1", "1"},
        {"=-7//2", "-4"},
        {"=7//-2", "-4"},
        {"=-7%3", "2"},
        {"=5%-3", "-1"},
        {"=7.5%2", "1.5"},
        {"=-0.0", "0"},
        {"=-1*0", "0"},
        {"=0.1+0.2", "0.3"},
        {"=1/3", "0.3333333333"},
        {"=2**0.5", "1.4142135624"},
        {"=1/100000000000", "0.0"},
        {"=0.00000000005", "1e-10"},
        {"=0.00000000015", "1e-10"},  // the double lies just below the half
        {"=0.00000000025", "3e-10"},  // and this one just above
        {"=10/5", "2"},
        {"=1e20", "100000000000000000000"},  // upper-cased before it is read
        {"=1E20", "100000000000000000000"},
        {"=10**100", E100},
        {"=1E100", E100},
        {"=10**101", "#ERROR!"},
        {"=2**101", "#ERROR!"},
        {"=2**100", "1267650600228229401496703205376"},
        {"=1E100*10", "#ERROR!"},
        {"=1E101/10", "#ERROR!"},
        {"=(-8)**(1/3)", "#ERROR!"},
        {"=(-8)**3", "-512"},
        {"=", "#ERROR!"},
        {"=   ", "#ERROR!"},
        {"=\u00a01+1\u3000", "2"},
        {"=0x1F + 0o17 + 0b11", "49"},
        {"=0X_1F", "31"},
        {"=007", "#ERROR!"},
        {"=000", "0"},
        {"=007.5", "7.5"},
        {"=1_000+1", "1001"},
        {"=1__0", "#ERROR!"},
        {"=.5+1.", "1.5"},
        {"=2.5E-3", "0.0025"},
        {"=1 + 2 * 3", "7"},
        {"=(1 + 2) * 3", "9"},
        {"=((((((((((1))))))))))", "1"},
        {"=1 # a comment", "#ERROR!"},  // the language has no comments
        {"=1 < 2", "#ERROR!"},
        {"=1 & 2", "#ERROR!"},
        {"=~1", "#ERROR!"},
        {"='a'", "#ERROR!"},
        {"=1J", "#ERROR!"},
        {"=ABS(1)", "#ERROR!"},
        {"=TRUE", "#ERROR!"},
        {"=1,2", "#ERROR!"},
        {"=1/0 + 'x'", "#DIV/0!"},
        {"=1/0 + (1 < 2)", "#DIV/0!"},
        {"=1/0 ^ 2", "#DIV/0!"},
        {"=1/0 + " + repeat("-", 40) + "1", "#DIV/0!"},  // met before the depth limit
        {"=" + repeat("-", 40) + "1 + 1/0", "#ERROR!"},
        {"=(1/0) + " + repeat("1+", 40) + "1", "#ERROR!"},  // the left-leaning chain is too deep first
        {"=2**1000", "#ERROR!"},
        {"=1E308*10", "#ERROR!"},
        {"=1E400", "#ERROR!"},
        {"=1E-400", "0"},
        {"=1" + std::string(400, '0'), "#ERROR!"},
    };
    // The expected errors also show which problem is met first: a division by zero ahead of an
    // unsupported operand shows #DIV/0!, but a chain already too deep before the division shows
    // #ERROR!.
    for (const auto& [text, display] : cases) {
        EXPECT_EQ(formula(text), display) << text.substr(0, 60);
    }
}

// 127 nodes and 32 levels pass; one more of either fails.
TEST(Formula, NodeAndDepthLimitsAtAndPastTheBound) {
    // n literals joined by "+" make 2n - 1 nodes.
    EXPECT_EQ(formula("=" + balanced(64)), "64");         // 127 nodes
    // The unary minus adds one node, making 128, one past the limit.
    EXPECT_EQ(formula("=-" + balanced(64)), "#ERROR!");  // 128 nodes
    // Appending /0 gives 129 nodes, and the node limit is reported instead of the division by
    // zero.
    EXPECT_EQ(formula("=" + balanced(64) + "/0"), "#ERROR!");  // too many before the division
    // Unary minus nests one level each: 31 minus signs and a literal reach depth 32.
    EXPECT_EQ(formula("=" + repeat("-", 31) + "1"), "-1");
    // Thirty-two minus signs over the literal need depth 33.
    EXPECT_EQ(formula("=" + repeat("-", 32) + "1"), "#ERROR!");
    // Parentheses count nothing.
    EXPECT_EQ(formula("=" + repeat("(", 150) + "2" + repeat(")", 150)), "2");
    // Although parentheses add no depth, 201 nested pairs still fail where 150 pass.
    EXPECT_EQ(formula("=" + repeat("(", 201) + "2" + repeat(")", 201)), "#ERROR!");
    EXPECT_EQ(formula("=" + repeat("-", 3000) + "1"), "#ERROR!");
    // The exponent bound is on the absolute value of the right operand.
    EXPECT_EQ(formula("=1**100"), "1");
    EXPECT_EQ(formula("=1**-100"), "1");
    EXPECT_EQ(formula("=1**101"), "#ERROR!");
    // A non-integer exponent just beyond 100 in absolute value fails just as 101 does.
    EXPECT_EQ(formula("=1**-100.5"), "#ERROR!");
    // The magnitude bound lets 1e100 itself pass.
    EXPECT_EQ(formula("=-1E100"), std::string("-") + E100);
    // The extra digit lies below a double's precision, so this parses to exactly 1e100 and passes.
    EXPECT_EQ(formula("=-1.0000000000000001E100"), std::string("-") + E100);  // the same double
    // This literal is a larger double, just over the magnitude bound.
    EXPECT_EQ(formula("=-1.000000000000001E100"), "#ERROR!");
}

TEST(Formula, LengthLimitsAsWrittenAndAfterSubstitution) {
    // "1+1" and 4093 spaces make 4096 characters after the equals sign, the most accepted; one
    // more space fails.
    EXPECT_EQ(formula("=1+1" + std::string(4093, ' ')), "2");   // 4096 characters after "="
    EXPECT_EQ(formula("=1+1" + std::string(4094, ' ')), "#ERROR!");
    // Characters, not bytes: 4096 non-breaking spaces around a formula count 4096.
    std::string nbsp;
    for (int i = 0; i < 4094; ++i) nbsp += "\u00a0";
    // Each non-breaking space takes two bytes in UTF-8, so the first 4093 * 2 bytes are 4093
    // characters and the text after "=" is 4096 characters long.
    EXPECT_EQ(formula("=1+1" + nbsp.substr(0, 4093 * 2)), "2");
    // All 4094 non-breaking spaces make 4097 characters, one past the limit.
    EXPECT_EQ(formula("=1+1" + nbsp), "#ERROR!");
    // After substitution: A1 holds a 2000-digit integer, inserted twice.
    const std::string big(2000, '1');
    EXPECT_EQ(shown({{"A1", big}, {"B1", "=A1*0+A1*0"}}, "B1"), "#ERROR!");
}

// An empty cell reads 0 and text such as hello adds 0, while an error or an unreadable value in a
// directly referenced cell gives #ERROR!; functions take only references and ranges, skip error
// and text cells, and a cycle reached through a function counts nothing.
TEST(Formula, ReferencesAndFunctions) {
    struct Case {
        Cells cells;
        std::string address;
        std::string display;
    };
    const std::vector<Case> cases = {
        {{{"A1", "=B1"}}, "A1", "0"},
        {{{"A1", "=B1+1"}, {"B1", "hello"}}, "A1", "1"},
        {{{"A1", "=B1"}, {"B1", "#note"}}, "A1", "#ERROR!"},
        {{{"A1", "=B1"}, {"B1", "=1/0"}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM(B1:B2)"}, {"B1", "=1/0"}, {"B2", "4"}}, "A1", "4"},
        {{{"A1", "=b1*2"}, {"B1", "0.00001"}}, "A1", "2e-05"},
        {{{"A1", "=B1*2"}, {"B1", "1e-05"}}, "A1", "0"},  // text, so 0
        {{{"A1", "=B1**2"}, {"B1", "-3"}}, "A1", "-9"},   // inserted text binds as written
        {{{"A1", "=B1"}, {"B1", "1.0e999"}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM()"}}, "A1", "0"},
        {{{"A1", "=AVERAGE(B1:B3)"}, {"B1", "a"}, {"B2", "b"}, {"B3", "c"}}, "A1", "0"},
        {{{"A1", "=COUNT(B1:D1)"}, {"B1", "1"}, {"C1", "x"}, {"D1", "2.5"}}, "A1", "2"},
        {{{"A1", "=sum(b1:b3)"}, {"B1", "1"}, {"B2", "2"}, {"B3", "3"}}, "A1", "6"},
        {{{"A1", "=SUM(B1:B3)"}, {"B1", "0.1"}, {"B2", "0.2"}, {"B3", "0.3"}}, "A1", "0.6"},
        {{{"A1", "=SUM(B1:B3)"}, {"B1", "1E100"}, {"B2", "1"}, {"B3", "-1E100"}}, "A1", "1"},
        {{{"A1", "=AVERAGE(B1,B2)"}, {"B1", "1"}, {"B2", "2"}}, "A1", "1.5"},
        {{{"A1", "=MIN(B1:B2)*10+MAX(B1:B2)"}, {"B1", "-1"}, {"B2", "7"}}, "A1", "-3"},
        {{{"A1", "=MAX(B1:B2)"}, {"B1", "a"}}, "A1", "0"},
        {{{"A1", "=SUM(B1:B1, B1 ,,B1)"}, {"B1", "2"}}, "A1", "6"},
        {{{"A1", "=SUM(A1:AZ200)"}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM(B1:CV100)"}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM(1,2)"}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM(MAX(B1:B2))"}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM (B1:B2)"}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM(B1 : B2)"}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM($B$1)"}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM(ZZ1)"}}, "A1", "#ERROR!"},
        {{{"A1", "=ZZ1"}}, "A1", "#ERROR!"},
        {{{"A1", "=1SUM(B1)"}}, "A1", "#ERROR!"},
        {{{"A1", "=XB1"}, {"B1", "5"}}, "A1", "#ERROR!"},
        {{{"A1", "=B1_"}, {"B1", "5"}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM(B1)+COUNT(B1:B3)"}, {"B1", "5"}}, "A1", "6"},
        {{{"A1", "=\u017fum(B1)"}, {"B1", "5"}}, "A1", "5"},  // long s matches s in any case
        {{{"A1", "=SUM(\u00a0B1\u2003)"}, {"B1", "5"}}, "A1", "5"},
        {{{"A1", "=A1+1"}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM(A1:A3)"}, {"A2", "1"}, {"A3", "2"}}, "A1", "3"},
        {{{"A1", "=B1"}, {"B1", "=A1"}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM(B1)"}, {"B1", "=A1"}}, "A1", "0"},
        {{{"A1", "=SUM(B1:B2)"}, {"B1", "1"}, {"B2", "=COUNT(A1:B1)"}}, "A1", "2"},
        {{{"A1", "=B1"}, {"B1", std::string(400, '9')}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM(B1)"}, {"B1", std::string(400, '9')}}, "A1", "#ERROR!"},
        {{{"A1", "=SUM(B1)"}, {"B1", "1.0e999"}}, "A1", "#ERROR!"},
        {{{"A1", "=MIN(B1:B2)"}, {"B1", "1.0e999"}, {"B2", "3"}}, "A1", "3"},
        {{{"A1", "=B1+1"}, {"B1", "=1/3"}}, "A1", "1.3333333333"},
        {{{"A1", "=B1"}, {"B1", "=10**20"}}, "A1", "100000000000000000000"},
    };
    for (const Case& c : cases) {
        // The failure message shows the first cell's text, which is the formula under test in
        // every case.
        EXPECT_EQ(shown(c.cells, c.address), c.display) << c.cells[0].second;
    }
}

// A1:AZ192 spans 52 columns by 192 rows, 9984 cells; A193:P193 adds 16 for exactly 10000
// references, and Q193 would make 10001.
TEST(Formula, ReferenceLimitAtAndPastTheBound) {
    // A1:CV100 would leave the grid; A1:AZ192 holds 9984 cells, plus 16 more.
    SheetModel sheet("S", {{"A1", "1"}});
    EXPECT_EQ(sheet.value("AZ200").display(), "");
    sheet.set("AZ200", "=SUM(A1:AZ192)+SUM(A193:P193)");  // 10000 references
    EXPECT_EQ(sheet.value("AZ200").display(), "1");
    sheet.set("AZ200", "=SUM(A1:AZ192)+SUM(A193:Q193)");  // 10001
    EXPECT_EQ(sheet.value("AZ200").display(), "#ERROR!");
    // COUNT(A193:O193) covers 15 cells and the direct A1 is the 10000th reference; COUNT finds no
    // numbers in row 193, so the result is 1 + 0 + 1 = 2.
    sheet.set("AZ200", "=SUM(A1:AZ192)+COUNT(A193:O193)+A1");  // direct references count too
    EXPECT_EQ(sheet.value("AZ200").display(), "2");
    sheet.set("AZ200", "=SUM(A1:AZ192)+COUNT(A193:P193)+A1");
    EXPECT_EQ(sheet.value("AZ200").display(), "#ERROR!");
}

TEST(Formula, ManyCallsResolveInOnePass) {
    // Each 1 of balanced(64) is replaced by SUM(B1), giving 64 calls in the same tree, so with B1
    // holding 1 the total is 64.
    std::string sum = balanced(64);
    std::string calls;
    for (std::size_t i = 0; i < sum.size(); ++i) calls += sum[i] == '1' ? std::string("SUM(B1)") : std::string(1, sum[i]);
    EXPECT_EQ(shown({{"A1", "=" + calls}, {"B1", "1"}}), "64");
}

TEST(Formula, ErrorsCarryTheirMessages) {
    // evaluate takes the formula text without its leading "=" and throws exceptions whose what()
    // gives the listed messages; any case that returns a value is a failure.
    SheetModel sheet;
    const std::vector<std::pair<std::string, std::string_view>> cases = {
        {std::string(4097, '1'), "Formula is too long"},
        {"2**101", "Formula exponent exceeds the supported limit"},
        {"(-8)**0.5", "Formula did not return a number"},
        {"1E100*10", "Formula result exceeds the supported numeric range"},
        {"1+", "Invalid formula syntax"},
        {"", "Invalid formula syntax"},
        {"1 < 2", "Unsupported formula operation"},
        {"'x'", "Formula did not return a number"},
        {repeat("-", 40) + "1", "Formula is too complex"},
        {"SUM(A1:AZ200)", "Formula references too many cells"},
        {"SUM(A1:CV100)", "Cell BA1 is outside Kestrova's visible grid (AZ200)."},
    };
    // An empty text is a syntax error like "1+", and the out-of-grid range is reported by naming
    // BA1, the first column past AZ.
    for (const auto& [text, message] : cases) {
        try {
            sheet.evaluate(text);
            ADD_FAILURE() << text << " evaluated";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string(message)) << text.substr(0, 40);
        }
    }
    // Division by zero has its own exception type.
    EXPECT_THROW(sheet.evaluate("1//0"), FormulaDivisionByZero);
    // safe_number_expression applies the same 4096-character limit, even to a text of spaces only.
    EXPECT_THROW(safe_number_expression(std::string(4097, ' ')), FormulaError);
    // It returns a double, here exactly std::sqrt(2.0).
    EXPECT_EQ(safe_number_expression("2 ** 0.5"), std::sqrt(2.0));
    // evaluate trims surrounding spaces and returns a CellValue; 7 / 2 shows 3.5.
    EXPECT_EQ(sheet.evaluate(" 7 / 2 ").display(), "3.5");
}

TEST(NumberDisplay, WholeDoublesAreExactIntegersAndOthersShortest) {
    // exact_integer_text prints a whole double's exact value in full, with no exponent.
    EXPECT_EQ(exact_integer_text(1e20), "100000000000000000000");
    EXPECT_EQ(exact_integer_text(-0.0), "0");
    // 9007199254740993 is 2^53 + 1, which no double holds, so the literal becomes 2^53 and prints
    // as 9007199254740992.
    EXPECT_EQ(exact_integer_text(9007199254740993.0), "9007199254740992");
    EXPECT_EQ(exact_integer_text(1e100),
              "10000000000000000159028911097599180468360808563945281389781327557747838772170381060813469985856815104");
    // format_double keeps .0 on whole values, writes the shortest decimal otherwise and switches
    // to an exponent from 1e16 on.
    EXPECT_EQ(format_double(2.0), "2.0");
    EXPECT_EQ(format_double(1e16), "1e+16");
    EXPECT_EQ(format_double(1.5e20), "1.5e+20");
    EXPECT_EQ(format_double(123456789012345.6), "123456789012345.6");
    EXPECT_EQ(format_double(-INFINITY), "-inf");
    // round_to_10_places decides by the double's actual value, so a decimal tie such as 1.5e-10
    // goes down when its double lies just below the half, and 2.5e-10 goes up.
    EXPECT_EQ(round_to_10_places(0.30000000000000004), 0.3);
    EXPECT_EQ(round_to_10_places(-2.00000000005), -2.0000000001);  // the double lies beyond the half
    EXPECT_EQ(round_to_10_places(1.00000000005), 1.0000000001);
    EXPECT_EQ(round_to_10_places(1.5e-10), 1e-10);  // the double lies below the half
    EXPECT_EQ(round_to_10_places(2.5e-10), 3e-10);  // and this one above
}

}  // namespace
