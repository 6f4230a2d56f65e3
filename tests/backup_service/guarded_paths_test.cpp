// Guarded profile paths: real links and folders swapped between the check
// and the use, and the fake probe for junctions, mounts and attributes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "backup_service/guarded_paths.h"
#include "data_boundary/sha256.h"
#include "fake_path_probe.h"
#include "platform/platform.h"
#include "support/error_of.h"

namespace {

using namespace kestrova;
using namespace kestrova::backup_detail;
namespace fs = std::filesystem;

// The result is compared with an empty string wherever an action is expected to pass, as in the
// mount cases below, so an action that throws nothing yields "".
std::string refusal(const std::function<void()>& action) { return test::error_of<BackupIntegrityError>(action); }

// The file is opened with truncation in binary mode, so its size is exactly the bytes given: "abc"
// gives the 3 that the identity tests expect.
void write_file(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Test folders live in the build tree: a /tmp bound over another folder
// would be a mount redirection on the chain and trip the mount check.
class GuardedPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // canonical removes any link above the temporary folder, so every path built from base_
        // matches the real chain text that the refusal messages quote.
        base_ = fs::canonical(platform::create_private_temp_dir(fs::current_path(), "guarded-paths-test-"));
    }
    void TearDown() override { fs::remove_all(base_); }

    // Moves a folder away and puts a new, empty one of the same name in its place.
    void swap_folder(const fs::path& folder) {
        // The old folder keeps its file number under the ".old" name. The new folder has the same
        // path but a different identity, which is exactly what the rechecks must catch.
        fs::rename(folder, folder.string() + ".old");
        fs::create_directory(folder);
    }

    fs::path base_;
    // probe_ has no effect until a ScopedPathProbe installs it, so each test does its real-file
    // setup first and installs the probe afterwards.
    test::FakePathProbe probe_;
};

// Dots are folded by text, so "a/./b/../c" becomes current_path/a/c. A trailing slash is dropped,
// "/" stays "/", and a leading "~" becomes the home folder.
TEST_F(GuardedPathsTest, AbsolutePathsAreMadeByTextAlone) {
    EXPECT_EQ(absolute_without_resolution("a/./b/../c"), fs::current_path() / "a/c");
    EXPECT_EQ(absolute_without_resolution("/x/y/"), fs::path("/x/y"));
    EXPECT_EQ(absolute_without_resolution("/"), fs::path("/"));
    EXPECT_EQ(absolute_without_resolution("~/profile"), platform::home_dir() / "profile");
    // A link on the way is kept, not resolved.
    fs::create_directory_symlink(base_, base_ / "link");
    // base_/link/../x gives base_/x by dropping "link" and "..", not by reading where the link
    // points.
    EXPECT_EQ(absolute_without_resolution(base_ / "link" / ".." / "x"), base_ / "x");
    // chain_components lists every prefix from the root down: "/a/b" gives "/", "/a" and "/a/b".
    EXPECT_EQ(refusal([] { chain_components("relative/path"); }), "filesystem path must be absolute");
    const std::vector<fs::path> components = chain_components("/a/b");
    EXPECT_EQ(components, (std::vector<fs::path>{"/", "/a", "/a/b"}));
}

// identity takes an optional second argument that adds the size: 3 for "abc", and no size without
// it. A link is refused rather than followed, a missing path is refused, and lstat_or_none still
// describes the link itself.
TEST_F(GuardedPathsTest, IdentitiesDoNotFollowLinks) {
    write_file(base_ / "f", "abc");
    fs::create_symlink(base_ / "f", base_ / "l");
    const PathIdentity plain = identity(base_ / "f");
    const PathIdentity with_state = identity(base_ / "f", true);
    EXPECT_FALSE(plain.size.has_value());
    ASSERT_TRUE(with_state.size.has_value());
    EXPECT_EQ(*with_state.size, 3u);
    EXPECT_EQ(plain.kind, static_cast<std::uint32_t>(S_IFREG));
    EXPECT_EQ(refusal([&] { identity(base_ / "l"); }), "filesystem path is linked or a reparse point: " + (base_ / "l").string());
    EXPECT_EQ(refusal([&] { identity(base_ / "none"); }), "filesystem path identity is unavailable: " + (base_ / "none").string());
    EXPECT_FALSE(lstat_or_none(base_ / "none").has_value());
    ASSERT_TRUE(lstat_or_none(base_ / "l").has_value());
    EXPECT_TRUE(info_is_linked(*lstat_or_none(base_ / "l")));
}

