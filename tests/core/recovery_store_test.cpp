// RecoveryStore: identifiers, the checked root, listing with quarantine,
// removal and the snapshot size limit.

#include "core/recovery_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "data_boundary/errors.h"
#include "data_boundary/json_codec.h"
#include "profile_fixture.h"
#include "support/error_of.h"

namespace {

using namespace kestrova_test;
using kestrova::RecoveryRecord;
using kestrova::RecoveryStore;
namespace json = kestrova::json;

// A complete record. The title and original path are derived from the id, and the payload holds
// non-ASCII text and a nested array to test the round trip.
RecoveryRecord make_record(const std::string& id, const std::string& module = "Writer",
                           const std::string& saved_at = "2025-01-02T03:04:05") {
    RecoveryRecord record;
    record.recovery_id = id;
    record.module = module;
    record.title = "Draft of " + id;
    record.original_path = "/home/user/" + id + ".kdoc";
    record.saved_at = saved_at;
    record.payload = json::Object{{"text", "Grüße"}, {"blocks", json::Array{json::Value(1), json::Value(2)}}};
    return record;
}

// Runs `action` and returns the InvalidValueError message it throws ("" if none).
std::string invalid_value_message(const std::function<void()>& action) {
    return kestrova::test::error_of<kestrova::InvalidValueError>(action);
}

std::vector<std::string> ids_of(const std::vector<RecoveryRecord>& records) {
    std::vector<std::string> ids;
    for (const RecoveryRecord& r : records) ids.push_back(r.recovery_id);
    return ids;
}

class RecoveryStoreTest : public ProfileTest {
protected:
    // Where the default store keeps its snapshots under the profile.
    fs::path recovery() const { return root_ / "Recovery"; }
    // The quarantined ".corrupt" files whose name starts with "{file_name}.".
    std::vector<std::string> corrupt_copies_of(const std::string& file_name) const {
        std::vector<std::string> found;
        // names_in returns an empty list when Quarantine does not exist yet.
        for (const std::string& name : names_in(recovery() / "Quarantine")) {
            if (name.starts_with(file_name + ".") && name.ends_with(".corrupt")) found.push_back(name);
        }
        return found;
    }
};

// The store's root and quarantine sit under the profile. Listing orders records by saved_at,
// newest first, and these fixed-width timestamps sort in time order.
TEST_F(RecoveryStoreTest, SavedSnapshotsListBackNewestFirst) {
    RecoveryStore store;
    EXPECT_EQ(store.root(), recovery());
    EXPECT_EQ(store.quarantine_root(), recovery() / "Quarantine");

    const fs::path written = store.save(make_record("older", "Writer", "2025-01-02T03:04:05"));
    // save() returns the resolved path, named after the id with ".json" added.
    EXPECT_EQ(written, fs::canonical(recovery()) / "older.json");
    store.save(make_record("newest", "Sheets", "2025-03-01T00:00:00"));
    store.save(make_record("oldest", "Notes", "2024-12-31T23:59:59"));

    const std::vector<RecoveryRecord> listed = store.list();
    EXPECT_EQ(ids_of(listed), (std::vector<std::string>{"newest", "older", "oldest"}));
    const RecoveryRecord expected = make_record("older");
    const RecoveryRecord& older = listed[1];
    EXPECT_EQ(older.module, expected.module);
    EXPECT_EQ(older.title, expected.title);
    EXPECT_EQ(older.original_path, expected.original_path);
    EXPECT_EQ(older.saved_at, expected.saved_at);
    EXPECT_EQ(older.payload, expected.payload);
    // make_record leaves schema_version alone, so 1 is the record's default.
    EXPECT_EQ(older.schema_version, 1);

    // The stored members, in their fixed order.
    const json::Value stored = kestrova::strict_json_loads(read_file(written));
    std::vector<std::string> keys;
    for (const json::Member& m : stored.as_object()) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "recovery_id", "module", "title", "original_path",
                                              "saved_at", "payload"}));
    EXPECT_EQ(*stored.as_object().find("schema_version"), json::Value(1));

    // Saving again replaces the snapshot.
    RecoveryRecord changed = make_record("older", "Writer", "2025-04-01T00:00:00");
    changed.title = "Renamed";
    store.save(changed);
    const std::vector<RecoveryRecord> relisted = store.list();
    EXPECT_EQ(ids_of(relisted), (std::vector<std::string>{"older", "newest", "oldest"}));
    EXPECT_EQ(relisted[0].title, "Renamed");
}

