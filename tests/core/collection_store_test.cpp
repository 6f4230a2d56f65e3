// CollectionStore: the read-only cases of loading, the save sequence, recovery,
// the original kept before a recovered collection replaces it, and the size
// limit of a save.

#include "core/collection_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/recovery_store.h"
#include "core/uuid.h"
#include "data_boundary/boundary.h"
#include "data_boundary/errors.h"
#include "data_boundary/json_codec.h"
#include "profile_fixture.h"
#include "support/error_of.h"

namespace {

using namespace kestrova_test;
using kestrova::CollectionKind;
using kestrova::CollectionStore;
using kestrova::RecoveryRecord;
using kestrova::RecoveryStore;
namespace json = kestrova::json;

// Two identifier spellings: hyphenated lower case, and braced upper case without hyphens. The
// loads below keep either one as written.
constexpr const char* ID_A = "3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f";
constexpr const char* ID_B = "{0A1B2C3D4E5F40718293A4B5C6D7E8F9}";

// A row check in the organizer's manner: an object whose "id" is a UUID.
void check_row(const json::Value& row, const std::string& collection) {
    // Errors name the collection, as the read-only cases expect in messages such as Invalid
    // contacts identifier.
    if (!row.is_object()) throw kestrova::DataCorruptionError("Invalid " + collection + " row.");
    const json::Value* id = row.as_object().find("id");
    if (!id || !id->is_string() || !kestrova::is_uuid_text(id->as_string())) {
        throw kestrova::DataCorruptionError("Invalid " + collection + " identifier.");
    }
}

// A minimal valid row; the title defaults to t.
json::Value row(const std::string& id, const std::string& title = "t") {
    return json::Object{{"id", id}, {"title", title}};
}

// Maps a module name to its collection kind; any unknown name falls back to tasks.
CollectionKind kind_named(const std::string& module) {
    if (module == "Notes") return CollectionKind::notes();
    if (module == "Calendar") return CollectionKind::events();
    if (module == "Contacts") return CollectionKind::contacts();
    return CollectionKind::tasks();
}

// Each call gets a fresh recovery identifier and a fixed timestamp. The title Kestrova <module>
// matches what a failed save records.
RecoveryRecord record_for(const std::string& module, json::Object payload) {
    RecoveryRecord record;
    record.recovery_id = kestrova::new_uuid();
    record.module = module;
    record.title = "Kestrova " + module;
    record.saved_at = "2025-01-02T03:04:05";
    record.payload = std::move(payload);
    return record;
}

// quarantine and snapshots read the Quarantine and Recovery folders under the profile root, where
// original copies and recovery records appear.
class CollectionStoreTest : public ProfileTest {
protected:
    fs::path quarantine() const { return root_ / "Quarantine"; }
    std::vector<std::string> snapshots() const { return names_in(root_ / "Recovery"); }
};

// One read-only load: the stored bytes, the expected error, whether the load itself already copied
// the file to quarantine, and how many rows it still shows.
struct ReadOnlyCase {
    const char* module;
    const char* content;
    const char* error;  // the load error, or its beginning when it ends in "..."
    bool copied_on_load;
    std::size_t rows_shown;
};

// Prints the module and content so that a failing parameter is named in the test output.
void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.module << ": " << c.content; }

class ReadOnlyLoad : public CollectionStoreTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

