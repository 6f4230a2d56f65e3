// The profile's lock and the private folder it lives in; where data files
// are found from a program's folder.

#include "platform/data_files.h"
#include "platform/instance_lock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace platform = kestrova::platform;
using kestrova::test::put_file;

// Points XDG_RUNTIME_DIR at `folder` for one test.
class RuntimeDir {
public:
    // The old value is copied into old_ so the destructor can restore it, or unset the variable if
    // there was none.
    explicit RuntimeDir(const fs::path& folder) {
        if (const char* old = ::getenv("XDG_RUNTIME_DIR")) old_ = old;
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    ~RuntimeDir() {
        if (old_) {
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

private:
    std::optional<std::string> old_;
};

class InstanceLockTest : public kestrova::test::TempDirTest {};

TEST_F(InstanceLockTest, OneHolderAtATimeAndFreeAgainWhenReleased) {
    RuntimeDir runtime(dir_);
    const platform::InstancePlaces places = platform::instance_places(dir_ / "profile");
    // Lock and socket share a kestrova-suite folder under XDG_RUNTIME_DIR, whose mode must be
    // exactly owner-only.
    EXPECT_EQ(places.lock_file.parent_path(), dir_ / "kestrova-suite");
    EXPECT_EQ(places.socket.parent_path(), dir_ / "kestrova-suite");
    EXPECT_EQ(fs::status(dir_ / "kestrova-suite").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(dir_ / "profile")) << "the profile is not touched";
    {
        auto held = platform::InstanceLock::try_acquire(places.lock_file);
        ASSERT_TRUE(held);
        // The lock also refuses a second holder within the same process.
        EXPECT_FALSE(platform::InstanceLock::try_acquire(places.lock_file)) << "a second holder while held";
        // Another profile has a lock of its own.
        EXPECT_TRUE(platform::InstanceLock::try_acquire(platform::instance_places(dir_ / "other").lock_file));
        // Moving hands the hold to moved, so resetting the moved-from optional does not release
        // it.
        platform::InstanceLock moved = std::move(*held);
        held.reset();
        EXPECT_FALSE(platform::InstanceLock::try_acquire(places.lock_file)) << "moving keeps it held";
    }
    // moved was destroyed at the end of the block, which frees the lock.
    EXPECT_TRUE(platform::InstanceLock::try_acquire(places.lock_file));
}

TEST_F(InstanceLockTest, OneProfileReachedByTwoSpellingsHasOneLock) {
    RuntimeDir runtime(dir_);
    fs::create_directories(dir_ / "real" / "profile");
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
    const fs::path lock = platform::instance_places(dir_ / "real" / "profile").lock_file;
    // A symlinked parent, a detour through a folder that does not exist followed by "..", and a
    // trailing separator all resolve to the same lock file.
    for (const fs::path& other : {dir_ / "link" / "profile", dir_ / "real" / "x" / ".." / "profile",
                                  dir_ / "real" / "profile" / ""}) {
        EXPECT_EQ(platform::instance_places(other).lock_file, lock) << other;
    }
}

TEST_F(InstanceLockTest, AFolderOthersCanEnterOrALinkIsRefused) {
    RuntimeDir runtime(dir_);
    fs::create_directory(dir_ / "kestrova-suite");
    ::chmod((dir_ / "kestrova-suite").c_str(), 0755);
    EXPECT_THROW(platform::instance_places(dir_ / "profile"), std::runtime_error);
    fs::remove(dir_ / "kestrova-suite");
    fs::create_directory(dir_ / "elsewhere");
    ::chmod((dir_ / "elsewhere").c_str(), 0700);
    // A link to an owner-only folder is refused as well, even though its target is private.
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "kestrova-suite");
    EXPECT_THROW(platform::instance_places(dir_ / "profile"), std::runtime_error);
}

TEST_F(InstanceLockTest, WithoutARuntimeFolderAFolderInTmpServes) {
    RuntimeDir runtime(dir_ / "missing");
    const platform::InstancePlaces places = platform::instance_places(dir_ / "profile");
    // The fallback folder's name carries the effective user id, so each user gets a separate one.
    EXPECT_EQ(places.lock_file.parent_path(), fs::path("/tmp") / ("kestrova-suite-" + std::to_string(::geteuid())));
}

class DataFilesTest : public kestrova::test::TempDirTest {};

// find_data_root first looks for an installed tree, where share/ sits beside the program folder's
// parent. Otherwise it looks for a build tree marked by CMakeCache.txt with its own staged share/.
// A hit counts only when the marker file exists.
TEST_F(DataFilesTest, InstalledTreeThenBuildTreeElseNothing) {
    const fs::path marker = "kestrova-suite/README.md";
    // Installed: PREFIX/bin beside PREFIX/share.
    fs::create_directories(dir_ / "prefix" / "bin");
    fs::create_directories(dir_ / "prefix" / "share" / "kestrova-suite");
    // A build tree: its programs a few folders down, share/ at its top.
    fs::create_directories(dir_ / "build" / "src" / "app");
    fs::create_directories(dir_ / "build" / "share" / "kestrova-suite");
    put_file(dir_ / "build" / "CMakeCache.txt", "");
    // A build tree without staged data, inside a folder whose share/ has it.
    fs::create_directories(dir_ / "outer" / "share" / "kestrova-suite");
    put_file(dir_ / "outer" / "share" / marker, "");
    fs::create_directories(dir_ / "outer" / "b" / "tools");
    put_file(dir_ / "outer" / "b" / "CMakeCache.txt", "");
    // Deeper than a build tree's programs sit.
    fs::create_directories(dir_ / "build" / "a" / "b" / "c" / "d" / "e");

    struct Case {
        fs::path program_dir;
        std::optional<fs::path> found;
    };
    const std::vector<Case> cases = {
        {dir_ / "prefix" / "bin", std::nullopt},  // marker not there yet
        {dir_ / "build" / "src" / "app", dir_ / "build" / "share"},
        {dir_ / "build", dir_ / "build" / "share"},
        {dir_ / "outer" / "b" / "tools", std::nullopt},
        {dir_ / "build" / "a" / "b" / "c" / "d" / "e", std::nullopt},
    };
    // Written after the cases are built but before they are checked, so the build tree has its
    // data.
    put_file(dir_ / "build" / "share" / marker, "");
    for (const Case& c : cases) EXPECT_EQ(platform::find_data_root(c.program_dir, marker), c.found) << c.program_dir;
    put_file(dir_ / "prefix" / "share" / marker, "");
    EXPECT_EQ(platform::find_data_root(dir_ / "prefix" / "bin", marker), dir_ / "prefix" / "share");
}

}  // namespace
