// The organizer's collections: the row checks of the three record types,
// the written order of fields and extras, recovery payloads, and the
// original kept before a recovered collection replaces a read-only one.

#include "organizer/model/collection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "core/profile.h"
#include "core/recovery_store.h"
#include "core/uuid.h"
#include "data_boundary/errors.h"
#include "data_boundary/json_codec.h"
#include "data_boundary/write_gate.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace json = kestrova::json;
using namespace kestrova::organizer;
using kestrova::RecoveryRecord;

constexpr const char* ID_A = "3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f";
// ID_A is the hyphenated form. ID_B is braced and unhyphenated, and the loading row cases expect
// it back exactly as stored, not rewritten.
constexpr const char* ID_B = "{0A1B2C3D4E5F40718293A4B5C6D7E8F9}";

// Creates the parent folders before writing, so a module file can be placed under a data root that
// starts empty.
void put_file_at(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    kestrova::test::put_file(path, bytes);
}

class OrganizerCollectionTest : public kestrova::test::TempDirTest {
protected:
    // Points the data root at the test's temporary directory, so the module files and the Recovery
    // and Quarantine paths used below all resolve inside it.
    void SetUp() override {
        TempDirTest::SetUp();
        kestrova::set_data_root_override(dir_);
    }
    // Reopens profile writes and clears the override before the base class removes the directory,
    // so no state carries into the next test.
    void TearDown() override {
        kestrova::testing::reopen_profile_writes();
        kestrova::set_data_root_override({});
        TempDirTest::TearDown();
    }
    fs::path quarantine() const { return dir_ / "Quarantine"; }
    // Lists file names in Recovery. A good save must leave it empty, and a failed write must leave
    // one "<recovery_id>.json".
    std::vector<std::string> snapshots() const { return names_in(dir_ / "Recovery"); }
};

// What the tests look at, the same for the three record types.
struct Outcome {
    std::size_t items = 0;
    bool read_only = false;
    // Stays empty when the load raised no error; the row cases read it through value_or.
    std::optional<std::string> error;
    bool saved = false;
    std::string save_status;
    // Left empty when nothing loaded.
    std::string first_id;
};

// Loads, notes what the load produced, then saves at once without edits, so saved and save_status
// tell whether an unchanged collection may be written back.
template <typename Record>
Outcome load_and_save() {
    OrganizerCollection<Record> collection;
    collection.load();
    Outcome outcome;
    outcome.items = collection.items().size();
    outcome.read_only = collection.read_only();
    outcome.error = collection.error();
    // RecordTable<Record>::ID is a pointer to the record's identifier member, applied with .* so
    // one template reads task_id, event_id or contact_id.
    if (!collection.items().empty()) outcome.first_id = collection.items().front().*RecordTable<Record>::ID;
    outcome.saved = collection.save();
    outcome.save_status = collection.save_status();
    return outcome;
}

// Any name other than Tasks or Calendar falls through to contacts, so a misspelt module silently
// tests the contact collection.
Outcome load_and_save(const std::string& module) {
    if (module == "Tasks") return load_and_save<Task>();
    if (module == "Calendar") return load_and_save<CalendarEvent>();
    return load_and_save<Contact>();
}

fs::path file_of(const std::string& module) {
    if (module == "Tasks") return default_file<Task>();
    if (module == "Calendar") return default_file<CalendarEvent>();
    return default_file<Contact>();
}

struct RowCase {
    const char* module;
    const char* content;
    const char* error;  // empty: the file loads writable with one item
};

// Lets gtest print a failing parameter as its module and content instead of raw bytes.
void PrintTo(const RowCase& c, std::ostream* out) { *out << c.module << ": " << c.content; }

class RowChecks : public OrganizerCollectionTest, public ::testing::WithParamInterface<RowCase> {};

// One bad row, or a bad schema or collection value, refuses the whole file:
// nothing shown, read-only, and the file keeps its bytes through a save.
TEST_P(RowChecks, RefuseTheWholeFileOrLoadIt) {
    const RowCase& c = GetParam();
    const fs::path file = file_of(c.module);
    put_file_at(file, c.content);

    const Outcome outcome = load_and_save(c.module);
    // An empty error means the row must load: writable, one item, the braced identifier unchanged,
    // and the save accepted.
    if (std::string(c.error).empty()) {
        EXPECT_FALSE(outcome.read_only);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.items, 1u);
        EXPECT_EQ(outcome.first_id, ID_B);  // kept as stored
        EXPECT_TRUE(outcome.saved);
        return;
    }
    // A refused file shows nothing and keeps its exact error text. Its save is refused with the
    // read-only status, its bytes stay as written, and no quarantine copy exists because nothing
    // replaced it.
    EXPECT_TRUE(outcome.read_only);
    EXPECT_EQ(outcome.items, 0u);
    EXPECT_EQ(outcome.error.value_or("(none)"), c.error);
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.save_status, std::string(c.module) + " data is read-only; the original store was preserved");
    EXPECT_EQ(slurp(file), c.content);
    EXPECT_FALSE(fs::exists(quarantine()));
}