// Every read-only case: the load reports it, a save is refused and the file
// keeps its bytes; after a recovery the first save keeps one copy of the
// original in quarantine (made by the load for a damaged file, else now)
// and later saves add none.
TEST_P(ReadOnlyLoad, RefusesSavesAndKeepsTheOriginalWhenARecoveryReplacesIt) {
    const ReadOnlyCase& c = GetParam();
    CollectionStore store(kind_named(c.module));
    write_file(store.kind().file, c.content);

    // check_row runs on each row, so one bad row also makes the load read-only.
    const kestrova::CollectionLoad loaded = store.load(check_row);
    ASSERT_TRUE(loaded.read_only);
    ASSERT_TRUE(loaded.error);
    const std::string expected = c.error;
    if (expected.ends_with("...")) {
        EXPECT_THAT(*loaded.error, ::testing::StartsWith(expected.substr(0, expected.size() - 3)));
    } else {
        EXPECT_EQ(*loaded.error, expected);
    }
    EXPECT_EQ(loaded.quarantine_copy.has_value(), c.copied_on_load);
    EXPECT_EQ(loaded.rows.size(), c.rows_shown);
    EXPECT_EQ(names_in(quarantine()).size(), c.copied_on_load ? 1u : 0u);

    // A read-only store refuses the save and leaves the file's bytes unchanged.
    const kestrova::CollectionSave refused = store.save(json::Array{row(ID_A)});
    EXPECT_FALSE(refused.written);
    // Notes words its refusal differently from the other modules.
    EXPECT_EQ(refused.status, std::string(c.module) == "Notes"
                                  ? "Notes are read-only because the stored data needs a newer build or repair"
                                  : std::string(c.module) + " data is read-only; the original store was preserved");
    EXPECT_EQ(read_file(store.kind().file), c.content);

    const std::string key = store.kind().key;
    // Recovery with a valid payload under the kind's key makes the store writable again.
    ASSERT_TRUE(store.recover(record_for(c.module, json::Object{{key, json::Array{row(ID_B)}}}), check_row));
    EXPECT_FALSE(store.read_only());
    // Two saves in a row. Only the first copies the original, so quarantine ends with exactly one
    // file holding the original bytes.
    ASSERT_TRUE(store.save(json::Array{row(ID_B)}).written);
    ASSERT_TRUE(store.save(json::Array{row(ID_B), row(ID_A)}).written);

    const std::vector<std::string> copies = names_in(quarantine());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_file(quarantine() / copies[0]), c.content);
    EXPECT_EQ(kestrova::load_json_file(store.kind().file).as_object().find(key)->as_array().size(), 2u);
}

// Files that do not parse as JSON (truncated, duplicate key, string root) are copied to quarantine
// at load. Files that parse but have a bad version, shape or row are not copied. Only Notes with a
// newer schema and valid rows still shows its one row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyLoad,
    ::testing::Values(
        ReadOnlyCase{"Tasks", "{\"tasks\": [", "Invalid JSON data: ...", true, 0},
        ReadOnlyCase{"Notes", "{\"notes\": [], \"notes\": []}", "Duplicate JSON key: 'notes'", true, 0},
        ReadOnlyCase{"Tasks", "\"text\"", "Unexpected JSON root type in tasks.json.", true, 0},
        ReadOnlyCase{"Tasks", "{\"schema_version\": 2, \"tasks\": []}", "Unsupported or invalid tasks schema version.",
                     false, 0},
        ReadOnlyCase{"Calendar", "{\"schema_version\": true}", "Unsupported or invalid events schema version.", false,
                     0},
        ReadOnlyCase{"Contacts", "{\"contacts\": {}}", "Stored contacts collection is invalid.", false, 0},
        ReadOnlyCase{"Contacts", "[{\"id\": \"abc\"}]", "Invalid contacts identifier.", false, 0},
        ReadOnlyCase{"Notes", "{\"schema_version\": 0, \"notes\": []}",
                     "Invalid Notes schema version; original data is preserved.", false, 0},
        ReadOnlyCase{"Notes", "{\"schema_version\": \"1\"}", "Invalid Notes schema version; original data is preserved.",
                     false, 0},
        // Notes shows a newer collection, read-only.
        ReadOnlyCase{"Notes", "{\"schema_version\": 2, \"notes\": [{\"id\": \"3f2b8c1e4d5a4b6c8e7f0a1b2c3d4e5f\"}]}",
                     "Notes schema 2 is newer than this build; data is read-only.", false, 1},
        ReadOnlyCase{"Notes", "{\"schema_version\": 2, \"notes\": [7]}", "Invalid notes row.", false, 0},
        ReadOnlyCase{"Notes", "{\"notes\": 7}", "Notes collection is not a list.", false, 0}));

TEST_F(CollectionStoreTest, SoundFilesLoadWritable) {
    // A missing file loads writable and empty, with existed false, and no Quarantine folder is
    // made.
    CollectionStore missing(CollectionKind::tasks());
    const kestrova::CollectionLoad none = missing.load(check_row);
    EXPECT_FALSE(none.read_only);
    EXPECT_FALSE(none.existed);
    EXPECT_FALSE(none.error);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_FALSE(fs::exists(quarantine()));

    CollectionStore bare(CollectionKind::contacts());
    // A bare array is accepted for contacts, and both identifier spellings pass check_row.
    write_file(bare.kind().file, std::string("[{\"id\": \"") + ID_A + "\"}, {\"id\": \"" + ID_B + "\"}]");
    const kestrova::CollectionLoad two = bare.load(check_row);
    EXPECT_FALSE(two.read_only);
    EXPECT_TRUE(two.existed);
    ASSERT_EQ(two.rows.size(), 2u);
    EXPECT_EQ(two.rows[1].as_object().find("id")->as_string(), ID_B);  // kept as stored
}

