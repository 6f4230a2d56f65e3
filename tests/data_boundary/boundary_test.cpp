// Bounded reads, schema versions, quarantine and tolerant loading on real files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "data_boundary/boundary.h"
#include "data_boundary/sha256.h"
#include "data_boundary/write_gate.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/error_of.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using json::Value;

// Temporary-directory fixture; TearDown reopens profile writes because one test closes them, and
// uses the error_code overload so teardown cannot throw.
class BoundaryFiles : public kestrova::test::TempDirTest {
protected:
    void TearDown() override {
        testing::reopen_profile_writes();
        std::error_code ignored;
        fs::permissions(dir_ / "locked", fs::perms::owner_all, ignored);
        TempDirTest::TearDown();
    }
};

// The limit is inclusive: 100 bytes pass a 100-byte limit and fail a 99-byte one. Messages name
// only the file, plus the system error text when inspection fails.
TEST_F(BoundaryFiles, ReadBoundedEnforcesTheLimitExactly) {
    const fs::path path = write("settings.json", std::string(100, 'x'));
    EXPECT_EQ(read_bounded(path, 100).size(), 100u);
    EXPECT_EQ(test::error_of<DataCorruptionError>([&] { read_bounded(path, 99); }),
              "settings.json exceeds the 99-byte safety limit.");
    EXPECT_EQ(test::error_of<DataCorruptionError>([&] { read_bounded(dir_ / "missing.json"); }),
              "Could not inspect missing.json: No such file or directory");
}

// Neither a symlink, even to a valid file, nor a directory is read.
TEST_F(BoundaryFiles, ReadBoundedRefusesLinksAndNonRegularFiles) {
    const fs::path target = write("real.json", "{}");
    fs::create_symlink(target, dir_ / "link.json");
    fs::create_directory(dir_ / "folder.json");
    EXPECT_EQ(test::error_of<DataCorruptionError>([&] { read_bounded(dir_ / "link.json"); }),
              "link.json is not a regular local file.");
    EXPECT_EQ(test::error_of<DataCorruptionError>([&] { read_bounded(dir_ / "folder.json"); }),
              "folder.json is not a regular local file.");
}

TEST_F(BoundaryFiles, ReadBoundedStopsAFileLargerThanItsStatusSaid) {
    // /proc files report size 0 but have content: the same situation as a file
    // that grew after the size check. The read must stop at limit + 1.
    const fs::path proc = "/proc/self/status";
    if (!fs::exists(proc)) GTEST_SKIP() << "no /proc";
    EXPECT_EQ(test::error_of<DataCorruptionError>([&] { read_bounded(proc, 8); }),
              "status exceeds the 8-byte safety limit.");
}

TEST_F(BoundaryFiles, ReadBoundedReportsUnreadableFiles) {
    const fs::path path = write("locked.json", "{}");
    fs::permissions(path, fs::perms::none);
    // If a file with no permissions still opens, the process can read anything and the error
    // cannot be produced, so the test is skipped.
    if (std::ifstream(path).is_open()) {
        GTEST_SKIP() << "running with permission to read anything";
    }
    EXPECT_EQ(test::error_of<DataCorruptionError>([&] { read_bounded(path); }),
              "Could not read locked.json: Permission denied");
}

TEST(SchemaVersion, AcceptsOnlyPositiveIntegers) {
    struct Case {
        std::string json;
        std::int64_t expected;  // 0: invalid
    };
    // A missing member and a non-object root both give 1; only a positive integer is accepted. The
    // last check shows the second argument names the member in the message.
    const std::vector<Case> cases = {
        {R"({})", 1},  {R"({"schema_version": 3})", 3},      {R"([1])", 1},
        {R"({"schema_version": true})", 0}, {R"({"schema_version": 0})", 0}, {R"({"schema_version": -3})", 0},
        {R"({"schema_version": 1.0})", 0},  {R"({"schema_version": "1"})", 0}, {R"({"schema_version": null})", 0},
    };
    for (const Case& c : cases) {
        const Value payload = strict_json_loads(c.json);
        if (c.expected == 0) {
            EXPECT_EQ(test::error_of<DataCorruptionError>([&] { schema_version(payload); }),
                      "Invalid 'schema_version' value.")
                << c.json;
        } else {
            EXPECT_EQ(schema_version(payload), c.expected) << c.json;
        }
    }
    EXPECT_EQ(test::error_of<DataCorruptionError>([] { schema_version(strict_json_loads(R"({"v": 0})"), "v"); }),
              "Invalid 'v' value.");
}

