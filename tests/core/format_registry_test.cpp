// The format registry: every registered extension routes to its module, the
// extension rule handles odd names, and the registry listing is complete.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/format_registry.h"

namespace {

using namespace kestrova;
namespace rf = kestrova::read_formats;

struct SetCase {
    const ExtensionSet* set;
    const char* module;
    bool compat;
};

// Runs each extension of each set through four checks: the extension as registered, an
// ASCII-uppercased copy, a full path ending in that copy, and the compatibility flag. So an
// extension ".abc" is also tried as ".ABC", "/docs/My File.ABC" and "/docs/report.ABC".
TEST(FormatRegistry, EveryRegisteredExtensionRoutesToItsModuleInAnyCase) {
    const std::vector<SetCase> cases = {
        {&rf::WRITER_NATIVE, "Writer", false}, {&rf::WRITER_COMPAT, "Writer", true},
        {&rf::SHEETS_NATIVE, "Sheets", false}, {&rf::SHEETS_COMPAT, "Sheets", true},
        {&rf::SLIDES_NATIVE, "Slides", false}, {&rf::SLIDES_COMPAT, "Slides", true},
        {&rf::DRAW_NATIVE, "Draw", false},
    };
    for (const SetCase& c : cases) {
        for (const std::string& ext : *c.set) {
            std::string upper = ext;
            // Uppercases only the ASCII letters a to z, so the result does not depend on the
            // locale. Dots, digits and any other bytes pass through unchanged.
            std::transform(upper.begin(), upper.end(), upper.begin(), [](char ch) {
                return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
            });
            EXPECT_EQ(module_for_suffix(ext), c.module) << ext;
            EXPECT_EQ(module_for_suffix(upper), c.module) << upper;
            // The extension is appended directly after "My File", so the suffix rule must find it
            // after the last dot even when the folder and name contain spaces.
            EXPECT_EQ(module_for_path("/docs/My File" + upper), c.module) << upper;
            EXPECT_EQ(needs_compatibility("/docs/report" + upper), c.compat) << upper;
            // Every member of a part set must also be in the combined set. The next test relies on
            // this to turn a size check into a no-overlap check.
            EXPECT_TRUE(rf::ALL_SUPPORTED.contains(ext)) << ext;
        }
    }
}

TEST(FormatRegistry, SetsAreDisjointAndUnionsComplete) {
    const std::vector<const ExtensionSet*> parts = {&rf::WRITER_NATIVE, &rf::WRITER_COMPAT, &rf::SHEETS_NATIVE,
                                                    &rf::SHEETS_COMPAT, &rf::SLIDES_NATIVE, &rf::SLIDES_COMPAT,
                                                    &rf::DRAW_NATIVE};
    std::size_t total = 0;
    for (const ExtensionSet* part : parts) total += part->size();
    // Since the first test puts each part's members in ALL_SUPPORTED, equal sizes can only hold
    // when no extension is counted in two parts.
    EXPECT_EQ(rf::ALL_SUPPORTED.size(), total);  // no extension in two sets
    EXPECT_EQ(rf::ALL_WRITER.size(), rf::WRITER_NATIVE.size() + rf::WRITER_COMPAT.size());
    // Fixed counts pin the Sheets and Slides unions, so adding or dropping an extension in them
    // shows up here.
    EXPECT_EQ(rf::ALL_SHEETS.size(), 17u);
    EXPECT_EQ(rf::ALL_SLIDES.size(), 10u);
    // .tsv is read through conversion, not by the Sheets view itself.
    EXPECT_TRUE(rf::SHEETS_COMPAT.contains(".tsv"));
    EXPECT_FALSE(rf::SHEETS_NATIVE.contains(".tsv"));
}

// Traced from the table: the suffix is taken from the last dot of the final path component, and
// its case is kept (".XLSX"). Leading dots alone give no suffix (".kdoc", "..kdeck"), a trailing
// dot gives ".", and a dot in a folder name is ignored. An empty or unregistered suffix ends up in
// Writer.
TEST(FormatRegistry, ExtensionRuleForOddNames) {
    struct Case {
        const char* path;
        const char* suffix;
        const char* module;
    };
    const std::vector<Case> cases = {
        {"report.docx", ".docx", "Writer"},
        {"archive.tar.gz", ".gz", "Writer"},
        {"book.tar.XLSX", ".XLSX", "Sheets"},
        {".kdoc", "", "Writer"},
        {"/home/u/.ksheet", "", "Writer"},
        {"..kdeck", "", "Writer"},
        {"notes.", ".", "Writer"},
        {"deck.pptx.", ".", "Writer"},
        {".hidden.kdraw", ".kdraw", "Draw"},
        {"no_extension", "", "Writer"},
        {"folder.ksheet/plain", "", "Writer"},
        {"folder/budget.Numbers", ".Numbers", "Sheets"},
        {"talk.KEY", ".KEY", "Slides"},
        {"letter.pages", ".pages", "Writer"},
        {"data.unknownext", ".unknownext", "Writer"},
        {"", "", "Writer"},
        {"..", "", "Writer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_suffix(c.path), c.suffix) << c.path;
        EXPECT_EQ(module_for_path(c.path), c.module) << c.path;
    }
    EXPECT_EQ(module_for_suffix(""), "Writer");
    // ".doc" is a dot-leading name with no suffix, so it needs no conversion. "x.Doc" matches
    // regardless of case, and "x.doc." has suffix ".", which is not registered.
    EXPECT_FALSE(needs_compatibility(".doc"));
    EXPECT_TRUE(needs_compatibility("x.Doc"));
    EXPECT_FALSE(needs_compatibility("x.doc."));
}

// Expects exactly four modules. Each listing must be sorted and must also equal its set's own
// iteration order, so the sets themselves iterate in sorted order.
TEST(FormatRegistry, RegisteredExtensionsListsEachModuleSorted) {
    const auto listing = registered_extensions();
    ASSERT_EQ(listing.size(), 4u);
    const std::vector<std::pair<const char*, const ExtensionSet*>> expected = {
        {"Writer", &rf::ALL_WRITER}, {"Sheets", &rf::ALL_SHEETS}, {"Slides", &rf::ALL_SLIDES}, {"Draw", &rf::DRAW_NATIVE}};
    for (const auto& [module, set] : expected) {
        const std::vector<std::string>& list = listing.at(module);
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << module;
        EXPECT_EQ(std::vector<std::string>(set->begin(), set->end()), list) << module;
    }
    // Digits sort before letters by code point.
    EXPECT_EQ(listing.at("Sheets").front(), ".123");
}

}  // namespace