// Store extras first, then the version and the rows; the recovery record
// exists only during the save. Notes keeps no other top-level members.
TEST_F(CollectionStoreTest, SaveWritesTheFileObjectAndDeletesItsRecoveryRecord) {
    CollectionStore tasks(CollectionKind::tasks());
    // The unknown members owner and z keep their order ahead of schema_version and tasks, which
    // the save writes last. The tasks status is empty.
    write_file(tasks.kind().file, "{\"tasks\": [], \"owner\": \"me\", \"schema_version\": 1, \"z\": [1]}");
    ASSERT_FALSE(tasks.load(check_row).read_only);
    const kestrova::CollectionSave saved = tasks.save(json::Array{row(ID_A)});
    EXPECT_TRUE(saved.written);
    EXPECT_EQ(saved.status, "");
    EXPECT_EQ(read_file(tasks.kind().file),
              "{\n  \"owner\": \"me\",\n  \"z\": [\n    1\n  ],\n  \"schema_version\": 1,\n  \"tasks\": [\n    {\n"
              "      \"id\": \"3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f\",\n      \"title\": \"t\"\n    }\n  ]\n}");
    // The recovery record written during the save is deleted once the save succeeds.
    EXPECT_TRUE(snapshots().empty());

    CollectionStore notes(CollectionKind::notes());
    // Notes drops the other member and writes only schema_version and notes, reporting Notes saved
    // locally.
    write_file(notes.kind().file, "{\"other\": 1, \"notes\": []}");
    ASSERT_FALSE(notes.load(check_row).read_only);
    const kestrova::CollectionSave notes_saved = notes.save(json::Array{});
    EXPECT_TRUE(notes_saved.written);
    EXPECT_EQ(notes_saved.status, "Notes saved locally");
    EXPECT_EQ(read_file(notes.kind().file), "{\n  \"schema_version\": 1,\n  \"notes\": []\n}");
    EXPECT_TRUE(snapshots().empty());
}

TEST_F(CollectionStoreTest, AFailedWriteKeepsTheRecoveryRecordWithTheFilesContent) {
    CollectionStore store(CollectionKind::events());
    store.load(check_row);
    fs::create_directories(store.kind().file);  // a folder where the file goes: the rename fails
    const kestrova::CollectionSave failed = store.save(json::Array{row(ID_A)});
    EXPECT_FALSE(failed.written);
    EXPECT_THAT(failed.status, ::testing::StartsWith("Calendar data was not saved: "));
    // The failed save leaves one Calendar record with the store's own identifier, the target path
    // and the rows that were to be written.
    const std::vector<RecoveryRecord> records = RecoveryStore().list("Calendar");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].recovery_id, store.recovery_id());
    EXPECT_EQ(records[0].title, "Kestrova Calendar");
    EXPECT_EQ(records[0].original_path, store.kind().file.string());
    EXPECT_EQ(records[0].payload.find("events")->as_array().size(), 1u);
}

// When the original of a read-only collection cannot be copied to
// quarantine, the recovered collection is not written over it.
TEST_F(CollectionStoreTest, ARecoveryThatCannotKeepTheOriginalIsNotWritten) {
    CollectionStore store(CollectionKind::tasks());
    // Schema version 3 makes the load read-only without a copy, since the file parses. The copy is
    // due at the first save after recovery.
    const std::string original = "{\"schema_version\": 3, \"tasks\": []}";
    write_file(store.kind().file, original);
    ASSERT_TRUE(store.load(check_row).read_only);
    // A file at the Quarantine path makes that copy fail.
    write_file(quarantine(), "a file where the quarantine folder goes");
    const RecoveryRecord record = record_for("Tasks", json::Object{{"tasks", json::Array{row(ID_A)}}});
    ASSERT_TRUE(store.recover(record, check_row));

    // The save is refused before tasks.json is touched, and the recovered rows stay in their
    // record.
    const kestrova::CollectionSave refused = store.save(json::Array{row(ID_A)});
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(refused.status,
              "Tasks data was not saved: tasks.json was not replaced because a copy of the original could not be kept "
              "in the Quarantine folder.");
    EXPECT_EQ(read_file(store.kind().file), original);
    // The recovered data stays in its record, offered again at the next start.
    EXPECT_EQ(snapshots(), std::vector<std::string>{record.recovery_id + ".json"});

    // With the blocking file gone, the same store saves, deletes the record and keeps one copy of
    // the original.
    fs::remove(quarantine());
    EXPECT_TRUE(store.save(json::Array{row(ID_A)}).written);
    EXPECT_TRUE(snapshots().empty());
    ASSERT_EQ(names_in(quarantine()).size(), 1u);
    EXPECT_EQ(read_file(quarantine() / names_in(quarantine())[0]), original);
}

