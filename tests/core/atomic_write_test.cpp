// Atomic writers: exact bytes, the JSON layout, and no trace of a failed write.

#include "core/atomic_write.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "profile_fixture.h"

namespace {

using namespace kestrova_test;
namespace json = kestrova::json;

using AtomicWriteTest = ProfileTest;

// Each text, with mixed line endings, empty, or multi-byte UTF-8, goes to a path whose folders a
// and b are created by the first write. Afterwards note.txt is the folder's only entry, so no
// temporary file is left behind.
TEST_F(AtomicWriteTest, TextIsWrittenByteForByteAndFoldersAreCreated) {
    const fs::path target = root_ / "a" / "b" / "note.txt";
    const std::string texts[] = {"line one\nline two\r\nend", "", "Grüße \xf0\x9f\x90\xa6\n\n"};
    for (const std::string& text : texts) {
        kestrova::atomic_write_text(target, text);
        EXPECT_EQ(read_file(target), text);
        EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"note.txt"});
    }
}

TEST_F(AtomicWriteTest, TargetNamesUpToTheSystemLimitCanBeWritten) {
    std::string accented;
    while (accented.size() + 2 <= 250) accented += "\xc3\xa9";  // é
    for (const std::string& name : {std::string(255, 'n'), accented + ".kdoc"}) {
        SCOPED_TRACE(name.size());
        kestrova::atomic_write_text(root_ / name, "long");
        EXPECT_EQ(read_file(root_ / name), "long");
        EXPECT_EQ(names_in(root_), std::vector<std::string>{name});
        // Removed so that the next name is the folder's only entry.
        fs::remove(root_ / name);
    }
}

TEST_F(AtomicWriteTest, ReplacingSwapsInANewFile) {
    const fs::path target = root_ / "doc.txt";
    kestrova::atomic_write_text(target, "old");
    // The inode shows whether the target afterwards is a different file.
    const std::uint64_t old_inode = kestrova::platform::link_status(target).inode;
    kestrova::atomic_write_text(target, "new and longer");
    EXPECT_EQ(read_file(target), "new and longer");
    // Replaced by rename, never rewritten in place.
    EXPECT_NE(kestrova::platform::link_status(target).inode, old_inode);
    EXPECT_EQ(names_in(root_), std::vector<std::string>{"doc.txt"});
}

// Members keep insertion order (zeta before alpha) and nesting indents by two spaces. Empty
// containers stay on one line, non-ASCII text is written as is, and the file has no final newline.
TEST_F(AtomicWriteTest, JsonLayout) {
    const json::Object payload{
        {"zeta", "Grüße"},
        {"alpha", json::Array{json::Value(1), json::Value("two"), json::Value(true), json::Value(nullptr)}},
        {"empty_list", json::Array{}},
        {"empty_object", json::Object{}},
        {"nested", json::Object{{"x", -2}, {"y", false}}},
    };
    kestrova::atomic_write_json(root_ / "layout.json", payload);
    EXPECT_EQ(read_file(root_ / "layout.json"),
              "{\n"
              "  \"zeta\": \"Grüße\",\n"
              "  \"alpha\": [\n"
              "    1,\n"
              "    \"two\",\n"
              "    true,\n"
              "    null\n"
              "  ],\n"
              "  \"empty_list\": [],\n"
              "  \"empty_object\": {},\n"
              "  \"nested\": {\n"
              "    \"x\": -2,\n"
              "    \"y\": false\n"
              "  }\n"
              "}");
}

// Runs the failing writer once over an existing target and once over a path that does not exist.
// Both runs must end with only existing.txt, still holding its earlier content.
TEST_F(AtomicWriteTest, AWriterThatFailsMidwayLeavesNoTraceAndTheOldContent) {
    const fs::path existing = root_ / "existing.txt";
    kestrova::atomic_write_text(existing, "previous content");
    const fs::path fresh = root_ / "fresh.txt";

    for (const fs::path& target : {existing, fresh}) {
        SCOPED_TRACE(target.filename().string());
        bool temp_seen = false;
        const auto half_then_fail = [&](kestrova::platform::File& file) {
            file.write_all("half of the new");
            // Looks for the temporary file while the writer is still running; after the throw it
            // must be gone.
            for (const std::string& name : names_in(root_)) temp_seen = temp_seen || name.ends_with(".tmp");
            throw std::runtime_error("disk full");
        };
        try {
            kestrova::atomic_write_with(target, half_then_fail);
            // Reached only if atomic_write_with returned normally.
            ADD_FAILURE() << "the writer's error was swallowed";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "disk full");
        }
        EXPECT_TRUE(temp_seen) << "the temporary file belongs beside the target";
        EXPECT_EQ(names_in(root_), std::vector<std::string>{"existing.txt"});
    }
    EXPECT_EQ(read_file(existing), "previous content");
}

// A symbolic link as the target's parent folder is refused with std::system_error, and nothing is
// created under the real folder.
TEST_F(AtomicWriteTest, RefusesToWriteThroughALinkedFolder) {
    fs::create_directories(root_ / "real" / "sub");
    fs::create_directory_symlink(root_ / "real", root_ / "link");
    try {
        kestrova::atomic_write_text(root_ / "link" / "file.txt", "x");
        ADD_FAILURE() << "wrote through a linked folder";
    } catch (const std::system_error& e) {
        EXPECT_STREQ(e.what(), "Refusing to write through a symbolic-link directory.");
    }
    EXPECT_EQ(names_in(root_ / "real"), std::vector<std::string>{"sub"});

    // Only the immediate folder is checked.
    kestrova::atomic_write_text(root_ / "link" / "sub" / "file.txt", "through");
    EXPECT_EQ(read_file(root_ / "real" / "sub" / "file.txt"), "through");
}

}  // namespace