// Without the create flag the first missing level (base_/a) is named. With it, every missing level
// is made with mode 0700, and the guard holds one (path, identity) pair per chain component,
// ending with the profile.
TEST_F(GuardedPathsTest, ChainCreatesMissingLevelsPrivately) {
    const fs::path profile = base_ / "a" / "b" / "Kestrova";
    EXPECT_EQ(refusal([&] { prepare_backup_source(profile); }), "required directory is missing: " + (base_ / "a").string());
    const BackupSourceGuard guard = prepare_backup_source(profile, true);
    EXPECT_EQ(guard.root, profile);
    EXPECT_EQ(guard.chain.size(), chain_components(profile).size());
    EXPECT_EQ(guard.chain.back().first, profile);
    for (const fs::path& level : {base_ / "a", base_ / "a" / "b", profile}) {
        EXPECT_EQ(fs::status(level).permissions() & fs::perms::all, fs::perms::owner_all) << level;
    }
    recheck_backup_source_guard(guard);
    // validate_safe_existing_chain walks the chain again and returns the profile's identity, which
    // must equal the one stored when the guard was made.
    EXPECT_EQ(validate_safe_existing_chain(profile), guard.chain.back().second);
}

// The first two checks use real links and files. The rest use the fake probe for what real files
// here cannot show: a reparse attribute, an unlisted mount, and a folder that cannot be created.
TEST_F(GuardedPathsTest, UnsafeChainComponentsAreRefused) {
    fs::create_directories(base_ / "real" / "profile");
    fs::create_directory_symlink(base_ / "real", base_ / "linked");
    write_file(base_ / "file", "x");
    EXPECT_EQ(refusal([&] { prepare_backup_source(base_ / "linked" / "profile"); }),
              "directory path is linked or a reparse point: " + (base_ / "linked").string());
    EXPECT_EQ(refusal([&] { prepare_backup_source(base_ / "file" / "profile", true); }),
              "path component is not a directory: " + (base_ / "file").string());

    // From here to the end of the test every path look goes through probe_.
    platform::ScopedPathProbe scope(probe_);
    probe_.mark_reparse(base_ / "real");
    EXPECT_EQ(refusal([&] { prepare_backup_source(base_ / "real" / "profile"); }),
              "directory path is linked or a reparse point: " + (base_ / "real").string());
    // clear assigns a fresh FakePathProbe to the same object, so the installed scope keeps
    // pointing at it with every mark gone.
    probe_.clear();
    probe_.mark_mount(base_ / "real");
    EXPECT_EQ(refusal([&] { prepare_backup_source(base_ / "real" / "profile"); }),
              "directory path crosses a mount redirection: " + (base_ / "real").string());
    // The anchor may be a mount point (a drive root); "/" always is one.
    probe_.clear();
    // Marking "/" as a mount is accepted because the anchor of the chain may be a mount point,
    // while the same mark on base_/real above was refused.
    probe_.mark_mount("/");
    EXPECT_NO_THROW(prepare_backup_source(base_ / "real" / "profile"));
    probe_.refuse_create(base_ / "new");
    EXPECT_EQ(refusal([&] { prepare_backup_source(base_ / "new" / "profile", true); }),
              "could not create protected directory: " + (base_ / "new").string());
    // fs::exists bypasses the probe, which confirms the refused creation left no folder behind.
    EXPECT_FALSE(fs::exists(base_ / "new"));
}

