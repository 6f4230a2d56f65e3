// Cell addresses: column names, normalisation and ranges.

#include <gtest/gtest.h>

#include "data_boundary/errors.h"
#include "sheets/model/cell_address.h"

namespace {

using namespace kestrova::sheets;

// Column names count in bijective base 26: 0 is A, 25 is Z, 26 is AA, AZ is 1×26+25 = 51, 701 is
// ZZ and 702 is AAA. column_index also accepts lower case.
TEST(CellAddress, ColumnNamesAndIndexes) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& [index, name] : cases) {
        EXPECT_EQ(column_name(index), name);
        EXPECT_EQ(column_index(name), index);
    }
    EXPECT_EQ(column_index("az"), 51u);
}

// normalize_cell trims outer whitespace and control characters, including the ideographic space,
// and upper-cases. Malformed forms throw with the address itself as the message, and cells past
// AZ200 get a grid message.
TEST(CellAddress, NormalizeAcceptsCanonicalFormsAndRefusesOthers) {
    EXPECT_EQ(normalize_cell("  b7 "), "B7");
    EXPECT_EQ(normalize_cell("\u3000az200\u001f"), "AZ200");
    EXPECT_EQ(normalize_cell("a1"), "A1");
    struct Case {
        std::string address;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"A0", "A0"},
        {"A01", "A01"},
        {"", ""},
        {"1A", "1A"},
        {"A 1", "A 1"},
        {"$A$1", "$A$1"},
        {"BA1", "Cell BA1 is outside Kestrova's visible grid (AZ200)."},
        {"a201", "Cell A201 is outside Kestrova's visible grid (AZ200)."},
        {"ZZZZZZZZZZZZZZZZ99999999999999999999999",
         "Cell ZZZZZZZZZZZZZZZZ99999999999999999999999 is outside Kestrova's visible grid (AZ200)."},
    };
    for (const Case& c : cases) {
        try {
            normalize_cell(c.address);
            ADD_FAILURE() << c.address << " accepted";
        } catch (const kestrova::InvalidValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// iter_range orders its corners itself and walks row by row, left to right. B2 with A1 gives A1,
// B1, A2, B2, and B3 with A1 covers 2 columns × 3 rows = 6 cells.
TEST(CellAddress, RangesCoverTheRectangleRowByRow) {
    EXPECT_EQ(iter_range("B2", "A1"), (std::vector<std::string>{"A1", "B1", "A2", "B2"}));
    EXPECT_EQ(iter_range("B3", "A1").size(), 6u);
    EXPECT_EQ(iter_range("C5", "C5"), (std::vector<std::string>{"C5"}));
    EXPECT_EQ(iter_range("A1", "A1").size(), 1u);
}

}  // namespace