// Both a bare array and an object holding the collection are read. A non-object row, a numeric
// priority, a null notes, a non-integer schema_version such as true or 1.0, version 2, and an
// object in place of the collection each refuse the file. The urn:uuid form passes as an
// identifier, so that case fails only on its numeric time.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowChecks,
    ::testing::Values(
        RowCase{"Tasks", "{\"tasks\": [7]}", "Invalid tasks row."},
        RowCase{"Tasks",
                "{\"tasks\": [{\"task_id\": \"3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f\", \"title\": \"a\", \"priority\": 2}]}",
                "Invalid tasks field: priority."},
        // The text check comes before the missing title.
        RowCase{"Tasks", "[{\"task_id\": \"3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f\", \"notes\": null}]",
                "Invalid tasks field: notes."},
        RowCase{"Tasks", "[{\"task_id\": \"3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f\"}]", "Missing tasks field: title."},
        RowCase{"Tasks", "{\"schema_version\": 2, \"tasks\": []}", "Unsupported or invalid tasks schema version."},
        RowCase{"Tasks", "[{\"task_id\": \"{0A1B2C3D4E5F40718293A4B5C6D7E8F9}\", \"title\": \"a\"}]", ""},
        RowCase{"Calendar", "{\"events\": [{\"event_id\": \"3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f\", \"title\": \"a\"}]}",
                "Missing events field: date."},
        RowCase{"Calendar", "{\"events\": [[]]}", "Invalid events row."},
        RowCase{"Calendar", "{\"schema_version\": true, \"events\": []}", "Unsupported or invalid events schema version."},
        RowCase{"Calendar", "{\"schema_version\": 1.0}", "Unsupported or invalid events schema version."},
        RowCase{"Calendar",
                "{\"events\": [{\"event_id\": \"urn:uuid:0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9\", \"date\": \"2026-03-06\", "
                "\"title\": \"a\", \"time\": 9}]}",
                "Invalid events field: time."},
        RowCase{"Contacts", "[{\"contact_id\": \"abc\", \"name\": \"a\"}]", "Invalid contacts identifier."},
        RowCase{"Contacts", "{\"contacts\": {}}", "Stored contacts collection is invalid."},
        RowCase{"Contacts", "{\"contacts\": [{\"contact_id\": \"{0A1B2C3D4E5F40718293A4B5C6D7E8F9}\", \"name\": \"n\"}]}",
                ""}));

