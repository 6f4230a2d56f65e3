/*
 * Checks how the notes store loads, saves and recovers a collection file under a temporary data
 * root. Loading sorts each file into writable, read-only with notes, or read-only with no notes
 * plus an error, and leaves the file's bytes unchanged. Saving writes the object form only when
 * the collection is writable. Recovery accepts only Notes records whose payload passes the row
 * checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/profile.h"
#include "core/recovery_store.h"
#include "data_boundary/errors.h"
#include "data_boundary/json_codec.h"
#include "data_boundary/write_gate.h"
#include "notes/model/notes_store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kestrova::notes::NotesStore;

constexpr const char* ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The title is spliced in unescaped, so callers pass only titles without quotes or backslashes.
std::string row(const std::string& title) {
    return std::string(R"({"note_id": ")") + ID + R"(", "title": ")" + title + R"("})";
}

class NotesStoreTest : public kestrova::test::TempDirTest {
protected:
    // The override is set before any store is built, so every data-root path a test touches stays
    // inside the temporary folder.
    void SetUp() override {
        TempDirTest::SetUp();
        kestrova::set_data_root_override(dir_);
    }
    // Profile writes are reopened and the override cleared before the folder is removed, so no
    // test's write state or root carries into the next.
    void TearDown() override {
        kestrova::testing::reopen_profile_writes();
        kestrova::set_data_root_override({});
        TempDirTest::TearDown();
    }
    fs::path file() const { return dir_ / "notes.json"; }
};

struct LoadCase {
    const char* name;
    std::string content;  // empty: no file
    bool existed;
    bool read_only;
    std::size_t notes;
    std::string error;  // empty: none
};

// Each case starts with the file removed. A missing schema_version counts as 1 and a missing notes
// member as an empty list. Any other version that is not the integer 1 (true, 0, -1, "1", 1.0)
// gives read-only with no notes. Version 2 loads its notes read-only unless a row fails, and one
// bad row discards every row.
TEST_F(NotesStoreTest, LoadCases) {
    const std::string bad_version = "Invalid Notes schema version; original data is preserved.";
    const LoadCase cases[] = {
        {"missing", "", false, false, 0, ""},
        {"empty list", R"({"schema_version": 1, "notes": []})", true, false, 0, ""},
        {"no notes member", R"({"schema_version": 1})", true, false, 0, ""},
        {"bare array", "[" + row("A") + ", " + row("B") + "]", true, false, 2, ""},
        {"default version", R"({"notes": [)" + row("A") + "]}", true, false, 1, ""},
        {"version true", R"({"schema_version": true, "notes": [)" + row("A") + "]}", true, true, 0, bad_version},
        {"version 0", R"({"schema_version": 0, "notes": [)" + row("A") + "]}", true, true, 0, bad_version},
        {"version -1", R"({"schema_version": -1, "notes": []})", true, true, 0, bad_version},
        {"version text", R"({"schema_version": "1", "notes": []})", true, true, 0, bad_version},
        {"version 1.0", R"({"schema_version": 1.0, "notes": []})", true, true, 0, bad_version},
        {"newer", R"({"schema_version": 2, "notes": [)" + row("A") + "]}", true, true, 1,
         "Notes schema 2 is newer than this build; data is read-only."},
        {"newer with a bad row", R"({"schema_version": 2, "notes": [{"note_id": "x"}]})", true, true, 0,
         "Invalid note identifier."},
        {"not a list", R"({"notes": {"a": 1}})", true, true, 0, "Notes collection is not a list."},
        {"one bad row", R"({"notes": [)" + row("A") + R"(, {"note_id": "not-a-uuid"}]})", true, true, 0,
         "Invalid note identifier."},
        {"pinned 1", R"({"notes": [{"note_id": ")" + std::string(ID) + R"(", "pinned": 1}]})", true, true, 0,
         "Note pinned state must be true or false."},
        {"root a string", R"("notes")", true, true, 0, "*"},
        {"duplicate key", R"({"notes": [], "notes": []})", true, true, 0, "*"},
    };
    for (const LoadCase& c : cases) {
        fs::remove(file());
        if (!c.content.empty()) kestrova::test::put_file(file(), c.content);
        NotesStore store(file());
        const kestrova::notes::NotesLoad loaded = store.load();
        EXPECT_EQ(loaded.existed, c.existed) << c.name;
        EXPECT_EQ(loaded.read_only, c.read_only) << c.name;
        EXPECT_EQ(store.read_only(), c.read_only) << c.name;
        EXPECT_EQ(loaded.notes.size(), c.notes) << c.name;
        // "*" marks cases, such as a string root or a duplicate key, where an error only has to be
        // present, whatever its text.
        if (c.error == "*") {
            EXPECT_TRUE(loaded.error) << c.name;
        } else if (c.error.empty()) {
            EXPECT_FALSE(loaded.error) << c.name;
        } else {
            EXPECT_EQ(loaded.error.value_or(""), c.error) << c.name;
        }
        // Loading never rewrites the stored file, even when the file is rejected or read-only.
        if (!c.content.empty()) {
            EXPECT_EQ(slurp(file()), c.content) << c.name;
        }
    }
}

// Saving wraps the notes under schema_version 1 with two-space indentation, and the kept unknown
// member stays ahead of the known ones.
TEST_F(NotesStoreTest, ABareArrayIsSavedBackAsTheObjectFormWithUnknownMembersKept) {
    kestrova::test::put_file(file(), std::string(R"([{"kept": "yes", "note_id": ")") + ID + R"(", "title": "A"}])");
    NotesStore store(file());
    const kestrova::notes::NotesLoad loaded = store.load();
    ASSERT_EQ(loaded.notes.size(), 1u);
    const kestrova::CollectionSave saved = store.save(loaded.notes);
    EXPECT_TRUE(saved.written);
    EXPECT_EQ(saved.status, "Notes saved locally");
    EXPECT_EQ(slurp(file()), std::string("{\n  \"schema_version\": 1,\n  \"notes\": [\n    {\n      \"kept\": \"yes\",\n"
                                         "      \"note_id\": \"") +
                                 ID +
                                 "\",\n      \"title\": \"A\",\n      \"body\": \"\",\n      \"notebook\": \"General\",\n"
                                 "      \"tags\": \"\",\n      \"created_at\": \"\",\n      \"updated_at\": \"\",\n"
                                 "      \"pinned\": false\n    }\n  ]\n}");
    // The recovery record lives only while the save runs.
    EXPECT_TRUE(names_in(dir_ / "Recovery").empty());
}

// A version 2 file loads read-only, so saving reports not written with the read-only status and
// leaves the bytes as they were.
TEST_F(NotesStoreTest, ReadOnlyCollectionsAreNeverWritten) {
    const std::string newer = R"({"schema_version": 2, "notes": [)" + row("A") + "]}";
    kestrova::test::put_file(file(), newer);
    NotesStore store(file());
    const kestrova::notes::NotesLoad loaded = store.load();
    const kestrova::CollectionSave saved = store.save(loaded.notes);
    EXPECT_FALSE(saved.written);
    EXPECT_EQ(saved.status, "Notes are read-only because the stored data needs a newer build or repair");
    EXPECT_EQ(slurp(file()), newer);
}

// Recover returns an empty result for another module's record instead of throwing. For Notes
// records the checks differ from load: version true or 2 is incompatible rather than read-only,
// and a missing notes member is invalid rather than empty. A good payload yields its notes, and
// the store takes the record's recovery_id.
TEST_F(NotesStoreTest, RecoveryChecksEveryRowAndTakesOtherModulesForNothing) {
    NotesStore store(file());
    store.load();
    kestrova::RecoveryRecord record;
    record.recovery_id = "0f8fad5b-d9cb-469f-a165-70867728950f";
    record.module = "Tasks";
    EXPECT_FALSE(store.recover(record));
    record.module = "Notes";
    const std::pair<const char*, const char*> bad[] = {
        {R"({"schema_version": true, "notes": []})", "Recovered Notes schema is incompatible."},
        {R"({"schema_version": 2, "notes": []})", "Recovered Notes schema is incompatible."},
        {R"({"notes": {}})", "Recovered Notes collection is invalid."},
        {R"({"schema_version": 1})", "Recovered Notes collection is invalid."},
        {R"({"notes": [{"note_id": "x"}]})", "Invalid note identifier."},
    };
    for (const auto& [payload, message] : bad) {
        record.payload = kestrova::strict_json_loads(payload).as_object();
        try {
            store.recover(record);
            ADD_FAILURE() << payload;
        } catch (const kestrova::DataCorruptionError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
    record.payload = kestrova::strict_json_loads(R"({"notes": [)" + row("R") + "]}").as_object();
    const auto notes = store.recover(record);
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ((*notes)[0].title, "R");
    EXPECT_EQ(store.recovery_id(), record.recovery_id);
}

}  // namespace
