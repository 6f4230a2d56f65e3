// RecentFiles: ordering, limits, tolerant loading and read-only lists.

#include "core/recent_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>

#include "data_boundary/json_codec.h"
#include "profile_fixture.h"

namespace {

using namespace kestrova_test;
using kestrova::RecentFiles;
namespace json = kestrova::json;
namespace platform = kestrova::platform;

// Stored paths in list order, top entry first.
std::vector<std::string> paths_of(const RecentFiles& list) {
    std::vector<std::string> paths;
    for (const kestrova::RecentEntry& e : list.entries()) paths.push_back(e.path);
    return paths;
}

// Reads the saved file strictly and collects each element's "path" member. It expects an array of
// objects that all have a path.
std::vector<std::string> stored_paths(const fs::path& file) {
    std::vector<std::string> paths;
    const json::Value value = kestrova::strict_json_loads(read_file(file));
    for (const json::Value& item : value.as_array()) paths.push_back(item.as_object().find("path")->as_string());
    return paths;
}

class RecentFilesTest : public ProfileTest {
protected:
    void SetUp() override {
        ProfileTest::SetUp();
        // Resolved, so that expected paths match what add() stores.
        docs_ = fs::canonical(root_) / "docs";
        fs::create_directories(docs_);
    }
    // The file's contents are its own name, so the file exists on disk for add() and
    // remove_missing().
    fs::path doc(const std::string& name) {
        write_file(docs_ / name, name);
        return docs_ / name;
    }
    fs::path docs_;
};

// The most recent add goes on top. An entry records the module, the file name as its display name,
// and a local timestamp.
TEST_F(RecentFilesTest, AddPutsTheFileOnTopWithItsDetailsAndSaves) {
    RecentFiles list;
    EXPECT_EQ(list.path(), root_ / "recent_files.json");
    EXPECT_TRUE(list.entries().empty());
    EXPECT_FALSE(list.read_only());

    list.add(doc("report.kdoc"), "Writer");
    list.add(doc("budget.ksheet"), "Sheets");

    ASSERT_EQ(list.entries().size(), 2u);
    const kestrova::RecentEntry& top = list.entries()[0];
    EXPECT_EQ(top.path, (docs_ / "budget.ksheet").string());
    EXPECT_EQ(top.module, "Sheets");
    EXPECT_EQ(top.display_name, "budget.ksheet");
    EXPECT_TRUE(std::regex_match(top.opened_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << top.opened_at;

    // A fresh instance reads the same file, which shows that add() saved it.
    RecentFiles reloaded;
    EXPECT_EQ(paths_of(reloaded), paths_of(list));
    EXPECT_EQ(reloaded.entries()[1].module, "Writer");
    const json::Value stored = kestrova::strict_json_loads(read_file(list.path()));
    std::vector<std::string> keys;
    for (const json::Member& m : stored.as_array()[0].as_object()) keys.push_back(m.key);
    // Members are written in a fixed order, not in alphabetical order.
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "module", "opened_at", "display_name"}));
}

// Paths are compared after resolution. The same file reached through ".." or through a symlink
// moves the existing entry to the top, and that entry keeps the resolved path of a.
TEST_F(RecentFilesTest, AddingAKnownPathMovesItInsteadOfDuplicating) {
    const fs::path a = doc("a.kdoc");
    const fs::path b = doc("b.kdoc");
    fs::create_directories(docs_ / "sub");
    fs::create_symlink(a, docs_ / "link-to-a.kdoc");

    RecentFiles list;
    list.add(a);
    list.add(b);
    // The same file reached through "..", and through a link, is still one entry.
    list.add(docs_ / "sub" / ".." / "a.kdoc");
    // Re-adding a through ".." put it back on top: a, then b. Adding b and then the link leaves
    // the same order.
    EXPECT_EQ(paths_of(list), (std::vector<std::string>{a.string(), b.string()}));
    list.add(b);
    list.add(docs_ / "link-to-a.kdoc");
    EXPECT_EQ(paths_of(list), (std::vector<std::string>{a.string(), b.string()}));
    EXPECT_EQ(stored_paths(list.path()), paths_of(list));
}