// The written file: store extras in their stored order, "schema_version",
// the collection; within an item its fields in order, defaults filled in,
// then its extras in their stored order.
TEST_F(OrganizerCollectionTest, WritesExtrasAroundTheKnownKeysInOrder) {
    struct Case {
        std::string module;
        std::string stored;
        // The item's fields in the order the save must write them.
        json::Object item;  // as written
    };
    // Known fields are stored scrambled and extras come as zeta, then alpha. The written item puts
    // the record's fields in fixed order, fills absent ones with defaults (due "", priority
    // "Normal", status "Open"), then appends zeta and alpha in stored order.
    const Case cases[] = {
        {"Tasks",
         std::string("{\"tasks\": [{\"zeta\": 1, \"notes\": \"n\", \"task_id\": \"") + ID_A +
             "\", \"alpha\": [true], \"title\": \"T\"}], \"owner\": \"me\", \"schema_version\": 1, \"b\": {}}",
         json::Object{{"task_id", ID_A}, {"title", "T"}, {"due", ""}, {"priority", "Normal"}, {"status", "Open"},
                      {"project", ""}, {"notes", "n"}, {"zeta", 1}, {"alpha", json::Array{true}}}},
        {"Calendar",
         std::string("{\"owner\": \"me\", \"b\": {}, \"events\": [{\"time\": \"9:00\", \"date\": \"2026-03-06\", "
                     "\"title\": \"Ütz\", \"event_id\": \"") +
             ID_A + "\", \"zeta\": 1, \"alpha\": [true]}]}",
         json::Object{{"event_id", ID_A}, {"date", "2026-03-06"}, {"title", "Ütz"}, {"time", "9:00"}, {"notes", ""},
                      {"zeta", 1}, {"alpha", json::Array{true}}}},
        {"Contacts",
         std::string("{\"owner\": \"me\", \"contacts\": [{\"zeta\": 1, \"contact_id\": \"") + ID_A +
             "\", \"name\": \"N\", \"alpha\": [true], \"email\": \"e@x\"}], \"b\": {}}",
         json::Object{{"contact_id", ID_A}, {"name", "N"}, {"company", ""}, {"email", "e@x"}, {"phone", ""},
                      {"address", ""}, {"notes", ""}, {"zeta", 1}, {"alpha", json::Array{true}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const fs::path file = file_of(c.module);
        put_file_at(file, c.stored);
        const Outcome outcome = load_and_save(c.module);
        ASSERT_TRUE(outcome.saved) << outcome.save_status;
        const std::string key = c.module == "Tasks" ? "tasks" : c.module == "Calendar" ? "events" : "contacts";
        // Owner and b lead in their stored order, even when stored after the collection or after
        // schema_version. Then comes schema_version 1, added where the store had none (the
        // calendar case), then the collection.
        const json::Object expected{
            {"owner", "me"}, {"b", json::Object{}}, {"schema_version", 1}, {key, json::Array{c.item}}};
        // Compares the whole file with the pretty dump, so both key order and formatting must
        // match.
        EXPECT_EQ(slurp(file), kestrova::json_dumps_pretty(expected));
        EXPECT_TRUE(snapshots().empty());
    }
}

// A bare array has no store extras, yet its save still writes the object form with schema_version
// first.
TEST_F(OrganizerCollectionTest, BareArraysLoadAndAMissingFileIsEmptyAndWritable) {
    const fs::path contacts = default_file<Contact>();
    put_file_at(contacts, std::string("[{\"contact_id\": \"") + ID_A + "\", \"name\": \"A\"}]");
    ContactCollection bare;
    bare.load();
    ASSERT_EQ(bare.items().size(), 1u);
    EXPECT_TRUE(bare.store_extras().empty());
    ASSERT_TRUE(bare.save());
    const json::Value written = kestrova::strict_json_loads(slurp(contacts));
    EXPECT_EQ(written.as_object().members().front().key, "schema_version");
    EXPECT_EQ(written.as_object().find("contacts")->as_array().size(), 1u);

    // A missing file loads empty and writable, and loading alone creates no file.
    TaskCollection missing;
    missing.load();
    EXPECT_TRUE(missing.items().empty());  // no sample items
    EXPECT_FALSE(missing.read_only());
    EXPECT_FALSE(missing.error());
    EXPECT_FALSE(fs::exists(default_file<Task>()));
}

// Each record gets a fresh recovery_id, so records saved in one test never share a snapshot name.
RecoveryRecord record_for(const std::string& module, json::Object payload) {
    RecoveryRecord record;
    record.recovery_id = kestrova::new_uuid();
    record.module = module;
    record.title = "Kestrova " + module;
    record.saved_at = "2026-03-06T10:00:00";
    record.payload = std::move(payload);
    return record;
}

// The collection loads from a missing file, so it starts empty. On DataCorruptionError it must
// still be empty, and the message is returned. Otherwise the result is "" and *recovered holds
// what recover returned.
template <typename Record>
std::string recover_error(const RecoveryRecord& record, bool* recovered) {
    OrganizerCollection<Record> collection;
    collection.load();
    try {
        *recovered = collection.recover(record);
    } catch (const kestrova::DataCorruptionError& e) {
        EXPECT_TRUE(collection.items().empty());
        return e.what();
    }
    return "";
}

std::string recover_error(const std::string& module, const RecoveryRecord& record, bool* recovered) {
    if (module == "Tasks") return recover_error<Task>(record, recovered);
    if (module == "Calendar") return recover_error<CalendarEvent>(record, recovered);
    return recover_error<Contact>(record, recovered);
}

// Error texts here use the capitalised module name, unlike the load errors. The string "1" and
// true are both refused as schema versions. A valid task followed by 3 still refuses the whole
// payload. A Tasks record offered to the contacts collection raises nothing and returns false.
// Only a matching, valid payload returns true.
TEST_F(OrganizerCollectionTest, RecoveryPayloadsAreCheckedBeforeAnythingChanges) {
    const json::Object task{{"task_id", ID_A}, {"title", "t"}};
    struct Case {
        const char* module;     // the collection asked to recover
        const char* record_of;  // the record's module
        json::Object payload;
        const char* error;  // empty: no error
        bool recovered;
    };
    const Case cases[] = {
        {"Tasks", "Tasks", json::Object{{"schema_version", "1"}, {"tasks", json::Array{}}},
         "Recovered Tasks schema is incompatible.", false},
        {"Tasks", "Tasks", json::Object{{"schema_version", true}, {"tasks", json::Array{}}},
         "Recovered Tasks schema is incompatible.", false},
        {"Calendar", "Calendar", json::Object{{"events", json::Object{}}}, "Recovered Calendar collection is invalid.",
         false},
        {"Tasks", "Tasks", json::Object{{"tasks", json::Array{task, 3}}}, "Invalid recovered Tasks row.", false},
        {"Contacts", "Contacts",
         json::Object{{"contacts", json::Array{json::Object{{"contact_id", "x"}, {"name", "n"}}}}},
         "Invalid recovered Contacts identifier.", false},
        {"Calendar", "Calendar",
         json::Object{{"events", json::Array{json::Object{{"event_id", ID_A}, {"date", 5}, {"title", "t"}}}}},
         "Invalid recovered Calendar field: date.", false},
        {"Contacts", "Tasks", json::Object{{"tasks", json::Array{task}}}, "", false},
        {"Tasks", "Tasks", json::Object{{"schema_version", 1}, {"tasks", json::Array{task}}}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.error);
        // Reset for each case, because a throwing recover never assigns it and must read as false.
        bool recovered = false;
        EXPECT_EQ(recover_error(c.module, record_for(c.record_of, c.payload), &recovered), c.error);
        EXPECT_EQ(recovered, c.recovered);
    }
}

// A read-only collection replaced by a recovery: the original's bytes go to
// quarantine before the first write, the record is adopted and deleted, and
// the recovered store extras lead the written file.
TEST_F(OrganizerCollectionTest, ARecoveryOverAReadOnlyFileKeepsTheOriginalFirst) {
    // Version 2 with a string row makes the file read-only, and loading it quarantines nothing
    // yet.
    const std::string original = "{\"schema_version\": 2, \"tasks\": [\"future\"]}";
    put_file_at(default_file<Task>(), original);
    TaskCollection tasks;
    tasks.load();
    ASSERT_TRUE(tasks.read_only());
    EXPECT_FALSE(fs::exists(quarantine()));

    const RecoveryRecord record = record_for(
        "Tasks", json::Object{{"kept", "x"}, {"tasks", json::Array{json::Object{{"task_id", ID_B}, {"title", "r"}}}}});
    // The record sits in the store first so that adopting it has a snapshot to delete.
    kestrova::RecoveryStore().save(record);
    ASSERT_TRUE(tasks.recover(record));
    EXPECT_FALSE(tasks.read_only());
    EXPECT_EQ(tasks.recovery_id(), record.recovery_id);
    EXPECT_EQ(slurp(default_file<Task>()), original);  // recovery alone writes nothing

    // The first save of the recovered collection copies the original's bytes into Quarantine once,
    // removes the snapshot, and writes the file led by the payload's "kept" extra.
    ASSERT_TRUE(tasks.save()) << tasks.save_status();
    const std::vector<std::string> copies = names_in(quarantine());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(slurp(quarantine() / copies[0]), original);
    EXPECT_TRUE(snapshots().empty());
    const json::Value written = kestrova::strict_json_loads(slurp(default_file<Task>()));
    EXPECT_EQ(written.as_object().members().front().key, "kept");
    EXPECT_EQ(written.as_object().find("tasks")->as_array()[0].as_object().find("task_id")->as_string(), ID_B);
}

// Notes of COLLECTION_LIMIT bytes alone already push the serialized file past the limit. The save
// is refused before writing, so "[]" stays and no snapshot is made.
TEST_F(OrganizerCollectionTest, SavesAreHeldToTheSizeTheReaderAccepts) {
    put_file_at(default_file<Contact>(), "[]");
    ContactCollection contacts;
    contacts.load();
    Contact big;
    big.contact_id = ID_A;
    big.name = "Big";
    big.notes.assign(kestrova::COLLECTION_LIMIT, 'x');
    contacts.items().push_back(std::move(big));
    EXPECT_FALSE(contacts.save());
    EXPECT_THAT(contacts.save_status(), ::testing::StartsWith("Contacts data was not saved: "));
    EXPECT_THAT(contacts.save_status(), ::testing::HasSubstr("67108864-byte limit"));
    EXPECT_EQ(slurp(default_file<Contact>()), "[]");
    EXPECT_TRUE(snapshots().empty());
}

// A folder where the file should go makes the write fail. The status then ends with the error
// kind's one-word name, and the pending edits stay as a snapshot named after the collection's
// recovery_id.
TEST_F(OrganizerCollectionTest, AFailedWriteNamesTheErrorKindAndKeepsTheRecord) {
    EventCollection events;
    events.load();
    events.items().push_back(CalendarEvent{ID_A, "2026-03-06", "t", "", "", {}});
    fs::create_directories(default_file<CalendarEvent>());  // a folder where the file goes
    EXPECT_FALSE(events.save());
    EXPECT_THAT(events.save_status(), ::testing::StartsWith("Calendar data was not saved: "));
    const std::string kind = events.save_status().substr(std::string("Calendar data was not saved: ").size());
    EXPECT_FALSE(kind.empty());
    EXPECT_EQ(kind.find(' '), std::string::npos) << "an error kind's name, not a sentence: " << kind;
    EXPECT_EQ(snapshots(), std::vector<std::string>{events.recovery_id() + ".json"});
}

}  // namespace