// schema_version reads 2 without complaint; require_supported_schema throws with found 2 and
// supported 1 by default. A third argument raises the supported ceiling and the second picks the
// member name.
TEST(SchemaVersion, RefusesNewerVersions) {
    const Value payload = strict_json_loads(R"({"schema_version": 2})");
    EXPECT_EQ(schema_version(payload), 2);
    try {
        require_supported_schema(payload);
        FAIL() << "accepted a newer version";
    } catch (const UnsupportedSchemaVersion& e) {
        EXPECT_EQ(e.found(), 2);
        EXPECT_EQ(e.supported(), 1);
        EXPECT_STREQ(e.what(), "Unsupported future schema version 2; this build supports 1.");
        EXPECT_EQ(e.kind(), "UnsupportedSchemaVersion");
    }
    EXPECT_EQ(require_supported_schema(payload, "schema_version", 2), 2);
    EXPECT_EQ(require_supported_schema(strict_json_loads(R"({"format_version": 1})"), "format_version"), 1);
}

TEST(ReasonSlug, FollowsTheNamingRule) {
    // From the cases: letters are lower-cased, each run of other characters becomes one hyphen,
    // underscores and existing hyphens stay, and leading and trailing hyphens go. "Ünïcode name"
    // gives "n-code-name" because the non-ASCII letters count as separators. An empty result
    // becomes "invalid" and length stops at 48.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DataCorruptionError", "datacorruptionerror"},
        {"  read error: disk!  ", "read-error-disk"},
        {"a__b--c", "a__b--c"},
        {"--x--", "x"},
        {"", "invalid"},
        {"?!.,", "invalid"},
        {"Ünïcode name", "n-code-name"},
        {std::string(60, 'q'), std::string(48, 'q')},
    };
    for (const auto& [reason, slug] : cases) EXPECT_EQ(reason_slug(reason), slug) << reason;
}

// Two direct copies of the same file; the copy lands in Quarantine beside it.
TEST_F(BoundaryFiles, QuarantineCopyKeepsBytesAndNamesTheCopy) {
    const std::string bytes = "{\"broken\": ";
    const fs::path path = write("settings.json", bytes);
    const auto first = quarantine_copy(path, "DataCorruptionError");
    const auto second = quarantine_copy(path, "DataCorruptionError");
    ASSERT_TRUE(first && second);
    const std::string digest = sha256_hex(bytes).substr(0, 16);
    // Name pattern: file name, a UTC stamp, the reason slug, the first 16 hex digits of the
    // content's SHA-256, then .quarantine.
    const std::regex copy_name("settings\\.json\\.\\d{8}T\\d{6}Z\\.datacorruptionerror\\." + digest + "\\.quarantine");
    EXPECT_TRUE(std::regex_match(first->filename().string(), copy_name)) << *first;
    EXPECT_EQ(first->parent_path(), dir_ / "Quarantine");
    EXPECT_EQ(slurp(*first), bytes);
    EXPECT_EQ(slurp(path), bytes) << "the damaged file itself stays";
    // The same second gives the counter; a later second a fresh stamp.
    const std::string a = first->filename().string();
    const std::string b = second->filename().string();
    // The first 30 characters are "settings.json." (14) plus the 16-character stamp; when both
    // copies share a second, the later one gets .1 before the extension instead of overwriting.
    if (a.substr(0, 30) == b.substr(0, 30)) {
        EXPECT_EQ(b, a.substr(0, a.size() - std::string(".quarantine").size()) + ".1.quarantine");
    }
}

