// Evaluation paths: chains, cycles, and the reuse of results within a
// refresh checked against a naive evaluator that follows every path afresh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sheets/model/cell_address.h"
#include "sheets/model/formula.h"
#include "sheets/model/errors.h"
#include "sheets/model/sheet_model.h"

namespace {

using namespace kestrova::sheets;

// Every request evaluates afresh with its own copy of the path. `budget`
// bounds the calls so that a random sheet cannot stall the test.
struct OutOfBudget {};
CellValue naive_value(const SheetModel& sheet, const std::string& address, std::set<std::string> path,
                      long* budget = nullptr) {
    if (budget && --*budget < 0) throw OutOfBudget{};
    const std::string canonical = normalize_cell(address);
    if (path.size() > 32) return CellValue::marker("#ERROR!");
    if (path.count(canonical)) return CellValue::marker("#CYCLE!");
    path.insert(canonical);
    return value_of_raw(sheet.raw(canonical),
                        [&](const std::string& reference) { return naive_value(sheet, reference, path, budget); });
}

// SHEETS_ROUNDS=n runs a longer search.
int rounds() {
    const char* text = std::getenv("SHEETS_ROUNDS");
    return text ? std::atoi(text) : 30;
}

SheetModel chain(int length) {
    SheetModel sheet;
    for (int i = 1; i < length; ++i) sheet.set("A" + std::to_string(i), "=A" + std::to_string(i + 1));
    sheet.set("A" + std::to_string(length), "5");
    return sheet;
}

TEST(EvaluationPath, ThirtyThreeCellsEvaluateAndThirtyFourDoNot) {
    EXPECT_EQ(chain(33).value("A1").display(), "5");
    const SheetModel longer = chain(34);
    EXPECT_EQ(longer.value("A1").display(), "#ERROR!");
    EXPECT_EQ(longer.value("A2").display(), "5");
    // Asked in the other order, a result from a shorter path is not reused
    // where it would not fit.
    const SheetModel reversed = chain(34);
    EXPECT_EQ(reversed.value("A2").display(), "5");
    EXPECT_EQ(reversed.value("A1").display(), "#ERROR!");
    EXPECT_EQ(reversed.value("A2").display(), "5");
    // A function skips the marker the depth limit produces.
    SheetModel summed = chain(34);
    summed.set("A1", "=SUM(A2)+1");
    EXPECT_EQ(summed.value("A1").display(), "1");
    summed.set("A1", "=SUM(A2)");
    summed.set("A34", "");
    summed.set("A33", "5");
    EXPECT_EQ(summed.value("A1").display(), "5");
}

TEST(EvaluationPath, GivenStackCountsTowardsTheLimitAndCycles) {
    const SheetModel sheet = chain(3);
    std::vector<std::string> stack;
    for (int i = 0; i < 30; ++i) stack.push_back("Z" + std::to_string(i + 1));
    EXPECT_EQ(sheet.value("A1", stack).display(), "5");  // A3 sits at 32 above it
    stack.push_back("Z31");
    EXPECT_EQ(sheet.value("A1", stack).display(), "#ERROR!");
    EXPECT_EQ(sheet.value("A2", {"A3"}).display(), "#ERROR!");  // A3 yields #CYCLE! to the reference
    EXPECT_EQ(sheet.value("A3", {"A3"}).display(), "#CYCLE!");
    EXPECT_EQ(sheet.value("A1").display(), "5");
}

TEST(EvaluationPath, HostileDoublingChainIsLinear) {
    SheetModel sheet;
    sheet.set("A1", "1");
    for (int i = 2; i <= 32; ++i) {
        const std::string previous = "A" + std::to_string(i - 1);
        sheet.set("A" + std::to_string(i), "=" + previous + "+" + previous);
    }
    // 2^31 would take about four billion evaluations without reuse.
    EXPECT_EQ(sheet.value("A32").display(), "2147483648");
    sheet.set("A1", "2");
    EXPECT_EQ(sheet.value("A32").display(), "4294967296") << "set forgets the old results";
}

// Every cell of a block summing the whole block: each evaluation path is a
// different set of cells, so no result carries over and the exact values
// would take factorial time. The refresh budget bounds the work instead.
TEST(EvaluationPath, RefreshWorkIsBoundedOnMutuallySummingBlocks) {
    SheetModel clique;
    for (int i = 1; i <= 33; ++i) clique.set("A" + std::to_string(i), "=SUM(A1:A33)+1");
    clique.set_work_limit(5000);
    clique.begin_refresh();
    for (int i = 1; i <= 33; ++i) EXPECT_EQ(clique.value("A" + std::to_string(i)).display(), "#ERROR!");

    // Below the budget the values are exact.
    SheetModel small;
    for (int i = 1; i <= 5; ++i) small.set("A" + std::to_string(i), "=SUM(A1:A5)+1");
    small.set_work_limit(20000);
    for (int i = 1; i <= 5; ++i) {
        const std::string address = "A" + std::to_string(i);
        EXPECT_EQ(small.value(address), naive_value(small, address, {})) << address;
    }
    EXPECT_EQ(small.value("A1").display(), "65");
    // A new refresh starts with a full budget.
    clique.set_work_limit(MAX_REFRESH_WORK);
    clique.set("A1", "7");
    EXPECT_EQ(clique.value("A1").display(), "7");
}

TEST(EvaluationPath, SelfAndMutualReferences) {
    SheetModel sheet;
    sheet.set("A1", "=SUM(A1:A3)");
    sheet.set("A2", "1");
    sheet.set("A3", "=A1+1");
    // A1 skips itself and sees A3 = A1 + 1 fail on the cycle, so only A2;
    // asked for first, A3 sees A1 skip A3 instead.
    EXPECT_EQ(sheet.value("A1").display(), "1");
    EXPECT_EQ(sheet.value("A3").display(), "2");
    for (const std::string address : {"A1", "A2", "A3"}) {
        EXPECT_EQ(sheet.value(address), naive_value(sheet, address, {})) << address;
    }
}

// Random small sheets of formulas with references, ranges, functions and
// cycles, and a long chain into them: every cell, asked for in a random
// order, shows what the naive evaluator shows.
TEST(EvaluationPath, ReuseMatchesNaiveEvaluationOnRandomSheets) {
    std::mt19937 rng(20261214);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto random_cell = [&] { return std::string(1, static_cast<char>('A' + pick(4))) + std::to_string(1 + pick(4)); };
    const auto neighbour = [&](const std::string& cell) {
        return std::string(1, static_cast<char>(cell[0] + pick(2))) + std::to_string(cell[1] - '0' + pick(2));
    };
    int compared = 0;
    const std::vector<std::string> functions = {"SUM", "AVERAGE", "MIN", "MAX", "COUNT"};
    const std::vector<std::string> operators = {"+", "-", "*", "/", "//", "%"};
    for (int round = 0; round < rounds(); ++round) {
        SheetModel sheet;
        for (int row = 1; row <= 4; ++row) {
            for (char col = 'A'; col <= 'D'; ++col) {
                const std::string address = std::string(1, col) + std::to_string(row);
                switch (pick(6)) {
                    case 0: sheet.set(address, std::to_string(pick(7) - 2)); break;
                    case 1: sheet.set(address, pick(2) ? "x" : "0.5"); break;
                    case 2: {
                        const std::string a = random_cell();
                        // Sometimes a range that runs out of the grid, or
                        // written in lower case: both still ask for cells.
                        std::string b = pick(5) == 0 ? "ZZ" + a.substr(1) : neighbour(a);
                        std::string call = functions[static_cast<std::size_t>(pick(5))] + "(" + a + ":" + b + ")";
                        if (pick(4) == 0) {
                            for (char& c : call) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                        }
                        sheet.set(address, "=" + call);
                        break;
                    }
                    default: {
                        std::string text = "=" + random_cell();
                        for (int k = pick(3); k > 0; --k) {
                            text += operators[static_cast<std::size_t>(pick(6))];
                            text += pick(3) ? random_cell() : std::to_string(pick(3) + 1);
                        }
                        sheet.set(address, text);
                    }
                }
            }
        }
        // A chain down column F whose cells also reach into the random block,
        // long enough that the depth limit cuts it.
        const int length = 28 + pick(10);
        for (int i = 1; i <= length; ++i) {
            std::string text = "=F" + std::to_string(i + 1) + "+" + random_cell();
            if (pick(3) == 0) text = "=SUM(F" + std::to_string(i + 1) + ":G" + std::to_string(i + 1) + ")+" + random_cell();
            sheet.set("F" + std::to_string(i), text);
        }
        std::vector<std::string> addresses;
        for (int row = 1; row <= 4; ++row) {
            for (char col = 'A'; col <= 'D'; ++col) addresses.push_back(std::string(1, col) + std::to_string(row));
        }
        for (int i = 1; i <= length + 1; ++i) addresses.push_back("F" + std::to_string(i));
        std::shuffle(addresses.begin(), addresses.end(), rng);
        for (const std::string& address : addresses) {
            long budget = 200000;
            const std::vector<std::string> path = {random_cell()};
            try {
                const CellValue expected = naive_value(sheet, address, {}, &budget);
                ASSERT_EQ(sheet.value(address), expected) << "round " << round << " cell " << address;
                // Again, now partly from reused results, below a random path.
                ASSERT_EQ(sheet.value(address, path), naive_value(sheet, address, {path[0]}, &budget))
                    << "round " << round << " cell " << address << " below " << path[0];
                ++compared;
            } catch (const OutOfBudget&) {
            }
        }
    }
    EXPECT_GT(compared, rounds() * 40 * 9 / 10) << "most cells are compared";
}

}  // namespace