// This test expects a Linux host, where "/" and "/proc" are real mount points and /proc's
// mount-table entry has type "proc" and root "/".
TEST_F(GuardedPathsTest, RealMountPointsAreFound) {
    std::error_code error;
    EXPECT_TRUE(platform::path_probe().is_mount_point("/", error));
    EXPECT_TRUE(platform::path_probe().is_mount_point("/proc", error));
    EXPECT_FALSE(platform::path_probe().is_mount_point(base_, error));
    EXPECT_FALSE(error);
    const std::optional<platform::MountEntry> proc = platform::path_probe().mount_entry("/proc", error);
    ASSERT_TRUE(proc.has_value());
    EXPECT_EQ(proc->fs_type, "proc");
    EXPECT_EQ(proc->root, "/");
    EXPECT_FALSE(platform::path_probe().mount_entry(base_, error).has_value());
    EXPECT_FALSE(error);
    // /proc is a whole volume mounted into a folder: the chain passes it and
    // stops at the link below it.
    EXPECT_EQ(refusal([] { prepare_backup_source("/proc/self"); }), "directory path is linked or a reparse point: /proc/self");
}

// On POSIX every volume is mounted into a folder: a whole file system passes
// the chain like a drive root, a folder bound elsewhere or a file system a
// user can mount without privileges does not.
TEST_F(GuardedPathsTest, MountPointsOnTheChainByKind) {
    // A root of "/" means the whole file system is mounted at the folder. Any other root is a bind
    // of a subfolder, and FUSE types are refused whatever their root.
    const fs::path volume = base_ / "volume";
    const fs::path profile = volume / "Local" / "Kestrova";
    fs::create_directories(profile);
    struct Case {
        const char* what;
        const char* root;
        const char* type;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"partition", "/", "ext4", true},
        {"tmpfs", "/", "tmpfs", true},
        {"bind mount of a folder", "/srv/elsewhere", "ext4", false},
        {"FUSE", "/", "fuse", false},
        {"named FUSE", "/", "fuse.sshfs", false},
        {"FUSE block device", "/", "fuseblk", false},
    };
    platform::ScopedPathProbe scope(probe_);
    const std::string refused = "directory path crosses a mount redirection: " + volume.string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        probe_.clear();
        // mark_mount with an entry makes both is_mount_point and mount_entry answer for volume
        // with this case's root and type.
        probe_.mark_mount(volume, platform::MountEntry{1, c.root, volume.string(), c.type});
        // Backup and restore preparation must give the same answer for a mount on the chain above
        // the profile.
        EXPECT_EQ(refusal([&] { prepare_backup_source(profile); }), c.accepted ? "" : refused);
        EXPECT_EQ(refusal([&] { prepare_restore_guard(profile); }), c.accepted ? "" : refused);
    }
    // A mount point the mount table does not describe is refused.
    probe_.clear();
    // Without an entry, mount_entry falls through to the real probe, which finds nothing for a
    // plain folder (as shown for base_ above), so the mount is undescribed.
    probe_.mark_mount(volume);
    EXPECT_EQ(refusal([&] { prepare_backup_source(profile); }), refused);
    // The profile folder itself is renamed by a restore, which no mount point allows.
    probe_.clear();
    // An ext4 whole-volume mount, accepted above on the chain, is still refused when it is the
    // restore target itself.
    probe_.mark_mount(profile, platform::MountEntry{1, "/", profile.string(), "ext4"});
    EXPECT_EQ(refusal([&] { prepare_restore_guard(profile); }), "Kestrova restore target is a mount redirection");
}

