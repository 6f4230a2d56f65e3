// AppSettings: defaults, clamping, read-only fallbacks and the written file.

#include "core/settings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "data_boundary/boundary.h"
#include "data_boundary/json_codec.h"
#include "profile_fixture.h"

namespace {

using namespace kestrova_test;
using kestrova::AppSettings;
namespace json = kestrova::json;

// Exact load_error text for any wrongly typed known member, shared so that two tests pin the same
// wording.
constexpr const char* WRONG_TYPES_MESSAGE =
    "Invalid settings values; defaults are active and the original file is preserved.";

// Returns member keys in stored order, so tests can check the order in which members are written
// and not only that they exist.
std::vector<std::string> keys_of(const json::Object& object) {
    std::vector<std::string> keys;
    for (const json::Member& m : object) keys.push_back(m.key);
    return keys;
}

// Every visible field equals the defaults of a fresh object.
void expect_default_values(const AppSettings& s) {
    // The booleans are compared with a freshly constructed object rather than literals, so only
    // the theme, the two integers and the format pin concrete default values here.
    const AppSettings d;
    EXPECT_EQ(s.theme, "Midnight Copper");
    EXPECT_EQ(s.autosave_seconds, 30);
    EXPECT_EQ(s.default_zoom, 100);
    EXPECT_EQ(s.reopen_last_document, d.reopen_last_document);
    EXPECT_EQ(s.show_word_count, d.show_word_count);
    EXPECT_EQ(s.default_format, "kdoc");
    EXPECT_EQ(s.live_spellcheck, d.live_spellcheck);
    EXPECT_EQ(s.sidebar_collapsed, d.sidebar_collapsed);
    EXPECT_EQ(s.auto_check_updates, d.auto_check_updates);
}

using SettingsTest = ProfileTest;

// The data root points at a nested path that does not exist yet: load must leave the disk
// untouched, and only save creates both folder levels.
TEST_F(SettingsTest, MissingFileGivesWritableDefaultsAndFirstSaveCreatesFolders) {
    const fs::path profile = root_ / "Quorvin Works" / "Kestrova Suite";
    kestrova::set_data_root_override(profile);

    const AppSettings settings = AppSettings::load();
    expect_default_values(settings);
    EXPECT_FALSE(settings.read_only());
    EXPECT_EQ(settings.load_error(), std::nullopt);
    EXPECT_FALSE(fs::exists(profile)) << "loading must not create the profile";

    EXPECT_TRUE(settings.save());
    ASSERT_TRUE(fs::is_regular_file(profile / "settings.json"));
    // A single entry shows that save leaves no temporary or side file next to settings.json.
    EXPECT_EQ(names_in(profile), std::vector<std::string>{"settings.json"});

    const AppSettings again = AppSettings::load();
    expect_default_values(again);
    EXPECT_FALSE(again.read_only());
}

// Saving a default object without any load writes to kestrova::settings_file() under the fixture
// root; the expected text is two-space indented, one member per line, with schema_version first.
TEST_F(SettingsTest, DefaultFileHasTheDocumentedLayout) {
    ASSERT_TRUE(AppSettings().save());
    const AppSettings d;
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"schema_version", "1"},
        {"theme", "\"Midnight Copper\""},
        {"autosave_seconds", "30"},
        {"default_zoom", "100"},
        {"reopen_last_document", d.reopen_last_document ? "true" : "false"},
        {"show_word_count", d.show_word_count ? "true" : "false"},
        {"default_format", "\"kdoc\""},
        {"live_spellcheck", d.live_spellcheck ? "true" : "false"},
        {"sidebar_collapsed", d.sidebar_collapsed ? "true" : "false"},
        {"auto_check_updates", d.auto_check_updates ? "true" : "false"},
    };
    std::string expected = "{\n";
    // With ten fields, i + 1 < 10 fails only at i = 9, so every line but the last gets a trailing
    // comma.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        expected += fmt::format("  \"{}\": {}{}\n", fields[i].first, fields[i].second,
                                i + 1 < fields.size() ? "," : "");
    }
    // No newline follows the closing brace: the file must end exactly there.
    expected += "}";
    EXPECT_EQ(read_file(kestrova::settings_file()), expected);
}

