// The profile folder's location and the process-wide profile write gate.

#include "core/profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <regex>

#include "core/atomic_write.h"
#include "core/recent_files.h"
#include "core/recovery_store.h"
#include "core/settings.h"
#include "data_boundary/boundary.h"
#include "data_boundary/write_gate.h"
#include "profile_fixture.h"

namespace {

using namespace kestrova_test;
namespace platform = kestrova::platform;

// Restores the environment variables that choose the profile folder.
class EnvironmentGuard {
public:
    // An empty optional records that the variable was unset, so the destructor can unset it again
    // rather than set it to an empty string.
    EnvironmentGuard() : local_(platform::env("LOCALAPPDATA")), home_(platform::env("HOME")) {}
    ~EnvironmentGuard() {
        restore("LOCALAPPDATA", local_);
        restore("HOME", home_);
    }

private:
    // The overwrite flag of 1 replaces any value a test set in between.
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    std::optional<std::string> local_;
    std::optional<std::string> home_;
};

// With HOME pointing at a private folder, an unset, empty, relative or "./"-relative LOCALAPPDATA
// all fall back to HOME. Only an absolute value such as "/var/local-app" becomes the base for the
// fixed suffix.
TEST(DataRoot, EnvironmentChoiceTreatsEmptyOrRelativeLocalAppDataAsUnset) {
    const fs::path home = platform::create_private_temp_dir(platform::temp_root(), "kestrova-home-");
    // The two-level folder that is appended to whichever base is chosen.
    const fs::path suffix = fs::path("Quorvin Works") / "Kestrova Suite";
    {
        EnvironmentGuard guard;
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("LOCALAPPDATA");
        EXPECT_EQ(kestrova::data_root_from_environment(), home / suffix);

        const std::pair<const char*, fs::path> cases[] = {
            {"", home / suffix},
            {"relative/dir", home / suffix},
            {"./local", home / suffix},
            {"/var/local-app", fs::path("/var/local-app") / suffix},
        };
        for (const auto& [value, expected] : cases) {
            ::setenv("LOCALAPPDATA", value, 1);
            EXPECT_EQ(kestrova::data_root_from_environment(), expected) << '"' << value << '"';
        }
    }
    // The folder is removed only after the guard's scope has ended, so HOME is already restored.
    fs::remove_all(home);
}

// data_root() keeps the value it first computed even when the environment changes. Only the
// override moves it, and passing an empty path restores the first value.
TEST(DataRoot, FixedOncePerProcessAndMovedOnlyByTheOverride) {
    // Clears any override left over, so that first is the root computed from the process itself.
    kestrova::set_data_root_override({});
    const fs::path first = kestrova::data_root();
    {
        EnvironmentGuard guard;
        ::setenv("LOCALAPPDATA", "/elsewhere", 1);
        // data_root_from_environment reads the variables afresh on each call, unlike data_root.
        EXPECT_EQ(kestrova::data_root_from_environment(), fs::path("/elsewhere/Quorvin Works/Kestrova Suite"));
        EXPECT_EQ(kestrova::data_root(), first);
    }

    kestrova::set_data_root_override("/profiles/test");
    EXPECT_EQ(kestrova::data_root(), fs::path("/profiles/test"));
    // The settings file, the recent list and the Recovery folder are all derived from data_root,
    // so they follow the override.
    EXPECT_EQ(kestrova::settings_file(), fs::path("/profiles/test/settings.json"));
    EXPECT_EQ(kestrova::recent_file(), fs::path("/profiles/test/recent_files.json"));
    EXPECT_EQ(kestrova::recovery_root(), fs::path("/profiles/test/Recovery"));
    kestrova::set_data_root_override({});
    EXPECT_EQ(kestrova::data_root(), first);
}

TEST(Profile, LocalTimestampAndModuleNames) {
    // Checks only the shape YYYY-MM-DDTHH:MM:SS, with loose digit ranges per field and no zone or
    // fraction.
    const std::string stamp = kestrova::local_timestamp();
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(20\d\d-(0\d|1[0-2])-[0-3]\d[T][0-2]\d:[0-5]\d:[0-6]\d)")))
        << stamp;
    for (std::string_view module : kestrova::MODULES) EXPECT_TRUE(kestrova::is_module_name(module)) << module;
    // Module names must match exactly: lowercase, unknown names, a trailing space and the empty
    // string are all refused.
    for (std::string_view other : {"", "writer", "Paint", "Writer "}) EXPECT_FALSE(kestrova::is_module_name(other));
}

// Settings, the recent list and snapshots are the user's alone, whatever the
// umask gives new files, and even where an older file was readable by others.
TEST_F(ProfileTest, ProfileFilesAreTheUsersAlone) {
    // Under umask 022 a new file would get 0644. The pre-existing settings file is also widened to
    // 0644, so the owner-only result must be imposed on existing files as well.
    const mode_t mask = ::umask(022);
    write_file(root_ / "settings.json", "{}");
    fs::permissions(root_ / "settings.json", static_cast<fs::perms>(0644));
    kestrova::AppSettings::load().save();
    kestrova::RecentFiles().add(root_ / "letter.kdoc");
    kestrova::RecoveryStore().save(kestrova::RecoveryRecord{"snap", "Writer", "t", "", "2025-01-01T00:00:00", {}, 1});
    ::umask(mask);
    for (const fs::path& file : {kestrova::settings_file(), kestrova::recent_file(), root_ / "Recovery" / "snap.json"}) {
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write) << file;
    }
}