// Each block takes a fresh guard and then changes exactly one thing: the parent's identity, an
// attribute bit, the profile's file number, or the parent becoming a link.
TEST_F(GuardedPathsTest, SourceRecheckSeesSwapsAndAttributeChanges) {
    const fs::path profile = base_ / "parent" / "profile";
    fs::create_directories(profile);
    platform::ScopedPathProbe scope(probe_);
    const std::string changed = "Kestrova data-root containment changed during backup";

    BackupSourceGuard guard = prepare_backup_source(profile);
    swap_folder(base_ / "parent");
    // Recreating the profile under the new parent makes the full path exist again, so only the
    // changed identities can reveal the swap.
    fs::create_directory(profile);
    EXPECT_EQ(refusal([&] { recheck_backup_source_guard(guard); }), changed);

    guard = prepare_backup_source(profile);
    // Attribute bits are part of the guarded identity, so marking the folder hidden alone counts
    // as a change.
    probe_.add_attributes(base_ / "parent", 0x2);  // hidden
    EXPECT_EQ(refusal([&] { recheck_backup_source_guard(guard); }), changed);

    guard = prepare_backup_source(profile);
    // shift_inode adds 1000003 to the profile's file number in every later look.
    probe_.shift_inode(profile);
    EXPECT_EQ(refusal([&] { recheck_backup_source_guard(guard); }), changed);

    guard = prepare_backup_source(profile);
    // A level that now reads as a link is reported as linked, not as a containment change.
    probe_.mark_link(base_ / "parent");
    EXPECT_EQ(refusal([&] { recheck_backup_source_guard(guard); }),
              "directory path is linked or a reparse point: " + (base_ / "parent").string());
}

TEST_F(GuardedPathsTest, DestinationGuard) {
    const fs::path folder = base_ / "out" / "deeper";
    const fs::path target = folder / "backup.kbackup";
    // The target does not exist yet, so the guard records no target identity, and the missing
    // parents are created.
    BackupDestinationGuard guard = prepare_backup_destination(target);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(guard.target_identity.has_value());
    EXPECT_EQ(guard.parent, folder);
    recheck_backup_destination(guard);
    write_file(target, "old");
    // A guard taken while the target was absent refuses a target that exists at recheck time.
    EXPECT_EQ(refusal([&] { recheck_backup_destination(guard); }), "backup destination appeared during creation");

    guard = prepare_backup_destination(target);
    ASSERT_TRUE(guard.target_identity.has_value());
    EXPECT_EQ(guard.target_identity->size, 3u);
    recheck_backup_destination(guard);
    // A new modification time alone is a change.
    fs::last_write_time(target, fs::last_write_time(target) + std::chrono::seconds(5));
    EXPECT_EQ(refusal([&] { recheck_backup_destination(guard); }), "existing backup destination changed during creation");
    guard = prepare_backup_destination(target);
    fs::remove(target);
    EXPECT_EQ(refusal([&] { recheck_backup_destination(guard); }), "existing backup destination changed during creation");

    guard = prepare_backup_destination(target);
    // The target is now also gone from the new empty folder, yet the refusal names the directory
    // change.
    swap_folder(folder);
    EXPECT_EQ(refusal([&] { recheck_backup_destination(guard); }), "backup destination directory changed during creation");

    // The link points to a path that does not exist; the link itself is refused without being
    // followed.
    fs::create_symlink(base_ / "elsewhere", folder / "linked.kbackup");
    EXPECT_EQ(refusal([&] { prepare_backup_destination(folder / "linked.kbackup"); }),
              "backup destination is linked or a reparse point");
    fs::create_directory(folder / "dir.kbackup");
    EXPECT_EQ(refusal([&] { prepare_backup_destination(folder / "dir.kbackup"); }),
              "backup destination must be a regular file path");
}

