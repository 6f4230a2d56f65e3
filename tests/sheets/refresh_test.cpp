// Whole refreshes of workbooks whose formulas reach each other, checked cell
// by cell against a plain evaluator that follows the rules afresh and
// remembers a value only by what decides it: the cell, the path cells it can
// reach and the path length.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sheets/model/cell_address.h"
#include "sheets/model/formula.h"
#include "sheets/model/errors.h"
#include "sheets/model/sheet_model.h"

namespace {

using namespace kestrova::sheets;

struct OutOfBudget {};

class PlainEvaluator {
public:
    explicit PlainEvaluator(const SheetModel& sheet, long budget = -1) : sheet_(sheet), budget_(budget) {
        // Which cells each cell can reach through the references its text makes.
        std::map<int, std::vector<int>> edges;
        for (const auto& [address, text] : sheet.cells()) {
            if (text.empty() || text[0] != '=') continue;
            for_each_static_reference(std::string_view(text).substr(1), [&](int target) {
                edges[cell_id(address)].push_back(target);
                return true;
            });
        }
        for (const auto& [from, targets] : edges) {
            std::set<int>& seen = reach_[from];
            std::vector<int> todo = targets;
            while (!todo.empty()) {
                const int cell = todo.back();
                todo.pop_back();
                if (!seen.insert(cell).second) continue;
                if (auto it = edges.find(cell); it != edges.end()) todo.insert(todo.end(), it->second.begin(), it->second.end());
            }
        }
    }