// A collection its own reader would refuse is never written: neither the
// file nor a recovery record.
TEST_F(CollectionStoreTest, ASaveOverTheReadLimitIsRefusedBeforeWriting) {
    CollectionStore store(CollectionKind::notes());
    write_file(store.kind().file, "{\"notes\": []}");
    ASSERT_FALSE(store.load(check_row).read_only);
    // A body of COLLECTION_LIMIT characters alone fills the 67108864-byte limit, so the serialized
    // file, with its keys and brackets, exceeds it.
    const std::string body(kestrova::COLLECTION_LIMIT, 'x');
    const kestrova::CollectionSave refused = store.save(json::Array{json::Object{{"id", ID_A}, {"body", body}}});
    EXPECT_FALSE(refused.written);
    EXPECT_TRUE(refused.too_large);
    EXPECT_EQ(refused.status,
              "Notes were not saved: The Notes collection is too large to save: its file would exceed the "
              "67108864-byte limit that Kestrova reads back.");
    EXPECT_EQ(read_file(store.kind().file), "{\"notes\": []}");
    // Nothing was written: the file keeps its bytes and no recovery record appears.
    EXPECT_TRUE(snapshots().empty());
}

TEST_F(CollectionStoreTest, RecoveryChecksThePayloadAndAdoptsTheRecordsIdentifier) {
    CollectionStore store(CollectionKind::events());
    write_file(store.kind().file, std::string("[{\"id\": \"") + ID_A + "\"}]");
    ASSERT_FALSE(store.load(check_row).read_only);
    // The store's own recovery identifier, which must survive the failed recoveries below.
    const std::string own_id = store.recovery_id();
    // Recovers a Calendar record with the given payload and yields the DataCorruptionError text.
    const auto failure = [&](json::Object payload) {
        return kestrova::test::error_of<kestrova::DataCorruptionError>(
            [&] { store.recover(record_for("Calendar", std::move(payload)), check_row); });
    };
    // The version must be the number 1, so a string or a boolean is incompatible. Events must be a
    // list. A failing row is reported with a recovered-row message rather than check_row's own.
    EXPECT_EQ(failure({{"schema_version", "1"}, {"events", json::Array{}}}),
              "Recovered Calendar schema is incompatible.");
    EXPECT_EQ(failure({{"schema_version", true}, {"events", json::Array{}}}),
              "Recovered Calendar schema is incompatible.");
    EXPECT_EQ(failure({{"events", json::Object{}}}), "Recovered Calendar collection is invalid.");
    EXPECT_EQ(failure({{"events", json::Array{row(ID_A), 7}}}), "Invalid recovered Calendar row.");
    EXPECT_EQ(store.recovery_id(), own_id);
    // A record of another module yields no rows instead of throwing.
    EXPECT_FALSE(store.recover(record_for("Tasks", {{"tasks", json::Array{}}}), check_row));

    const RecoveryRecord record =
        record_for("Calendar", {{"kept", "x"}, {"schema_version", 1}, {"events", json::Array{row(ID_B)}}});
    // The record's file is placed in the Recovery folder as an earlier run would leave it.
    write_file(root_ / "Recovery" / (record.recovery_id + ".json"), kestrova::json_dumps_pretty(record.to_dict()));
    const std::optional<json::Array> rows = store.recover(record, check_row);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, json::Array{row(ID_B)});
    // The store takes over the record's identifier, so the save below deletes that very file.
    EXPECT_EQ(store.recovery_id(), record.recovery_id);
    ASSERT_TRUE(store.save(*rows).written);
    EXPECT_TRUE(snapshots().empty());  // the recovered record itself is gone
    // The extra member kept survives, written ahead of schema_version.
    EXPECT_THAT(read_file(store.kind().file), ::testing::StartsWith("{\n  \"kept\": \"x\",\n  \"schema_version\": 1,"));
}

}  // namespace