// The module filter is exact. "Contacts" is accepted but matches nothing, while "writer" and
// "Paint" throw.
TEST_F(RecoveryStoreTest, ModuleFilterAndUnknownModules) {
    RecoveryStore store;
    store.save(make_record("w1", "Writer", "2025-01-01T00:00:01"));
    store.save(make_record("s1", "Sheets", "2025-01-01T00:00:02"));
    store.save(make_record("w2", "Writer", "2025-01-01T00:00:03"));
    EXPECT_EQ(ids_of(store.list("Writer")), (std::vector<std::string>{"w2", "w1"}));
    EXPECT_EQ(ids_of(store.list("Sheets")), std::vector<std::string>{"s1"});
    EXPECT_TRUE(store.list("Contacts").empty());

    EXPECT_EQ(invalid_value_message([&] { store.list("writer"); }), "Unknown recovery module.");
    RecoveryStore fresh(root_ / "Elsewhere");
    // The module is checked before anything is written, so the store's own folder is never
    // created.
    EXPECT_EQ(invalid_value_message([&] { fresh.save(make_record("p1", "Paint")); }), "Unknown recovery module.");
    EXPECT_FALSE(fs::exists(root_ / "Elsewhere"));
}

// From the cases: an id has 1 to 128 characters, starts with an ASCII letter or digit, and
// continues with letters, digits, "_" or "-". Reserved names such as CON, Aux, nul, LPT1 and com9
// are refused in any case with their own message, while COM0, LPT10 and CONSOLE pass.
TEST_F(RecoveryStoreTest, IdentifierRule) {
    const std::string invalid = "Invalid recovery identifier.";
    const std::string reserved = "Reserved recovery identifier.";
    const std::pair<std::string, std::string> cases[] = {
        {"", invalid},
        {"-x", invalid},
        {"_x", invalid},
        {"a.b", invalid},
        {"a b", invalid},
        {"a/b", invalid},
        {"..", invalid},
        {"\xc3\xa9t\xc3\xa9", invalid},
        {std::string(129, 'a'), invalid},
        {"con", reserved},
        {"CON", reserved},
        {"Aux", reserved},
        {"nul", reserved},
        {"PRN", reserved},
        {"LPT1", reserved},
        {"com9", reserved},
        {"COM0", ""},
        {"LPT10", ""},
        {"CONSOLE", ""},
        {"x", ""},
        {"9", ""},
        {"a_b-c", ""},
        {std::string(128, 'a'), ""},
        {"3f2c1a9e-5b7d-4c11-9a0e-2d6f8b4c7e10", ""},
    };
    RecoveryStore store(root_ / "Recovery");
    for (const auto& [id, message] : cases) {
        SCOPED_TRACE(id);
        // validate_id returns the id unchanged when it is valid. The inner check runs only if
        // nothing was thrown.
        EXPECT_EQ(invalid_value_message([&] { EXPECT_EQ(RecoveryStore::validate_id(id), id); }), message);
        if (!message.empty()) {
            // save and remove apply the same rule with the same messages, and throw before
            // touching the disk, as the final check shows.
            EXPECT_EQ(invalid_value_message([&] { store.save(make_record(id)); }), message);
            EXPECT_EQ(invalid_value_message([&] { store.remove(id); }), message);
        }
    }
    // Refused identifiers never created the folder.
    EXPECT_FALSE(fs::exists(recovery()));
}