TEST_F(RecentFilesTest, TheThirtyFirstAddDropsTheOldest) {
    RecentFiles list;
    // 31 adds, f00 to f30, go past the default limit of 30. The oldest, f00, drops off, leaving
    // f30 on top and f01 at the bottom.
    for (int i = 0; i < 31; ++i) list.add(docs_ / fmt::format("f{:02}.kdoc", i));  // need not exist
    ASSERT_EQ(list.entries().size(), 30u);
    EXPECT_EQ(list.entries().front().path, (docs_ / "f30.kdoc").string());
    EXPECT_EQ(list.entries().back().path, (docs_ / "f01.kdoc").string());
    EXPECT_EQ(stored_paths(list.path()), paths_of(list));
}

TEST_F(RecentFilesTest, LimitIsClampedAndCutsLoadedLists) {
    // The limit is clamped to the range 1 to 500: 0 and -5 become 1, and 1000 becomes 500.
    const std::pair<int, int> clamps[] = {{0, 1}, {-5, 1}, {1, 1}, {30, 30}, {500, 500}, {1000, 500}};
    for (const auto& [given, expected] : clamps) {
        EXPECT_EQ(RecentFiles(root_ / "none.json", given).limit(), expected) << given;
    }

    std::string text = "[";
    // Builds a 40-element array "/p0" to "/p39". The first element gets no leading ", ".
    for (int i = 0; i < 40; ++i) text += fmt::format(R"({}{{"path": "/p{}"}})", i ? ", " : "", i);
    text += "]";
    write_file(root_ / "recent_files.json", text);
    RecentFiles limited(root_ / "recent_files.json", 5);
    // A limit of 5 keeps the first five entries in file order, which are the top of the list.
    EXPECT_EQ(paths_of(limited), (std::vector<std::string>{"/p0", "/p1", "/p2", "/p3", "/p4"}));
    // The default limit of 30 cuts the same file to 30 entries.
    EXPECT_EQ(RecentFiles().entries().size(), 30u);

    // Saving writes at most `limit` entries.
    ASSERT_TRUE(limited.save());
    EXPECT_EQ(stored_paths(limited.path()).size(), 5u);
}

// Elements that are not objects, or whose path is missing, empty or null, are dropped without
// making the list read-only. Missing fields default to module "Writer" and to empty text.
TEST_F(RecentFilesTest, LoadDropsEntriesThatAreNotObjectsOrHaveNoPath) {
    write_file(root_ / "recent_files.json", R"([
        1, "text", null, [], {"module": "Sheets"}, {"path": ""}, {"path": null},
        {"path": "/a", "module": "Sheets", "opened_at": "2025-01-02T03:04:05", "display_name": "a"},
        {"path": "/b"}
    ])");
    RecentFiles list;
    EXPECT_FALSE(list.read_only());
    ASSERT_EQ(paths_of(list), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(list.entries()[0].module, "Sheets");
    EXPECT_EQ(list.entries()[0].opened_at, "2025-01-02T03:04:05");
    EXPECT_EQ(list.entries()[0].display_name, "a");
    EXPECT_EQ(list.entries()[1].module, "Writer");
    EXPECT_EQ(list.entries()[1].opened_at, "");
    EXPECT_EQ(list.entries()[1].display_name, "");
}

// Unknown members survive a rewrite and come before the known ones, in their stored order. A
// stored module such as "Notes" is also kept as it is.
TEST_F(RecentFilesTest, UnknownEntryMembersAreKeptFirst) {
    write_file(root_ / "recent_files.json",
               R"([{"pinned": true, "path": "/a", "module": "Notes", "tags": ["x"], "opened_at": "t", "display_name": "a"}])");
    RecentFiles list;
    // Adding rewrites the file, and the old entry becomes the second element.
    list.add(doc("new.kdoc"));

    const json::Value stored = kestrova::strict_json_loads(read_file(list.path()));
    ASSERT_EQ(stored.as_array().size(), 2u);
    const json::Object& kept = stored.as_array()[1].as_object();
    std::vector<std::string> keys;
    for (const json::Member& m : kept) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"pinned", "tags", "path", "module", "opened_at", "display_name"}));
    EXPECT_EQ(*kept.find("pinned"), json::Value(true));
    EXPECT_EQ(*kept.find("tags"), json::Value(json::Array{json::Value("x")}));
    EXPECT_EQ(*kept.find("module"), json::Value("Notes"));
}