// --- the write gate ---------------------------------------------------------

class WriteGateTest : public ProfileTest {
protected:
    // Adds a second private folder, outside the profile, to serve as the destination for writes
    // that must still succeed.
    void SetUp() override {
        ProfileTest::SetUp();
        outside_ = platform::create_private_temp_dir(platform::temp_root(), "kestrova-outside-");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(outside_, ignored);
        // sibling() lies beside root_ and not inside it, so it has to be removed on its own.
        fs::remove(sibling(), ignored);
        ProfileTest::TearDown();
    }
    // Shares the profile's name as a prefix, but is not inside it.
    fs::path sibling() const { return root_.string() + "-sibling.txt"; }

    // Fails if the action returns normally. Only ProfileWritesClosedError is caught, so any other
    // exception fails the test through gtest.
    template <typename Action>
    void expect_closed(Action action, const char* what) {
        try {
            action();
            ADD_FAILURE() << what << ": wrote into a closed profile";
        } catch (const kestrova::ProfileWritesClosedError& e) {
            EXPECT_STREQ(e.what(), "Profile writes are closed after a restore; restart Kestrova Suite.") << what;
        }
    }

    fs::path outside_;
};

// Before the gate closes, this stores a good snapshot, a damaged settings file, a damaged
// snapshot, and an outside link that leads back into the profile.
TEST_F(WriteGateTest, ClosedProfileRefusesEveryWriterButOutsideWritesWork) {
    kestrova::RecoveryStore store;
    store.save(kestrova::RecoveryRecord{"kept", "Writer", "t", "", "2025-01-01T00:00:00", {}, 1});
    write_file(root_ / "settings.json", "{broken");
    write_file(root_ / "Recovery" / "bad.json", "{broken");
    fs::create_directory_symlink(root_, outside_ / "link-to-profile");

    EXPECT_FALSE(kestrova::profile_writes_closed());
    // Every write path below must now throw, whether it is a direct atomic write or one made
    // through settings, the recent list, the recovery store or quarantine.
    kestrova::close_profile_writes(kestrova::data_root());
    EXPECT_TRUE(kestrova::profile_writes_closed());

    expect_closed([&] { kestrova::atomic_write_text(root_ / "notes.json", "{}"); }, "atomic text");
    expect_closed([&] { kestrova::atomic_write_json(root_ / "new" / "x.json", kestrova::json::Object{}); },
                  "atomic json into a new folder");
    // "missing" does not exist, yet the path still lands in root_ once ".." is taken into account,
    // so it must be refused.
    expect_closed([&] { kestrova::atomic_write_text(root_ / "missing" / ".." / "a.json", "{}"); }, "dot-dot");
    // The path reaches the profile only through the directory link, so the check has to follow
    // links.
    expect_closed([&] { kestrova::atomic_write_text(outside_ / "link-to-profile" / "b.json", "{}"); },
                  "through a link");
    expect_closed([&] { kestrova::AppSettings().save(); }, "settings");
    expect_closed([&] { kestrova::RecentFiles().add(outside_ / "doc.kdoc"); }, "recent files");
    expect_closed([&] { store.save(kestrova::RecoveryRecord{"other", "Writer", "", "", "", {}, 1}); },
                  "recovery save");
    expect_closed([&] { store.remove("kept"); }, "recovery remove");
    expect_closed([&] { kestrova::quarantine_copy(root_ / "settings.json", "test"); }, "quarantine copy");

    // Nothing reached the disk.
    EXPECT_EQ(names_in(root_), (std::vector<std::string>{"Recovery", "settings.json"}));
    // bad.json was not moved to quarantine, and no new snapshot appeared.
    EXPECT_EQ(names_in(root_ / "Recovery"), (std::vector<std::string>{"bad.json", "kept.json"}));

    // Loading still works: damaged files give read-only defaults and stay in place.
    const kestrova::AppSettings settings = kestrova::AppSettings::load();
    // Damaged settings still load as read-only defaults, and with the gate closed they are not
    // moved aside.
    EXPECT_TRUE(settings.read_only());
    // Listing skips the damaged snapshot but leaves it in place, as the next checks show.
    const std::vector<kestrova::RecoveryRecord> listed = store.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].recovery_id, "kept");
    EXPECT_EQ(names_in(root_), (std::vector<std::string>{"Recovery", "settings.json"}));
    EXPECT_EQ(read_file(root_ / "Recovery" / "bad.json"), "{broken");

    // Outside the closed profile, and in a folder whose name merely starts
    // with the profile's, writes go on.
    kestrova::atomic_write_text(outside_ / "elsewhere.txt", "ok");
    EXPECT_EQ(read_file(outside_ / "elsewhere.txt"), "ok");
    // This path starts with the profile's path as a string but is a different entry, so the gate
    // must compare path components rather than text.
    kestrova::atomic_write_text(sibling(), "ok");
    EXPECT_EQ(read_file(sibling()), "ok");

    // TearDown calls this hook too, so a test that fails early does not leave the gate closed for
    // later tests.
    kestrova::testing::reopen_profile_writes();
    EXPECT_FALSE(kestrova::profile_writes_closed());
    kestrova::atomic_write_text(root_ / "notes.json", "{}");
    EXPECT_EQ(read_file(root_ / "notes.json"), "{}");
}

}  // namespace