TEST_F(RecoveryStoreTest, RecordValidationMessages) {
    const json::Object valid = make_record("r1").to_dict();
    EXPECT_EQ(RecoveryRecord::from_dict(valid).recovery_id, "r1");

    // with() adds or replaces one key in a copy of the valid dictionary, and without() erases one.
    const auto with = [&](const std::string& key, json::Value value) {
        json::Object changed = valid;
        changed.set(key, std::move(value));
        return changed;
    };
    const auto without = [&](const std::string& key) {
        json::Object changed = valid;
        changed.erase(key);
        return changed;
    };
    // Adds "zeta" before "alpha"; the message must list unknown fields sorted, not in insertion
    // order.
    json::Object two_unknown = with("zeta", 1);
    two_unknown.set("alpha", 2);

    // schema_version must be the integer 1. Booleans, 1.0, "1" and 0 are invalid, and 2 gets the
    // future-version message. Text fields refuse numbers and null, and the payload must be present
    // and must be an object.
    const std::pair<json::Object, std::string> cases[] = {
        {with("extra", true), "Unknown recovery fields: ['extra']"},
        {two_unknown, "Unknown recovery fields: ['alpha', 'zeta']"},
        {with("schema_version", 0), "Invalid recovery schema version."},
        {with("schema_version", true), "Invalid recovery schema version."},
        {with("schema_version", 1.0), "Invalid recovery schema version."},
        {with("schema_version", "1"), "Invalid recovery schema version."},
        {with("schema_version", 2), "Unsupported future schema version 2; this build supports 1."},
        {with("title", 5), "Recovery record contains an invalid text field."},
        {with("saved_at", nullptr), "Recovery record contains an invalid text field."},
        {with("payload", json::Array{}), "Recovery record payload must be an object."},
        {without("payload"), "Recovery record payload must be an object."},
    };
    for (const auto& [data, message] : cases) {
        SCOPED_TRACE(message);
        try {
            RecoveryRecord::from_dict(data);
            ADD_FAILURE() << "accepted";
        } catch (const kestrova::DataBoundaryError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }

    // Missing text fields and version take their defaults.
    const RecoveryRecord minimal = RecoveryRecord::from_dict(json::Object{{"payload", json::Object{}}});
    EXPECT_EQ(minimal.recovery_id, "");
    EXPECT_EQ(minimal.saved_at, "");
    EXPECT_EQ(minimal.schema_version, 1);
}

TEST_F(RecoveryStoreTest, ListingMovesDamagedSnapshotsIntoQuarantineOnce) {
    // Builds valid record text for an id. The "more" members are inserted before the payload, and
    // the payload is given as raw JSON text.
    const auto record_text = [](const std::string& id, const std::string& more = "",
                                const std::string& payload = "{}") {
        return fmt::format(R"({{"schema_version": 1, "recovery_id": "{}", "module": "Writer", "title": "t",)"
                           R"( "original_path": "", "saved_at": "2025-01-01T00:00:00"{}, "payload": {}}})",
                           id, more, payload);
    };
    struct Damaged {
        std::string file;
        std::string text;
        std::string slug;  // empty: any reason
    };
    // Each file here must be quarantined exactly once: ids failing the rule, an id that differs
    // from its file name, unknown members, a non-object payload, a future version, an unknown
    // module, a non-object root, truncated JSON, a duplicate key, and a hard-linked file.
    const Damaged damaged[] = {
        {"con.json", record_text("con"), ""},
        {"a.b.json", record_text("a.b"), ""},
        {"-x.json", record_text("-x"), ""},
        {"mismatch.json", record_text("other"), "datacorruptionerror"},
        {"unknown.json", record_text("unknown", R"(, "extra": 1)"), "datacorruptionerror"},
        {"array.json", record_text("array", "", "[]"), "datacorruptionerror"},
        {"future.json", R"({"schema_version": 2, "recovery_id": "future", "module": "Writer", "payload": {}})",
         "unsupportedschemaversion"},
        {"paint.json", R"({"recovery_id": "paint", "module": "Paint", "payload": {}})", "datacorruptionerror"},
        {"list.json", "[1, 2]", "datacorruptionerror"},
        {"broken.json", "{\"recovery_id\": ", "datacorruptionerror"},
        {"dup.json", R"({"payload": {}, "payload": {}})", "duplicatekeyerror"},
        {"hard.json", record_text("hard"), "datacorruptionerror"},
    };
    for (const Damaged& d : damaged) write_file(recovery() / d.file, d.text);
    // The second hard link raises the link count. Listing quarantines a copy of hard.json but
    // leaves the twin's content intact.
    fs::create_hard_link(recovery() / "hard.json", root_ / "hard-twin");

    write_file(recovery() / "good.json", record_text("good"));
    // "Caps.JSON" is listed, so the ".json" match ignores case.
    write_file(recovery() / "Caps.JSON", record_text("Caps"));
    write_file(recovery() / "notes.txt", "not a snapshot");
    write_file(recovery() / "Quarantine" / "earlier.json.corrupt", "kept");
    fs::create_directories(recovery() / "x.json");
    fs::create_directories(recovery() / "sub");
    write_file(root_ / "outside.json", record_text("link"));
    // A symlinked snapshot is neither read nor moved, and its target is left untouched.
    fs::create_symlink(root_ / "outside.json", recovery() / "link.json");

    RecoveryStore store;
    const std::vector<RecoveryRecord> listed = store.list();
    std::vector<std::string> ids = ids_of(listed);
    std::sort(ids.begin(), ids.end());
    // Both records share the same saved_at, so the ids are sorted before comparing rather than
    // relying on list order.
    EXPECT_EQ(ids, (std::vector<std::string>{"Caps", "good"}));

    // Ignored entries, the folder x.json and the link stay where they are.
    EXPECT_EQ(names_in(recovery()), (std::vector<std::string>{"Caps.JSON", "Quarantine", "good.json", "link.json",
                                                              "notes.txt", "sub", "x.json"}));
    EXPECT_EQ(read_file(root_ / "outside.json"), record_text("link"));
    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.file);
        const std::vector<std::string> copies = corrupt_copies_of(d.file);
        ASSERT_EQ(copies.size(), 1u);
        // The error slug must appear between dots in the copy's name.
        if (!d.slug.empty()) EXPECT_NE(copies[0].find("." + d.slug + "."), std::string::npos) << copies[0];
        EXPECT_EQ(read_file(recovery() / "Quarantine" / copies[0]), d.text);
    }
    EXPECT_EQ(read_file(root_ / "hard-twin"), record_text("hard"));
    const std::size_t quarantined = names_in(recovery() / "Quarantine").size();
    // One copy for each damaged file, plus the pre-existing earlier.json.corrupt.
    EXPECT_EQ(quarantined, std::size(damaged) + 1);

    // A second listing finds nothing new to move.
    EXPECT_EQ(store.list().size(), 2u);
    EXPECT_EQ(names_in(recovery() / "Quarantine").size(), quarantined);
    EXPECT_EQ(read_file(recovery() / "Quarantine" / "earlier.json.corrupt"), "kept");
}