// The third argument chooses the target folder; the copy keeps the modification time and the
// permission bits.
TEST_F(BoundaryFiles, QuarantineCopyKeepsTimesAndPermissions) {
    const fs::path path = write("notes.json", "[");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    const auto old_time = fs::last_write_time(path) - std::chrono::hours(24);
    fs::last_write_time(path, old_time);
    const auto copy = quarantine_copy(path, "x", dir_ / "elsewhere");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->parent_path(), dir_ / "elsewhere");
    EXPECT_EQ(fs::last_write_time(*copy), old_time);
    EXPECT_EQ(fs::status(*copy).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

// Neither copy nor move accepts a link or a missing file; the link stays and no copy is made.
TEST_F(BoundaryFiles, QuarantineRefusesLinksAndMissingFiles) {
    const fs::path target = write("real.json", "{");
    fs::create_symlink(target, dir_ / "link.json");
    EXPECT_FALSE(quarantine_copy(dir_ / "link.json", "x"));
    EXPECT_FALSE(quarantine_move(dir_ / "link.json", "x"));
    EXPECT_FALSE(quarantine_copy(dir_ / "gone.json", "x"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
    EXPECT_TRUE(names_in(dir_ / "Quarantine").empty());
}

// A move removes the original, and its name ends in .corrupt rather than .quarantine.
TEST_F(BoundaryFiles, QuarantineMoveLeavesNothingBehind) {
    const fs::path path = write("Recovery/abc.json", "[]");
    const auto moved = quarantine_move(path, "UnsupportedSchemaVersion", dir_ / "Recovery" / "Quarantine");
    ASSERT_TRUE(moved);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(moved->filename().string().ends_with(".unsupportedschemaversion." +
                                                      sha256_hex("[]").substr(0, 16) + ".corrupt"));
    EXPECT_EQ(slurp(*moved), "[]");
}

// Called directly, quarantine_copy lets the filesystem error through; the tolerant loader catches
// it, as a later test shows.
TEST_F(BoundaryFiles, QuarantineFolderFailureReachesTheCaller) {
    const fs::path path = write("settings.json", "{");
    write("Quarantine", "a file where the folder should be");
    EXPECT_THROW(quarantine_copy(path, "x"), std::filesystem::filesystem_error);
}

// After close_profile_writes on a folder, copies into it throw and create nothing; targets outside
// stay allowed, and the loader drops to read-only without a copy.
TEST_F(BoundaryFiles, QuarantineRespectsTheWriteGate) {
    const fs::path path = write("profile/settings.json", "{");
    close_profile_writes(dir_ / "profile");
    EXPECT_EQ(test::error_of<ProfileWritesClosedError>([&] { quarantine_copy(path, "x"); }),
              "Profile writes are closed after a restore; restart Kestrova Suite.");
    EXPECT_FALSE(fs::exists(dir_ / "profile" / "Quarantine"));
    // Outside the closed profile nothing changes.
    EXPECT_TRUE(quarantine_copy(path, "x", dir_ / "outside"));
    // Loading still works, read-only and without a copy.
    const JsonLoadResult result = load_json_or_default(path, [] { return Value(json::Object{}); });
    EXPECT_TRUE(result.read_only);
    EXPECT_FALSE(result.quarantine_copy);
}

// A missing file and a dangling link both count as absent: default value, writable, no error, no
// copy.
TEST_F(BoundaryFiles, TolerantLoadingOfMissingAndValidFiles) {
    const JsonLoadResult missing = load_json_or_default(dir_ / "none.json", [] { return Value(json::Array{}); });
    EXPECT_EQ(missing.value, Value(json::Array{}));
    EXPECT_FALSE(missing.read_only);
    EXPECT_FALSE(missing.error);
    EXPECT_FALSE(fs::exists(dir_ / "Quarantine"));

    fs::create_symlink(dir_ / "nowhere.json", dir_ / "dangling.json");
    EXPECT_FALSE(load_json_or_default(dir_ / "dangling.json", [] { return Value(1); }).read_only);

    // The leading bytes are skipped and the rest parses; the third argument lists the allowed root
    // types.
    const fs::path bom = write("bom.json", "\xEF\xBB\xBF{\"theme\": \"Dark\"}");
    const JsonLoadResult loaded = load_json_or_default(bom, [] { return Value(); }, {json::Type::Object});
    EXPECT_FALSE(loaded.read_only);
    EXPECT_EQ(loaded.value.as_object().find("theme")->as_string(), "Dark");
}

TEST_F(BoundaryFiles, TolerantLoadingOfDamagedFiles) {
    struct Case {
        std::string name;
        std::string bytes;
        JsonTypes expected;
        std::string error_prefix;
        std::string slug;
    };
    // An empty type list accepts any root, so "[]" fails only where an object is required;
    // duplicate keys get their own slug.
    const std::vector<Case> cases = {
        {"empty.json", "", {}, "Invalid JSON data: ", "datacorruptionerror"},
        {"dup.json", R"({"a": {"k": 1, "k": 1}})", {}, "Duplicate JSON key: 'k'", "duplicatekeyerror"},
        {"root.json", "[]", {json::Type::Object}, "Unexpected JSON root type in root.json.", "datacorruptionerror"},
        {"latin1.json", "\"caf\xE9\"", {}, "JSON data is not valid UTF-8.", "datacorruptionerror"},
    };
    for (const Case& c : cases) {
        const fs::path path = write(c.name, c.bytes);
        const JsonLoadResult result = load_json_or_default(path, [] { return Value("default"); }, c.expected);
        EXPECT_EQ(result.value, Value("default")) << c.name;
        EXPECT_TRUE(result.read_only) << c.name;
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_TRUE(result.error->starts_with(c.error_prefix)) << *result.error;
        ASSERT_TRUE(result.quarantine_copy) << c.name;
        EXPECT_NE(result.quarantine_copy->filename().string().find("." + c.slug + "."), std::string::npos);
        EXPECT_TRUE(result.quarantine_copy->filename().string().ends_with(".quarantine"));
        EXPECT_EQ(slurp(path), c.bytes) << "the damaged file stays as it was";
    }

    const fs::path big = write("big.json", "[1, 2, 3]");
    // The fourth argument is the byte limit (9 bytes exceed 4), and the fifth turns quarantining
    // off, so only the error is reported.
    const JsonLoadResult too_big = load_json_or_default(big, [] { return Value(); }, {}, 4, /*quarantine=*/false);
    EXPECT_EQ(too_big.error, "big.json exceeds the 4-byte safety limit.");
    EXPECT_FALSE(too_big.quarantine_copy);
}

// The same damaged bytes return the same copy path; changed bytes get a new copy.
TEST_F(BoundaryFiles, TolerantLoadingDoesNotCopyTheSameDamageTwice) {
    const fs::path path = write("recent_files.json", "[{]");
    const auto first = load_json_or_default(path, [] { return Value(json::Array{}); }).quarantine_copy;
    const auto again = load_json_or_default(path, [] { return Value(json::Array{}); }).quarantine_copy;
    ASSERT_TRUE(first);
    EXPECT_EQ(again, first);
    EXPECT_EQ(names_in(dir_ / "Quarantine").size(), 1u);

    // Different damage is preserved again.
    write("recent_files.json", "[{]]");
    const auto changed = load_json_or_default(path, [] { return Value(json::Array{}); }).quarantine_copy;
    ASSERT_TRUE(changed);
    EXPECT_NE(changed, first);
    EXPECT_EQ(names_in(dir_ / "Quarantine").size(), 2u);
}

// The plain file at the Quarantine path makes copying fail, yet the tolerant loader returns
// without throwing.
TEST_F(BoundaryFiles, TolerantLoadingSurvivesAQuarantineThatCannotBeMade) {
    const fs::path path = write("settings.json", "{");
    write("Quarantine", "not a folder");
    JsonLoadResult result;
    ASSERT_NO_THROW(result = load_json_or_default(path, [] { return Value(json::Object{}); }));
    EXPECT_TRUE(result.read_only);
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(result.quarantine_copy);
    EXPECT_EQ(slurp(path), "{");
}

// A link gets an error but no copy, since quarantine refuses links.
TEST_F(BoundaryFiles, TolerantLoadingRefusesLinksWithoutQuarantine) {
    const fs::path target = write("real.json", "{}");
    fs::create_symlink(target, dir_ / "link.json");
    const JsonLoadResult result = load_json_or_default(dir_ / "link.json", [] { return Value(); });
    EXPECT_TRUE(result.read_only);
    EXPECT_EQ(result.error, "link.json is not a regular local file.");
    EXPECT_FALSE(result.quarantine_copy);
}

// On the shared key zoom, the known value 120 wins but takes extra's position; keys only in known
// follow. A null extra gives known unchanged.
TEST(MergeKnownAndExtra, ExtraFirstKnownWins) {
    const json::Object known = strict_json_loads(R"({"theme": "Dark", "zoom": 120})").as_object();
    const json::Object extra = strict_json_loads(R"({"future": [1], "zoom": 90, "other": null})").as_object();
    // Member order is the point here: compare the written text.
    EXPECT_EQ(json_dumps_compact_sorted(Value(merge_known_and_extra(known, &extra))),
              json_dumps_compact_sorted(strict_json_loads(R"({"future": [1], "zoom": 120, "other": null, "theme": "Dark"})")));
    // The keys are collected directly to pin the order: future, zoom, other, theme.
    std::vector<std::string> keys;
    for (const json::Member& m : merge_known_and_extra(known, &extra)) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"future", "zoom", "other", "theme"}));
    EXPECT_EQ(json_dumps_pretty(Value(merge_known_and_extra(known, nullptr))), json_dumps_pretty(Value(known)));
}

}  // namespace
}  // namespace kestrova