TEST_F(GuardedPathsTest, RestoreGuard) {
    const fs::path parent = base_ / "Local";
    const fs::path profile = parent / "Kestrova";
    RestorePathGuard guard = prepare_restore_guard(profile);
    EXPECT_TRUE(fs::is_directory(parent));
    EXPECT_FALSE(guard.target_identity.has_value());
    // The second argument is the identity the target must have at recheck time; nullopt requires
    // it to be absent.
    recheck_restore_guard(guard, std::nullopt);
    fs::create_directory(profile);
    EXPECT_EQ(refusal([&] { recheck_restore_guard(guard, std::nullopt); }),
              "Kestrova restore target appeared or changed during restore");

    guard = prepare_restore_guard(profile);
    ASSERT_TRUE(guard.target_identity.has_value());
    recheck_restore_guard(guard, guard.target_identity);
    swap_folder(profile);
    EXPECT_EQ(refusal([&] { recheck_restore_guard(guard, guard.target_identity); }),
              "Kestrova restore target identity changed during restore");
    fs::remove_all(profile);
    EXPECT_EQ(refusal([&] { recheck_restore_guard(guard, guard.target_identity); }),
              "Kestrova restore target disappeared during restore");
    // A link now stands where the folder was. Its own identity differs from the removed folder's,
    // so this is reported as a change, not as a disappearance.
    fs::create_directory_symlink(base_, profile);
    EXPECT_EQ(refusal([&] { recheck_restore_guard(guard, guard.target_identity); }),
              "Kestrova restore target identity changed during restore");
    EXPECT_EQ(refusal([&] { prepare_restore_guard(profile); }), "Kestrova restore target is linked or a reparse point");
    fs::remove(profile);
    write_file(profile, "x");
    EXPECT_EQ(refusal([&] { prepare_restore_guard(profile); }), "Kestrova restore target is not a directory");
    fs::remove(profile);
    fs::create_directory(profile);

    guard = prepare_restore_guard(profile);
    swap_folder(parent);
    EXPECT_EQ(refusal([&] { recheck_restore_guard(guard, guard.target_identity); }),
              "Kestrova profile parent changed during restore");

    platform::ScopedPathProbe scope(probe_);
    fs::create_directory(parent / "Kestrova");
    probe_.mark_mount(parent / "Kestrova");
    EXPECT_EQ(refusal([&] { prepare_restore_guard(profile); }), "Kestrova restore target is a mount redirection");
    probe_.clear();
    probe_.mark_reparse(parent / "Kestrova");
    EXPECT_EQ(refusal([&] { prepare_restore_guard(profile); }), "Kestrova restore target is linked or a reparse point");
}

// open_bound_regular refuses links and directories with one message and missing paths with
// another. Its status comes from the open handle, so "content" gives size 7.
TEST_F(GuardedPathsTest, BoundOpening) {
    write_file(base_ / "f", "content");
    fs::create_symlink(base_ / "f", base_ / "l");
    fs::create_hard_link(base_ / "f", base_ / "h");
    const std::string label = "backup candidate";
    BoundFile bound = open_bound_regular(base_ / "f", label);
    EXPECT_EQ(bound.status.size, 7u);
    EXPECT_EQ(bound.file.read_up_to(100), "content");
    // Hard links are for the callers to refuse.
    EXPECT_NO_THROW(open_bound_regular(base_ / "h", label));
    EXPECT_EQ(refusal([&] { open_bound_regular(base_ / "l", label); }), "backup candidate must be a regular, non-linked file");
    EXPECT_EQ(refusal([&] { open_bound_regular(base_, label); }), "backup candidate must be a regular, non-linked file");
    EXPECT_EQ(refusal([&] { open_bound_regular(base_ / "none", label); }), "backup candidate is unavailable");

    platform::ScopedPathProbe scope(probe_);
    // Only the handle's file number moves, by 7, while the path's stays the same, so the path and
    // the open file disagree.
    probe_.shift_handle_inode(base_ / "f");
    EXPECT_EQ(refusal([&] { open_bound_regular(base_ / "f", label); }), "backup candidate identity changed while it was opened");
}