// list() on a missing folder returns nothing. clear() and remove() of an unknown id create nothing
// either.
TEST_F(RecoveryStoreTest, ListingWithoutAFolderCreatesNothing) {
    RecoveryStore store;
    EXPECT_TRUE(store.list().empty());
    store.clear();
    store.remove("missing");
    EXPECT_FALSE(fs::exists(recovery()));
}

// A Recovery folder that is a directory symlink is refused by all four operations, and nothing
// reaches the link's target.
TEST_F(RecoveryStoreTest, LinkedRecoveryRootIsRefused) {
    fs::create_directories(root_ / "real");
    fs::create_directory_symlink(root_ / "real", recovery());
    RecoveryStore store;
    const std::string message = "Recovery directory cannot be a symbolic link or reparse point.";
    EXPECT_EQ(invalid_value_message([&] { store.save(make_record("r1")); }), message);
    EXPECT_EQ(invalid_value_message([&] { store.list(); }), message);
    EXPECT_EQ(invalid_value_message([&] { store.remove("r1"); }), message);
    EXPECT_EQ(invalid_value_message([&] { store.clear(); }), message);
    EXPECT_TRUE(names_in(root_ / "real").empty());
}

// A regular file at the Recovery path is refused, and its bytes are kept.
TEST_F(RecoveryStoreTest, RecoveryRootThatIsAFileIsRefused) {
    write_file(recovery(), "not a folder");
    RecoveryStore store;
    EXPECT_EQ(invalid_value_message([&] { store.list(); }), "Recovery root is not a directory.");
    EXPECT_EQ(invalid_value_message([&] { store.remove("r1"); }), "Recovery root is not a directory.");
    EXPECT_EQ(invalid_value_message([&] { store.save(make_record("r1")); }), "Recovery root is not a directory.");
    EXPECT_EQ(read_file(recovery()), "not a folder");
}