    CellValue value(int cell, const std::vector<int>& path = {}) {
        if (budget_ >= 0 && --budget_ < 0) throw OutOfBudget{};
        if (path.size() > 32) return CellValue::marker("#ERROR!");
        for (int p : path) {
            if (p == cell) return CellValue::marker("#CYCLE!");
        }
        std::vector<int> deciding;
        const std::set<int>& reach = reach_[cell];
        for (int p : path) {
            if (reach.count(p)) deciding.push_back(p);
        }
        std::sort(deciding.begin(), deciding.end());
        const auto key = std::make_tuple(cell, deciding, path.size());
        if (auto it = memo_.find(key); it != memo_.end()) return it->second;
        std::vector<int> below = path;
        below.push_back(cell);
        const CellValue result = value_of_raw(sheet_.raw(cell_address(cell)), [&](const std::string& address) {
            return value(cell_id(normalize_cell(address)), below);
        });
        memo_.emplace(key, result);
        return result;
    }

private:
    const SheetModel& sheet_;
    long budget_;
    std::map<int, std::set<int>> reach_;
    std::map<std::tuple<int, std::vector<int>, std::size_t>, CellValue> memo_;
};

std::string at(int col, int row) { return column_name(static_cast<std::uint64_t>(col)) + std::to_string(row); }

// A reciprocal cost allocation: each department's cost is its direct cost
// plus a share of every department's total, its own included.
SheetModel allocation(int departments) {
    SheetModel sheet;
    const std::string last = std::to_string(departments + 1);
    for (int k = 1; k <= departments; ++k) {
        const std::string row = std::to_string(k + 1);
        sheet.set("A" + row, "Dept " + std::to_string(k));
        sheet.set("B" + row, std::to_string(1000 + 100 * (k - 1)));
        sheet.set("C" + row, "0.05");
        sheet.set("D" + row, "=B" + row + "+C" + row + "*SUM(D2:D" + last + ")");
    }
    sheet.set("D" + std::to_string(departments + 3), "=SUM(D2:D" + last + ")");
    return sheet;
}

// Every cell of a row averages the row above: chains far past the depth limit.
SheetModel averaging_grid(int columns) {
    SheetModel sheet;
    const std::string right = column_name(static_cast<std::uint64_t>(columns - 1));
    for (int col = 0; col < columns; ++col) sheet.set(at(col, 1), std::to_string(col + 1));
    for (int row = 2; row <= MAX_ROWS; ++row) {
        for (int col = 0; col < columns; ++col) {
            sheet.set(at(col, row), "=AVERAGE(A" + std::to_string(row - 1) + ":" + right + std::to_string(row - 1) + ")+" +
                                        at(col, 1));
        }
    }
    return sheet;
}

void expect_every_cell(const SheetModel& sheet, const std::string& name) {
    PlainEvaluator plain(sheet);
    sheet.begin_refresh();
    for (int id = 0; id < GRID_CELLS; ++id) {
        if (sheet.raw(cell_address(id)).empty()) continue;
        ASSERT_EQ(sheet.value(cell_address(id)), plain.value(id)) << name << " " << cell_address(id);
    }
}

// A ring of `cells` costs, each sharing in the next `width` ones: one cycle
// group whose cells do not all reach each other directly.
SheetModel ring(int cells, int width) {
    SheetModel sheet;
    for (int k = 0; k < cells; ++k) {
        std::string text = "=" + std::to_string(k + 1) + "+0.1*SUM(";
        for (int j = 1; j <= width; ++j) text += (j > 1 ? "," : "") + at(5, (k + j) % cells + 1);
        sheet.set(at(5, k + 1), text + ")");
    }
    return sheet;
}

TEST(Refresh, CycleGroupsAndDeepChainsGiveExactValues) {
    for (int departments : {8, 12}) {
        const SheetModel sheet = allocation(departments);
        expect_every_cell(sheet, "allocation of " + std::to_string(departments));
        // Labels and numbers stay themselves, and every department has a cost.
        EXPECT_EQ(sheet.value("A3").display(), "Dept 2");
        EXPECT_EQ(sheet.value("B3").display(), "1100");
        EXPECT_EQ(sheet.value("C3").display(), "0.05");
        for (int k = 1; k <= departments; ++k) EXPECT_TRUE(sheet.value("D" + std::to_string(k + 1)).is_number());
    }
    EXPECT_EQ(allocation(12).value("D2").display().substr(0, 4), "2635");
    // Groups of 16 (a table of every state) and of 20 and 40 cells (kept by
    // the states met).
    expect_every_cell(ring(16, 2), "ring of 16");
    expect_every_cell(ring(24, 1), "ring of 24");
    expect_every_cell(ring(70, 1), "ring of 70");
    expect_every_cell(averaging_grid(4), "averaging grid");
}

// Sixteen departments that each share in all sixteen: every one of the
// 16 * 2^15 path states of the group is met, which takes the plain evaluator
// minutes; SHEETS_LONG=1 runs it.
TEST(Refresh, SixteenMutuallyReferringCellsGiveExactValues) {
    if (!std::getenv("SHEETS_LONG")) GTEST_SKIP() << "set SHEETS_LONG=1 to compare sixteen departments";
    const SheetModel sheet = allocation(16);
    expect_every_cell(sheet, "allocation of 16");
}

// A block of cells that each sum the whole block has more path states than
// any budget allows: its cells may show "#ERROR!", never a partial total,
// and nothing outside it is touched.
TEST(Refresh, HostileBlockIsBoundedAndLeavesOtherCellsAlone) {
    SheetModel sheet = allocation(8);
    for (int i = 1; i <= 33; ++i) sheet.set("H" + std::to_string(i), "=SUM(H1:H33)+1");
    sheet.set("J1", "=SUM(H1:H33)");
    sheet.set("J2", "=D11*2");
    sheet.set("J3", "label");
    sheet.begin_refresh();
    PlainEvaluator plain(sheet);
    for (int id = 0; id < GRID_CELLS; ++id) {
        const std::string address = cell_address(id);
        if (sheet.raw(address).empty()) continue;
        const CellValue shown = sheet.value(address);
        if (address[0] == 'H' || address == "J1") {
            if (shown.display() == "#ERROR!") continue;
            PlainEvaluator bounded(sheet, 2000000);
            try {
                EXPECT_EQ(shown, bounded.value(id)) << address;
            } catch (const OutOfBudget&) {
                ADD_FAILURE() << address << " shows " << shown.display() << ", which no evaluator can confirm";
            }
            continue;
        }
        EXPECT_EQ(shown, plain.value(id)) << address;
    }
    EXPECT_EQ(sheet.value("J3").display(), "label");
}

// Formulas whose values change how their text parses once substituted: a
// negative base of "**", a sign that makes "2 B1" a subtraction, exponent
// forms, infinities, huge integers, markers, and the length and node limits
// counted on the substituted text.
TEST(Refresh, SubstitutedValuesBehaveAsTheirDisplayTexts) {
    SheetModel sheet;
    const std::vector<std::string> values = {"-3", "0.00001", "1.0e999", "1" + std::string(1000, '0'), "#note", "text", "",
                                             "-0.0", "2.5", "=1/0", "12345678901234567891", "-1.0e999", "=0.1*3"};
    for (std::size_t i = 0; i < values.size(); ++i) sheet.set("B" + std::to_string(i + 1), values[i]);
    const auto balanced = [](const std::string& cell, int count) {
        std::vector<std::string> terms(static_cast<std::size_t>(count), cell);
        while (terms.size() > 1) {
            std::vector<std::string> next;
            for (std::size_t i = 0; i + 1 < terms.size(); i += 2) next.push_back("(" + terms[i] + "+" + terms[i + 1] + ")");
            if (terms.size() % 2) next.push_back(terms.back());
            terms = next;
        }
        return "=" + terms[0];
    };
    const std::vector<std::string> formulas = {
        "=B1**2", "=2**B1", "=B1*2", "=2 B1", "=B9 B1", "=2 -B1", "=--B1", "=B2*1", "=B2", "=B3", "=-B3", "=1/0+B3",
        "=1/0+B12", "=B4*0", "=1/0+B4", "=1/0+B4+B4+B4+B4+B4", "=SUM(B1:B13)", "=MIN(B1:B13)", "=MAX(B3,B9)",
        "=SUM(B1)**2", "=SUM(B1)*2", "=B5", "=B6+1", "=B7+1", "=B8", "=-B8", "=MIN(B8)", "=MIN(B8)**2", "=MIN(B8)*B1",
        "=(B1)(2)", "=SUM(MAX(B1:B2))", "=COUNT(B1:B13)", "=AVERAGE(B1:B2)/0", "=B10", "=SUM(B10)", "=1E+B9",
        "=1E+B1", "=B11", "=B11+1", "=B13", "=B13*3", "=1.B9", "=B9.5", "=SUM(B9).5", "=B1<2", "=1 # B1",
        balanced("B1", 32), balanced("B1", 48), balanced("B9", 48), balanced("B9", 64), balanced("B11", 190),
        "=AVERAGE(B1,B2)+B2", "=sum(b1:b2)+b1", "=B1%2", "=B1//2", "=-B1**2"};
    for (std::size_t i = 0; i < formulas.size(); ++i) sheet.set(at(0, static_cast<int>(i) + 1), formulas[i]);
    PlainEvaluator plain(sheet);
    sheet.begin_refresh();
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        const int id = cell_id(at(0, static_cast<int>(i) + 1));
        EXPECT_EQ(sheet.value(cell_address(id)), plain.value(id)) << formulas[i].substr(0, 40);
    }
    EXPECT_EQ(sheet.value("A1").display(), "-9");  // -3**2
    EXPECT_EQ(sheet.value("A4").display(), "-1");   // 2 -3
    EXPECT_EQ(sheet.value("A15").display(), "#DIV/0!");
    EXPECT_EQ(sheet.value("A16").display(), "#ERROR!");  // the substituted text is too long
}

}  // namespace