TEST_F(SettingsTest, IntegersAreClampedOnLoad) {
    struct Case {
        const char* text;
        std::int64_t autosave;
        std::int64_t zoom;
    };
    // From the cases, autosave_seconds clamps into [10, 3600] and default_zoom into [50, 200], and
    // a missing member keeps its default of 30 or 100. For example, 5 becomes 10, 100000 becomes
    // 3600 and zoom 201 becomes 200.
    const Case cases[] = {
        {R"({"autosave_seconds": 5})", 10, 100},
        {R"({"autosave_seconds": 100000})", 3600, 100},
        {R"({"autosave_seconds": 45, "default_zoom": 150})", 45, 150},
        {R"({"default_zoom": 20})", 30, 50},
        {R"({"default_zoom": 201})", 30, 200},
        {R"({"autosave_seconds": -7, "default_zoom": -1})", 10, 50},
        // Integers beyond 64 bits still clamp instead of wrapping around.
        {R"({"autosave_seconds": 100000000000000000000000})", 3600, 100},
        {R"({"default_zoom": -100000000000000000000000})", 30, 50},
    };
    // Each case overwrites the same file, so every load sees only that case's text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(kestrova::settings_file(), c.text);
        const AppSettings s = AppSettings::load();
        EXPECT_EQ(s.autosave_seconds, c.autosave);
        EXPECT_EQ(s.default_zoom, c.zoom);
        // Clamping is silent: an out-of-range number neither makes the file read-only nor sets an
        // error.
        EXPECT_FALSE(s.read_only());
        EXPECT_EQ(s.load_error(), std::nullopt);
    }
}

TEST_F(SettingsTest, AnyWrongTypeMakesEveryFieldDefaultAndTheFileReadOnly) {
    // Each case has one wrongly typed member beside valid ones: bool for int, int for string, 1.0
    // for an integer, 0 for a bool, null for a string, "60" for an int. The valid members must
    // fall back too, so typing is all-or-nothing and nothing is coerced.
    const char* cases[] = {
        R"({"autosave_seconds": true, "theme": "Paper", "default_zoom": 150})",
        R"({"theme": 7, "autosave_seconds": 45, "sidebar_collapsed": true})",
        R"({"default_zoom": 1.0, "default_format": "txt"})",
        R"({"live_spellcheck": 0, "theme": "Paper"})",
        R"({"default_format": null, "show_word_count": false})",
        R"({"autosave_seconds": "60"})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        write_file(kestrova::settings_file(), text);
        const AppSettings s = AppSettings::load();
        expect_default_values(s);
        EXPECT_TRUE(s.read_only());
        EXPECT_EQ(s.load_error(), std::optional<std::string>(WRONG_TYPES_MESSAGE));
        EXPECT_FALSE(s.save());
        // The refused save must leave the original text byte for byte.
        EXPECT_EQ(read_file(kestrova::settings_file()), text);
    }
}