// Snapshot paths that are hard-linked, symlinked or directories are refused by both save and
// remove with one message, and every target stays as it was.
TEST_F(RecoveryStoreTest, LinkedOrNonRegularSnapshotsAreNeitherWrittenNorRemoved) {
    RecoveryStore store;
    const fs::path hard = store.save(make_record("hard"));
    fs::create_hard_link(hard, root_ / "hard-twin");
    write_file(root_ / "target.txt", "outside the store");
    fs::create_symlink(root_ / "target.txt", recovery() / "soft.json");
    fs::create_directories(recovery() / "folder.json");
    const std::string hard_bytes = read_file(hard);

    const std::string message = "Recovery file is linked or non-regular.";
    for (const char* id : {"hard", "soft", "folder"}) {
        SCOPED_TRACE(id);
        RecoveryRecord changed = make_record(id);
        changed.title = "changed";
        EXPECT_EQ(invalid_value_message([&] { store.save(changed); }), message);
        EXPECT_EQ(invalid_value_message([&] { store.remove(id); }), message);
    }
    EXPECT_EQ(read_file(hard), hard_bytes);
    EXPECT_EQ(read_file(root_ / "hard-twin"), hard_bytes);
    EXPECT_EQ(read_file(root_ / "target.txt"), "outside the store");
    EXPECT_TRUE(fs::is_symlink(recovery() / "soft.json"));
    EXPECT_TRUE(fs::is_directory(recovery() / "folder.json"));
}

// remove() of an id that is already gone or was never saved is not an error, and it leaves
// bad.json alone. clear() deletes the snapshots and moves bad.json into Quarantine.
TEST_F(RecoveryStoreTest, RemoveAndClear) {
    RecoveryStore store;
    store.save(make_record("a"));
    store.save(make_record("b"));
    write_file(recovery() / "bad.json", "{");

    store.remove("a");
    store.remove("a");  // already gone: fine
    store.remove("never-saved");
    EXPECT_EQ(names_in(recovery()), (std::vector<std::string>{"b.json", "bad.json"}));

    store.clear();
    EXPECT_EQ(names_in(recovery()), std::vector<std::string>{"Quarantine"});
    EXPECT_EQ(corrupt_copies_of("bad.json").size(), 1u);
}