// A duplicate key makes the file unreadable. The list then starts empty and read-only and reports
// the message, and while read-only, add, save and clear change only memory.
TEST_F(RecentFilesTest, ReadOnlyListChangesOnlyInMemory) {
    const std::string damaged = R"([{"path": "/a"}, {"path": "/a", "path": "/b"}])";
    write_file(root_ / "recent_files.json", damaged);

    RecentFiles list;
    EXPECT_TRUE(list.read_only());
    EXPECT_EQ(list.load_error(), std::optional<std::string>("Duplicate JSON key: 'path'"));
    EXPECT_TRUE(list.entries().empty());

    list.add(doc("a.kdoc"));
    EXPECT_EQ(list.entries().size(), 1u);
    // save() returns false instead of writing, and the next clear() does not write either, as the
    // unchanged bytes show.
    EXPECT_FALSE(list.save());
    list.clear();
    EXPECT_EQ(read_file(list.path()), damaged);

    list.add(doc("b.kdoc"));
    // load() rereads the still-damaged file: it returns nothing, discards the in-memory entry and
    // stays read-only. Only one quarantined copy exists after both loads.
    EXPECT_TRUE(list.load().empty());
    EXPECT_TRUE(list.entries().empty());
    EXPECT_TRUE(list.read_only());
    EXPECT_EQ(read_file(list.path()), damaged);
    EXPECT_EQ(names_in(root_ / "Quarantine").size(), 1u);
}

// A top-level object instead of an array also makes the list read-only. Once the file is repaired,
// load() clears both the read-only state and the error.
TEST_F(RecentFilesTest, LoadPicksUpAFileRepairedBehindTheList) {
    write_file(root_ / "recent_files.json", "{}");  // wrong root type
    RecentFiles list;
    EXPECT_TRUE(list.read_only());
    EXPECT_EQ(list.load_error(), std::optional<std::string>("Unexpected JSON root type in recent_files.json."));

    write_file(root_ / "recent_files.json", R"([{"path": "/x"}])");
    EXPECT_EQ(list.load().size(), 1u);
    EXPECT_FALSE(list.read_only());
    EXPECT_EQ(list.load_error(), std::nullopt);
}

// remove_missing returns how many entries it dropped, here b and c, and saves the shortened list.
TEST_F(RecentFilesTest, RemoveMissingDropsGoneFilesAndSavesOnlyWhenNeeded) {
    const fs::path a = doc("a.kdoc");
    const fs::path b = doc("b.kdoc");
    const fs::path c = doc("c.kdoc");
    RecentFiles list;
    list.add(a);
    list.add(b);
    list.add(c);
    fs::remove(b);
    fs::remove(c);

    EXPECT_EQ(list.remove_missing(), 2);
    EXPECT_EQ(paths_of(list), std::vector<std::string>{a.string()});
    EXPECT_EQ(stored_paths(list.path()), std::vector<std::string>{a.string()});

    // Nothing dropped: the file is not rewritten (a rewrite is a new inode).
    const std::uint64_t inode = platform::link_status(list.path()).inode;
    EXPECT_EQ(list.remove_missing(), 0);
    EXPECT_EQ(platform::link_status(list.path()).inode, inode);
}

// clear() writes exactly "[]", and a new instance then loads an empty list.
TEST_F(RecentFilesTest, ClearEmptiesTheStoredList) {
    RecentFiles list;
    list.add(doc("a.kdoc"));
    list.clear();
    EXPECT_TRUE(list.entries().empty());
    EXPECT_EQ(read_file(list.path()), "[]");
    EXPECT_TRUE(RecentFiles().entries().empty());
}

}  // namespace