namespace {

// A workbook's list of sheets moves its sheets when it grows: a moved sheet
// must evaluate its own cells, never those left behind at the old place.
TEST(Refresh, AMovedOrReassignedSheetEvaluatesItsOwnCells) {
    std::vector<SheetModel> sheets(1);
    sheets[0].set("A1", "2");
    sheets[0].set("A2", "=A1*3");
    EXPECT_EQ(sheets[0].value("A2").display(), "6");
    for (int i = 0; i < 8; ++i) sheets.emplace_back();  // reallocates
    sheets[0].set("A1", "5");
    sheets[0].begin_refresh();
    EXPECT_EQ(sheets[0].value("A2").display(), "15");

    SheetModel other;
    other.set("A1", "7");
    EXPECT_EQ(other.value("A1").display(), "7");
    other = std::move(sheets[0]);
    other.set("A1", "4");
    EXPECT_EQ(other.value("A2").display(), "12");
}

}  // namespace

namespace {

// After each edit a refresh reuses what the edit cannot have changed: every
// value must equal that of a copy that evaluates everything afresh.
TEST(Refresh, AnEditKeepsOnlyResultsItCannotChange) {
    SheetModel sheet;
    for (int row = 1; row <= 40; ++row) {
        const std::string r = std::to_string(row);
        const std::string up = std::to_string(row > 1 ? row - 1 : 1);
        sheet.set("A" + r, r);
        sheet.set("B" + r, "=A" + r + "+B" + up);           // a chain down the column
        sheet.set("C" + r, "=SUM(A" + r + ":B" + r + ")");  // beside it
        sheet.set("D" + r, "=D" + up + "+C" + r);           // a longer chain, cut by the depth limit
    }
    sheet.set("F1", "=G1+1");
    sheet.set("G1", "=F1+A1");  // a cycle
    sheet.set("F2", "=SUM(F1:G1)");
    const std::vector<std::pair<std::string, std::string>> edits = {
        {"A5", "100"},   {"B1", "=A1*2"}, {"A1", "x"},     {"G1", "=A2"},  {"A2", "3"},
        {"B20", "=F2"},  {"G1", "=F1"},   {"D10", "=D9"},  {"D10", ""},    {"A40", "=D40"},
        {"C3", "=B40"},  {"A1", "1"},     {"H1", "=F2*2"}, {"F1", "=H1"},  {"B1", "=B2"},
    };
    const auto compare = [&](const std::string& after) {
        const SheetModel fresh = sheet;  // a copy starts without results
        sheet.begin_refresh();
        for (int id = 0; id < 40 * MAX_COLS; ++id) {
            ASSERT_EQ(sheet.value(cell_address(id)), fresh.value(cell_address(id))) << cell_address(id) << " after " << after;
        }
    };
    compare("the start");
    for (const auto& [address, text] : edits) {
        sheet.set(address, text);
        compare(address + " " + text);
    }
    // Two edits between refreshes.
    sheet.set("A3", "7");
    sheet.set("B4", "=A3*B3");
    compare("two edits");
}

}  // namespace