// 3 * 1048576 + 17 = 3145745 bytes. The identity returned is the one identity() gives with size
// included.
TEST_F(GuardedPathsTest, BoundHashing) {
    const std::string data(3 * 1048576 + 17, 'q');
    write_file(base_ / "f", data);
    const BoundHash hashed = hash_regular_path_bound(base_ / "f", "archive");
    EXPECT_EQ(hashed.sha256, sha256_hex(data));
    EXPECT_EQ(hashed.identity, identity(base_ / "f", true));

    platform::ScopedPathProbe scope(probe_);
    // The path and its handle agree on a size the bytes do not have: the
    // file grew or shrank while it was read.
    probe_.fake_size(base_ / "f", data.size() - 1);
    EXPECT_EQ(refusal([&] { hash_regular_path_bound(base_ / "f", "archive"); }), "archive size changed while it was hashed");
    probe_.clear();

    // The path names another file after the read.
    struct SwapAfterRead : test::FakePathProbe {
        fs::path path;
        int looks = 0;
        platform::FileStatus link_status(const fs::path& p, std::error_code& error) noexcept override {
            platform::FileStatus status = FakePathProbe::link_status(p, error);
            if (p == path && ++looks > 1) status.inode += 1;
            return status;
        }
    } swap;
    swap.path = base_ / "f";
    // This scope is installed after the first, and the expected message shows its probe is the one
    // in effect.
    platform::ScopedPathProbe swap_scope(swap);
    EXPECT_EQ(refusal([&] { hash_regular_path_bound(base_ / "f", "archive"); }), "archive changed while it was hashed");

    struct VanishAfterRead : test::FakePathProbe {
        fs::path path;
        int looks = 0;
        platform::FileStatus link_status(const fs::path& p, std::error_code& error) noexcept override {
            // Later looks return a default FileStatus, which the hash reports as the file having
            // disappeared.
            if (p == path && ++looks > 1) return platform::FileStatus{};
            return FakePathProbe::link_status(p, error);
        }
    } vanish;
    vanish.path = base_ / "f";
    platform::ScopedPathProbe vanish_scope(vanish);
    EXPECT_EQ(refusal([&] { hash_regular_path_bound(base_ / "f", "archive"); }), "archive disappeared while it was hashed");
}

TEST_F(GuardedPathsTest, FileThatGrowsWhileHashedIsRefused) {
    // A real writer appends between the open and the end of the read.
    write_file(base_ / "f", std::string(2 * 1048576, 'a'));
    struct GrowOnOpen : test::FakePathProbe {
        fs::path path;
        // This override passes the open straight through; the growth is made in handle_status.
        platform::File open_read_no_follow(const fs::path& p) override {
            platform::File file = FakePathProbe::open_read_no_follow(p);
            return file;
        }
        platform::FileStatus handle_status(const platform::File& file) override {
            platform::FileStatus status = FakePathProbe::handle_status(file);
            // On the first handle look the file gets "more" appended, 4 bytes. The report then
            // takes off those 4 bytes (2097156 - 4 = 2097152) and uses the old modification time,
            // so the open still agrees with the path while the bytes read do not.
            if (++calls == 1) {
                std::ofstream(path, std::ios::binary | std::ios::app) << "more";
                status = FakePathProbe::handle_status(file);
                status.size -= 4;  // the look at open time, before the append landed
                status.mtime_ns = before.mtime_ns;
            }
            return status;
        }
        int calls = 0;
        platform::FileStatus before;
    } grow;
    grow.path = base_ / "f";
    // before is taken from the real file before the probe is installed, so it holds the file's
    // time before the append.
    grow.before = platform::link_status(grow.path);
    platform::ScopedPathProbe scope(grow);
    EXPECT_EQ(refusal([&] { hash_regular_path_bound(base_ / "f", "profile file"); }),
              "profile file changed while it was hashed");
}

TEST_F(GuardedPathsTest, SyncDirectory) {
    EXPECT_NO_THROW(sync_directory(base_));
    // A missing folder is reported as a system_error rather than ignored.
    EXPECT_THROW(sync_directory(base_ / "missing"), std::system_error);
}

}  // namespace