// Schema 2 is above the supported 1: values are still read and schema_version() reports 2, but
// save is refused even after a change.
TEST_F(SettingsTest, NewerSchemaKeepsValuesButWritesNothing) {
    const std::string text = R"({"schema_version": 2, "theme": "Paper", "autosave_seconds": 45, "future": [1]})";
    write_file(kestrova::settings_file(), text);
    AppSettings s = AppSettings::load();
    EXPECT_EQ(s.theme, "Paper");
    EXPECT_EQ(s.autosave_seconds, 45);
    EXPECT_EQ(s.schema_version(), 2);
    EXPECT_TRUE(s.read_only());
    EXPECT_EQ(s.load_error(),
              std::optional<std::string>("Settings schema 2 is newer than this Kestrova build; settings are read-only."));
    s.theme = "Changed";
    EXPECT_FALSE(s.save());
    EXPECT_EQ(read_file(kestrova::settings_file()), text);
    // Only settings.json exists under the root, so a newer schema makes no Quarantine folder,
    // unlike a damaged file.
    EXPECT_EQ(names_in(root_), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsTest, InvalidSchemaVersionIsReadOnlyButValuesAreUsed) {
    // Boolean, zero, negative, float, string and null are all rejected; the other values still
    // apply and clamp (zoom 20 becomes 50), schema_version() falls back to 1, and the file becomes
    // read-only.
    for (const char* version : {"true", "0", "-3", "1.0", "\"1\"", "null"}) {
        SCOPED_TRACE(version);
        // The doubled braces are fmt escapes for literal braces around the substituted version.
        const std::string text = fmt::format(R"({{"schema_version": {}, "theme": "Paper", "default_zoom": 20}})", version);
        write_file(kestrova::settings_file(), text);
        const AppSettings s = AppSettings::load();
        EXPECT_EQ(s.theme, "Paper");
        EXPECT_EQ(s.default_zoom, 50);
        EXPECT_EQ(s.schema_version(), 1);
        EXPECT_TRUE(s.read_only());
        EXPECT_EQ(s.load_error(), std::optional<std::string>("Invalid settings schema_version."));
        EXPECT_FALSE(s.save());
        EXPECT_EQ(read_file(kestrova::settings_file()), text);
    }
}

// Both faults are present; the wrong-type handling takes precedence, so defaults are active and
// its message is reported instead of the schema message.
TEST_F(SettingsTest, WrongTypeMessageWinsOverInvalidSchemaVersion) {
    write_file(kestrova::settings_file(), R"({"schema_version": "x", "theme": 7})");
    const AppSettings s = AppSettings::load();
    expect_default_values(s);
    EXPECT_EQ(s.load_error(), std::optional<std::string>(WRONG_TYPES_MESSAGE));
}

TEST_F(SettingsTest, UnknownMembersSurviveUnchangedAndComeFirst) {
    // The unknown members hold a nested object, a float, null, a non-ASCII string and an integer
    // beyond 64 bits. Original order is theme, zeta, schema_version, alpha.
    write_file(kestrova::settings_file(),
               R"({"theme": "Paper", "zeta": {"b": [1, 2.5, null], "a": "é"}, "schema_version": 1, "alpha": 100000000000000000000000})");
    AppSettings s = AppSettings::load();
    ASSERT_FALSE(s.read_only());
    s.default_zoom = 120;
    ASSERT_TRUE(s.save());

    // Re-parsed with the strict parser so that the checks compare values and key order, not
    // spacing.
    const json::Value written = kestrova::strict_json_loads(read_file(kestrova::settings_file()));
    ASSERT_TRUE(written.is_object());
    const json::Object& object = written.as_object();
    // The unknown keys come first in their original relative order, then every known key in the
    // fixed layout order, including those that were absent and now carry defaults.
    const std::vector<std::string> expected_keys = {
        "zeta", "alpha", "schema_version", "theme", "autosave_seconds", "default_zoom", "reopen_last_document",
        "show_word_count", "default_format", "live_spellcheck", "sidebar_collapsed", "auto_check_updates"};
    EXPECT_EQ(keys_of(object), expected_keys);
    const json::Value zeta = kestrova::strict_json_loads(R"({"b": [1, 2.5, null], "a": "é"})");
    EXPECT_EQ(*object.find("zeta"), zeta);
    // Nested key order b then a is kept rather than sorted.
    EXPECT_EQ(keys_of(object.find("zeta")->as_object()), (std::vector<std::string>{"b", "a"}));
    // The 24-digit integer survives as a BigInt with its exact digits.
    EXPECT_EQ(*object.find("alpha"), json::Value(json::BigInt{"100000000000000000000000"}));
    EXPECT_EQ(*object.find("theme"), json::Value("Paper"));
    EXPECT_EQ(*object.find("default_zoom"), json::Value(120));

    // A second round trip changes nothing.
    const std::string first = read_file(kestrova::settings_file());
    // Loading and saving the file written by the first save must reproduce it byte for byte.
    ASSERT_TRUE(AppSettings::load().save());
    EXPECT_EQ(read_file(kestrova::settings_file()), first);
}

TEST_F(SettingsTest, DamagedFileGivesReadOnlyDefaultsAndOneQuarantineCopy) {
    struct Case {
        const char* text;
        std::string error_prefix;
    };
    // Cases are a syntax error, an empty file, a duplicate key, an array root and bytes that fail
    // UTF-8 decoding.
    const Case cases[] = {
        {"{not json", "Invalid JSON data: "},
        {"", "Invalid JSON data: "},
        {R"({"theme": "a", "theme": "b"})", "Duplicate JSON key: 'theme'"},
        {"[1, 2]", "Unexpected JSON root type in settings.json."},
        {"\xff\xfe{}", "JSON data is not valid UTF-8."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Clearing the folder per case keeps the later count of exactly one copy meaningful.
        fs::remove_all(root_ / "Quarantine");
        write_file(kestrova::settings_file(), c.text);

        // Loading twice checks that a repeated load of the same damage adds no second copy.
        for (int round = 0; round < 2; ++round) {
            const AppSettings s = AppSettings::load();
            expect_default_values(s);
            EXPECT_TRUE(s.read_only());
            ASSERT_TRUE(s.load_error().has_value());
            EXPECT_TRUE(s.load_error()->starts_with(c.error_prefix)) << *s.load_error();
            EXPECT_FALSE(s.save());
        }
        EXPECT_EQ(read_file(kestrova::settings_file()), c.text);
        const std::vector<std::string> copies = names_in(root_ / "Quarantine");
        ASSERT_EQ(copies.size(), 1u);
        // The copy name starts with the original file name and ends with .quarantine; its content
        // equals the damaged bytes.
        EXPECT_TRUE(copies[0].starts_with("settings.json.")) << copies[0];
        EXPECT_TRUE(copies[0].ends_with(".quarantine")) << copies[0];
        EXPECT_EQ(read_file(root_ / "Quarantine" / copies[0]), c.text);
    }
}

// A symlink, even to a valid file, is refused: defaults, read-only, and no Quarantine folder
// because links are never copied.
TEST_F(SettingsTest, LinkedSettingsFileIsRefusedAndNotCopied) {
    write_file(root_ / "elsewhere.json", R"({"theme": "Paper"})");
    fs::create_symlink(root_ / "elsewhere.json", kestrova::settings_file());
    const AppSettings linked = AppSettings::load();
    expect_default_values(linked);
    EXPECT_TRUE(linked.read_only());
    EXPECT_EQ(linked.load_error(), std::optional<std::string>("settings.json is not a regular local file."));
    EXPECT_FALSE(fs::exists(root_ / "Quarantine"));

    // A dangling link is simply no file: writable defaults.
    fs::remove(root_ / "elsewhere.json");
    const AppSettings dangling = AppSettings::load();
    EXPECT_FALSE(dangling.read_only());
    EXPECT_EQ(dangling.load_error(), std::nullopt);
}

// Calls the tolerant loader directly with an empty object as its default.
TEST_F(SettingsTest, RepeatedTolerantLoadsReuseTheSameQuarantineCopy) {
    write_file(kestrova::settings_file(), "{broken");
    const auto empty_object = [] { return json::Value(json::Object{}); };
    const kestrova::JsonLoadResult first = kestrova::load_json_or_default(kestrova::settings_file(), empty_object);
    const kestrova::JsonLoadResult second = kestrova::load_json_or_default(kestrova::settings_file(), empty_object);
    ASSERT_TRUE(first.quarantine_copy.has_value());
    // The copy name carries the slug of the error kind between dots.
    EXPECT_TRUE(first.quarantine_copy->filename().string().find(".datacorruptionerror.") != std::string::npos);
    // The same damaged bytes map to the same copy path on a second load.
    EXPECT_EQ(second.quarantine_copy, first.quarantine_copy);
    EXPECT_EQ(names_in(root_ / "Quarantine").size(), 1u);

    // Different damage is a different file and gets its own copy.
    write_file(kestrova::settings_file(), "{broken differently");
    const kestrova::JsonLoadResult third = kestrova::load_json_or_default(kestrova::settings_file(), empty_object);
    ASSERT_TRUE(third.quarantine_copy.has_value());
    EXPECT_NE(third.quarantine_copy, first.quarantine_copy);
    EXPECT_EQ(names_in(root_ / "Quarantine").size(), 2u);
}

TEST_F(SettingsTest, UncreatableQuarantineFolderStillGivesReadOnlyDefaults) {
    // A plain file occupies the Quarantine path, so the folder cannot be created.
    write_file(root_ / "Quarantine", "I am a file");
    write_file(kestrova::settings_file(), "{broken");

    // Default-constructed first so that ASSERT_NO_THROW can wrap just the assignment from load.
    AppSettings s;
    ASSERT_NO_THROW(s = AppSettings::load());
    expect_default_values(s);
    EXPECT_TRUE(s.read_only());
    EXPECT_FALSE(s.save());

    const kestrova::JsonLoadResult result = kestrova::load_json_or_default(
        kestrova::settings_file(), [] { return json::Value(json::Object{}); });
    EXPECT_TRUE(result.read_only);
    // No copy path is reported because none could be made; both files keep their contents.
    EXPECT_EQ(result.quarantine_copy, std::nullopt);
    EXPECT_EQ(read_file(root_ / "Quarantine"), "I am a file");
    EXPECT_EQ(read_file(kestrova::settings_file()), "{broken");
}

}  // namespace