// Builds a record whose stored form is exactly `target` bytes. Control
// characters are escaped when written, so the raw payload stays several
// times smaller than the file.
RecoveryRecord record_of_encoded_size(std::uint64_t target) {
    RecoveryRecord record = make_record("big");
    // Size of the stored form with an empty payload string, used as the baseline.
    record.payload = json::Object{{"big", ""}};
    const std::uint64_t base = kestrova::json_dumps_pretty(json::Value(record.to_dict())).size();
    record.payload = json::Object{{"big", "\x01"}};
    // The extra stored bytes one control character costs once escaped.
    const std::uint64_t escaped = kestrova::json_dumps_pretty(json::Value(record.to_dict())).size() - base;
    // Assumes target is at least base, because the unsigned subtraction would otherwise wrap.
    const std::uint64_t room = target - base;
    // Fills the room with control characters and makes up the remainder with 'a', one byte each.
    // If base were 300, escaped 6 and target 1000, room 700 = 116 × 6 + 4 gives 116 control
    // characters and 4 letters.
    std::string big(room / escaped, '\x01');
    big.append(room % escaped, 'a');
    record.payload = json::Object{{"big", std::move(big)}};
    return record;
}

TEST_F(RecoveryStoreTest, SnapshotSizeLimitOnSaveAndOnReading) {
    static_assert(kestrova::RECOVERY_SNAPSHOT_LIMIT > 67108864, "decks need more than 64 MiB");
    RecoveryStore store;
    {
        // The limit applies to the stored form, not to the raw payload.
        const RecoveryRecord over = record_of_encoded_size(kestrova::RECOVERY_SNAPSHOT_LIMIT + 1);
        // The raw string is under half the limit while its stored form is one byte over, so the
        // check must be on the encoded size.
        EXPECT_LT(over.payload.find("big")->as_string().size(), kestrova::RECOVERY_SNAPSHOT_LIMIT / 2);
        EXPECT_THROW(store.save(over), kestrova::InvalidValueError);
        // A refused save leaves nothing behind, not even the folder.
        EXPECT_FALSE(fs::exists(recovery())) << "a refused snapshot must leave nothing behind";
    }
    // Creates the folder, so that big.json can be written into it directly.
    store.save(make_record("small"));
    {
        // A snapshot of exactly the limit (far above 64 MiB) is still read:
        // a valid record padded with blanks before its closing brace.
        std::string text = kestrova::json_dumps_pretty(json::Value(make_record("big").to_dict()));
        ASSERT_EQ(text.back(), '}');
        // The closing brace is removed, and blanks are inserted before it; JSON allows whitespace
        // there, so the file stays parseable.
        text.pop_back();
        std::ofstream out(recovery() / "big.json", std::ios::binary);
        out << text;
        const std::string blanks(1 << 20, ' ');
        // One byte is reserved for the final '}', so the file ends exactly at the limit. The
        // blanks are written in 1 MiB chunks.
        for (std::uint64_t left = kestrova::RECOVERY_SNAPSHOT_LIMIT - text.size() - 1; left > 0;) {
            const std::uint64_t n = std::min<std::uint64_t>(left, blanks.size());
            out.write(blanks.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
        out << '}';
        out.close();
        ASSERT_EQ(fs::file_size(recovery() / "big.json"), kestrova::RECOVERY_SNAPSHOT_LIMIT);
        const std::vector<RecoveryRecord> listed = store.list();
        EXPECT_EQ(ids_of(listed), (std::vector<std::string>{"big", "small"}));
        // Removed so the next listing sees only "small".
        store.remove("big");
    }
    // A file one byte over is moved aside without being read.
    const fs::path huge = recovery() / "huge.json";
    { std::ofstream(huge, std::ios::binary).put('{'); }
    // One '{' extended with zero bytes to one byte over the limit. It is not valid JSON, and it is
    // quarantined as data corruption on size alone.
    fs::resize_file(huge, kestrova::RECOVERY_SNAPSHOT_LIMIT + 1);
    EXPECT_EQ(ids_of(store.list()), std::vector<std::string>{"small"});
    const std::vector<std::string> copies = corrupt_copies_of("huge.json");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0].find(".datacorruptionerror."), std::string::npos);
}

}  // namespace
