// The platform layer on real files in a private temporary folder.

#include "platform/platform.h"
#include "platform/device_names.h"
#include "platform/path_identity.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;
namespace platform = kestrova::platform;
using platform::FileKind;

// ASSERT_TRUE here ends only this helper, not the calling test.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// Reads the whole file. A missing or unreadable file gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PlatformTest : public kestrova::test::TempDirTest {};

// --- status ---------------------------------------------------------------

struct StatusCase {
    // Each case gives the kind seen without following links, whether the entry is a link, and the
    // kind after following.
    const char* name;
    FileKind link_kind;
    bool link_is_link;
    FileKind followed_kind;
};

TEST_F(PlatformTest, LinkAndFollowedStatusOfEachKindOfEntry) {
    write_file(dir_ / "file", "hello");
    fs::create_symlink(dir_ / "file", dir_ / "link");
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
    fs::create_directory(dir_ / "folder");

    const StatusCase cases[] = {
        {"file", FileKind::Regular, false, FileKind::Regular},
        {"link", FileKind::Symlink, true, FileKind::Regular},
        {"dangling", FileKind::Symlink, true, FileKind::Missing},
        {"folder", FileKind::Directory, false, FileKind::Directory},
        {"missing", FileKind::Missing, false, FileKind::Missing},
        // A path that runs through a regular file is "missing", not an error.
        {"file/inner", FileKind::Missing, false, FileKind::Missing},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code link_error, followed_error;
        const platform::FileStatus own = platform::link_status(dir_ / c.name, link_error);
        const platform::FileStatus followed = platform::followed_status(dir_ / c.name, followed_error);
        EXPECT_FALSE(link_error);
        EXPECT_FALSE(followed_error);
        EXPECT_EQ(own.kind, c.link_kind);
        EXPECT_EQ(own.is_link, c.link_is_link);
        EXPECT_EQ(own.exists(), c.link_kind != FileKind::Missing);
        EXPECT_EQ(followed.kind, c.followed_kind);
        // Following never reports a link, even for the dangling one.
        EXPECT_FALSE(followed.is_link);
        // attributes are always zero on this platform.
        EXPECT_EQ(own.attributes, 0u);
        // The throwing forms agree and do not throw for a missing path.
        EXPECT_EQ(platform::link_status(dir_ / c.name).kind, c.link_kind);
        EXPECT_EQ(platform::followed_status(dir_ / c.name).kind, c.followed_kind);
    }
}

TEST_F(PlatformTest, StatusReportsSizeInodeTimeAndHardLinks) {
    write_file(dir_ / "file", "hello");
    fs::create_symlink(dir_ / "file", dir_ / "link");

    const platform::FileStatus before = platform::link_status(dir_ / "file");
    // "hello" is 5 bytes.
    EXPECT_EQ(before.size, 5u);
    EXPECT_EQ(before.link_count, 1u);
    EXPECT_GT(before.mtime_ns, 0);

    fs::create_hard_link(dir_ / "file", dir_ / "hard");
    const platform::FileStatus file = platform::link_status(dir_ / "file");
    const platform::FileStatus hard = platform::link_status(dir_ / "hard");
    const platform::FileStatus through_link = platform::followed_status(dir_ / "link");
    const platform::FileStatus link_itself = platform::link_status(dir_ / "link");
    EXPECT_EQ(file.link_count, 2u);
    EXPECT_EQ(hard.link_count, 2u);
    // A hard link is the same file, so inode and device match.
    EXPECT_EQ(hard.inode, file.inode);
    EXPECT_EQ(hard.device, file.device);
    EXPECT_EQ(through_link.inode, file.inode);
    EXPECT_EQ(through_link.size, 5u);
    // The symlink itself is a separate file with its own inode.
    EXPECT_NE(link_itself.inode, file.inode);
}

TEST_F(PlatformTest, StatusFailureOtherThanMissingIsReported) {
    // The 300-character name is longer than one path component may be, so the call fails with
    // ENAMETOOLONG.
    const fs::path too_long = dir_ / std::string(300, 'n');
    std::error_code error;
    // An error other than missing is reported in the error code, while the returned status still
    // says the entry does not exist.
    const platform::FileStatus status = platform::link_status(too_long, error);
    EXPECT_EQ(error, std::errc::filename_too_long);
    EXPECT_FALSE(status.exists());
    EXPECT_THROW(platform::link_status(too_long), std::system_error);
    EXPECT_THROW(platform::followed_status(too_long), std::system_error);
}

// --- files ----------------------------------------------------------------

TEST_F(PlatformTest, CreateExclusiveRefusesExistingFilesAndLinks) {
    write_file(dir_ / "existing", "keep");
    fs::create_symlink(dir_ / "existing", dir_ / "link");
    fs::create_symlink(dir_ / "target-of-dangling", dir_ / "dangling");

    // A dangling link must also fail with file_exists: creation does not follow it.
    for (const char* name : {"existing", "link", "dangling"}) {
        SCOPED_TRACE(name);
        try {
            platform::File::create_exclusive(dir_ / name);
            ADD_FAILURE() << "create_exclusive succeeded";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::file_exists);
        }
    }
    EXPECT_EQ(read_file(dir_ / "existing"), "keep");
    // A dangling link must not be followed into creating its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "target-of-dangling")));

    platform::File fresh = platform::File::create_exclusive(dir_ / "fresh");
    fresh.write_all("new");
    fresh.close();
    EXPECT_EQ(read_file(dir_ / "fresh"), "new");
}

TEST_F(PlatformTest, OpenReadWithNoFollowRefusesALink) {
    write_file(dir_ / "file", "data");
    fs::create_symlink(dir_ / "file", dir_ / "link");
    EXPECT_EQ(platform::File::open_read(dir_ / "link").read_up_to(100), "data");
    try {
        // With no_follow, opening a link fails with ELOOP, the error O_NOFOLLOW gives on a
        // symlink.
        platform::File::open_read(dir_ / "link", /*no_follow=*/true);
        ADD_FAILURE() << "followed a link";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels);
    }
}

TEST_F(PlatformTest, CreateUniqueFileGivesDistinctNamesWithPrefixAndSuffix) {
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        // Returns an open file and its path. Each call must pick a new name between the prefix and
        // the suffix.
        auto [file, path] = platform::create_unique_file(dir_, ".settings.json.", ".tmp");
        EXPECT_TRUE(file.is_open());
        EXPECT_EQ(path.parent_path(), dir_);
        const std::string name = path.filename().string();
        EXPECT_TRUE(name.starts_with(".settings.json.")) << name;
        EXPECT_TRUE(name.ends_with(".tmp")) << name;
        // A longer name shows that something unique sits between the prefix and the suffix.
        EXPECT_GT(name.size(), std::string(".settings.json..tmp").size()) << name;
        names.insert(name);
        file.write_all("x");
    }
    EXPECT_EQ(names.size(), 50u);
    // Exactly 50 entries: every call created its own file and nothing else.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())), 50u);
}

TEST_F(PlatformTest, ReadUpToStopsAtTheLimit) {
    std::string content;
    // 100000 bytes cycling through a to z.
    for (int i = 0; i < 100000; ++i) content += static_cast<char>('a' + i % 26);
    write_file(dir_ / "file", content);
    write_file(dir_ / "empty", "");

    EXPECT_EQ(platform::File::open_read(dir_ / "file").read_up_to(10), content.substr(0, 10));
    // The result is the file's size or the limit, whichever is smaller; a limit of 0 gives an
    // empty string.
    EXPECT_EQ(platform::File::open_read(dir_ / "file").read_up_to(content.size()), content);
    EXPECT_EQ(platform::File::open_read(dir_ / "file").read_up_to(content.size() + 1000), content);
    EXPECT_EQ(platform::File::open_read(dir_ / "file").read_up_to(0), "");
    EXPECT_EQ(platform::File::open_read(dir_ / "empty").read_up_to(10), "");
}

TEST(PlatformProcFile, ReadUpToDoesNotTrustAReportedSizeOfZero) {
    // /proc files report size 0 but have content: the buffer must grow.
    const fs::path cmdline = "/proc/self/cmdline";
    if (!fs::exists(cmdline)) GTEST_SKIP() << "no /proc";
    std::ifstream in(cmdline, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(expected.size(), 3u);
    EXPECT_EQ(platform::File::open_read(cmdline).read_up_to(1 << 20), expected);
    // The file has more than 3 bytes, so the 3-byte read really cuts it short.
    EXPECT_EQ(platform::File::open_read(cmdline).read_up_to(3), expected.substr(0, 3));
}

TEST_F(PlatformTest, CopyMetadataCopiesPermissionsAndTimes) {
    write_file(dir_ / "source", "s");
    // Mode 0640 and a fixed time, both unlike what the fresh target gets.
    fs::permissions(dir_ / "source", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::last_write_time(dir_ / "source", fs::file_time_type(std::chrono::seconds(1'000'000'000)));
    {
        platform::File source = platform::File::open_read(dir_ / "source");
        // The target is created 0600, so matching modes afterwards come from copy_metadata.
        platform::File target = platform::File::create_exclusive(dir_ / "target", 0600);
        platform::copy_metadata(source, target);
    }
    EXPECT_EQ(fs::status(dir_ / "target").permissions(), fs::status(dir_ / "source").permissions());
    EXPECT_EQ(platform::link_status(dir_ / "target").mtime_ns, platform::link_status(dir_ / "source").mtime_ns);
}

// --- renames and folders --------------------------------------------------

TEST_F(PlatformTest, RenameReplaceReplacesTheTarget) {
    write_file(dir_ / "new", "new content");
    write_file(dir_ / "old", "old content");
    platform::rename_replace(dir_ / "new", dir_ / "old");
    EXPECT_EQ(read_file(dir_ / "old"), "new content");
    EXPECT_FALSE(fs::exists(dir_ / "new"));
}

TEST_F(PlatformTest, RenameNoReplaceRefusesAnExistingTargetAndKeepsBoth) {
    write_file(dir_ / "from", "from");
    write_file(dir_ / "to", "to");
    try {
        // Fails with EEXIST and touches neither file.
        platform::rename_no_replace(dir_ / "from", dir_ / "to");
        ADD_FAILURE() << "replaced an existing file";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EEXIST);
    }
    EXPECT_EQ(read_file(dir_ / "from"), "from");
    EXPECT_EQ(read_file(dir_ / "to"), "to");

    // A free target name is an ordinary move.
    platform::rename_no_replace(dir_ / "from", dir_ / "free");
    EXPECT_EQ(read_file(dir_ / "free"), "from");
    EXPECT_FALSE(fs::exists(dir_ / "from"));
}

TEST_F(PlatformTest, PrivateTempDirIsOwnerOnlyAndUnique) {
    const fs::path a = platform::create_private_temp_dir(dir_, "pre-");
    const fs::path b = platform::create_private_temp_dir(dir_, "pre-");
    EXPECT_NE(a, b);
    for (const fs::path& p : {a, b}) {
        EXPECT_EQ(p.parent_path(), dir_);
        EXPECT_TRUE(p.filename().string().starts_with("pre-"));
        EXPECT_TRUE(fs::is_directory(p));
        // Exactly owner read, write and execute.
        EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_all);
    }
    // The parent folder is not created: a missing one throws.
    EXPECT_THROW(platform::create_private_temp_dir(dir_ / "missing-parent", "pre-"), std::system_error);
}

TEST_F(PlatformTest, SyncDirectoryIsBestEffort) {
    EXPECT_TRUE(platform::sync_directory(dir_));
    // Reports failure as false and does not throw.
    EXPECT_FALSE(platform::sync_directory(dir_ / "missing"));
}

// --- environment and text -------------------------------------------------

TEST(PlatformEnv, AbsentSetAndEmptyAreDistinct) {
    const char* name = "KESTROVA_PLATFORM_TEST_VARIABLE";
    ::unsetenv(name);
    // Unset gives nullopt, and an empty value gives an empty string.
    EXPECT_EQ(platform::env(name), std::nullopt);
    ::setenv(name, "value", 1);
    EXPECT_EQ(platform::env(name), std::optional<std::string>("value"));
    ::setenv(name, "", 1);
    EXPECT_EQ(platform::env(name), std::optional<std::string>(""));
    ::unsetenv(name);
    EXPECT_EQ(platform::env(name), std::nullopt);
}

TEST(PlatformText, PathComparisonIsExactOnPosix) {
    EXPECT_TRUE(platform::same_path_text("/a/B.txt", "/a/B.txt"));
    // No case folding: B and b are different paths.
    EXPECT_FALSE(platform::same_path_text("/a/B.txt", "/a/b.txt"));
}

// --- ending the process ---------------------------------------------------

TEST(PlatformProcess, KillCurrentProcessEndsItAtOnceBySigkill) {
    // An exit handler would run on any orderly end; a crash skips it.
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("exit handler ran\n", stderr); });
            platform::kill_current_process();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), ::testing::Not(::testing::HasSubstr("exit handler ran")));
}

// --- mount table ----------------------------------------------------------

TEST(PlatformMounts, MountTableRowsAreParsedWithEscapesAndOptionalFields) {
    // Each row: id, parent id, device, root, mount point, options, any optional fields, "-", file
    // system type, source, super options.
    const std::string table =
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "61 28 0:41 / /home/ann/My\\040Data rw,nosuid shared:7 master:2 - tmpfs tmpfs rw\n"
        "62 28 254:0 /srv/a\\134b /mnt/bound rw - ext4 /dev/vda rw\n"
        "63 28 0:50 / /media/x\\011y rw,nosuid - fuse.sshfs ann@host: rw,user_id=1000\n"
        "this line is not a mount\n"
        "64 28 0:51 / /no/separator rw ext4 /dev/vdb rw\n"
        "65 28 0:52 / /short rw -\n"
        "66 28 0:53 / /last rw - fuseblk /dev/sdb1 rw";
    const std::vector<platform::MountEntry> rows = platform::parse_mount_table(table);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].id, 28u);
    EXPECT_EQ(rows[0].mount_point, "/");
    EXPECT_EQ(rows[0].fs_type, "ext4");
    // Three-digit octal escapes become the characters the expected values show.
    EXPECT_EQ(rows[1].mount_point, "/home/ann/My Data");
    EXPECT_EQ(rows[1].fs_type, "tmpfs");
    EXPECT_EQ(rows[2].root, "/srv/a\\b");
    EXPECT_EQ(rows[3].mount_point, "/media/x\ty");
    // A type with a subtype is kept whole.
    EXPECT_EQ(rows[3].fs_type, "fuse.sshfs");
    EXPECT_EQ(rows[4].id, 66u);
    EXPECT_EQ(rows[4].fs_type, "fuseblk");

    struct Case {
        std::size_t row;
        bool whole;
    };
    // Rows 0 and 1 mount a file system's root. Row 2 binds a subfolder. Rows 3 and 4 have root "/"
    // but their fuse types do not count as whole volumes.
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{3, false}, Case{4, false}}) {
        EXPECT_EQ(platform::is_whole_volume_mount(rows[c.row]), c.whole) << rows[c.row].mount_point;
    }
    // An escape that is not three octal digits stays as written.
    EXPECT_EQ(platform::parse_mount_table("1 0 0:1 / /a\\09z\\ rw - ext4 x rw").at(0).mount_point, "/a\\09z\\");
}

// --- memory ---------------------------------------------------------------

// The mapping of /proc/self/smaps that holds `address`: its flags and how
// much of it is on huge pages.
struct Mapping {
    // found is set once some mapping contains the address.
    bool found = false;
    bool huge_page_advice = false;
    // The AnonHugePages value, in KiB.
    long huge_kib = 0;
};

// smaps lists each mapping as a "low-high ..." header followed by its field lines.
Mapping mapping_of(const void* address) {
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    Mapping mapping;
    bool inside = false;
    std::string line;
    while (std::getline(smaps, line)) {
        std::uintptr_t low = 0, high = 0;
        char dash = 0;
        std::istringstream head(line);
        // The dash check keeps field lines that start with a hex letter from being taken for
        // headers. For "AnonHugePages:", "A" reads as a number but the next character is not '-'.
        if (head >> std::hex >> low >> dash >> high && dash == '-') {
            // A new header after the matching mapping ends the search.
            if (inside) break;
            inside = low <= target && target < high;
            mapping.found = mapping.found || inside;
            continue;
        }
        if (!inside) continue;
        // The 14 characters are the prefix. stol skips the spaces and stops at " kB".
        if (line.starts_with("AnonHugePages:")) mapping.huge_kib = std::stol(line.substr(14));
        // "hg" in VmFlags marks a range advised for huge pages.
        if (line.starts_with("VmFlags:")) mapping.huge_page_advice = line.find(" hg") != std::string::npos;
    }
    return mapping;
}

bool transparent_huge_pages_available() {
    const std::string setting = read_file("/sys/kernel/mm/transparent_hugepage/enabled");
    // The file marks the chosen mode in brackets. An unreadable file or "[never]" counts as off.
    return !setting.empty() && setting.find("[never]") == std::string::npos;
}

// Run in a child process: the heap settings stay with the process.
int child_heap_on_large_pages() {
    // Reserves 64 MiB. Each nonzero return code names the step that failed.
    if (!platform::use_large_page_heap(std::size_t{64} << 20)) return 1;
    constexpr std::size_t BLOCK = std::size_t{8} << 20;
    auto* block = static_cast<char*>(std::malloc(BLOCK));
    if (block == nullptr) return 2;
    // Touching every byte makes the kernel back the whole block with memory.
    std::memset(block, 1, BLOCK);
    // The block may begin in the small pages left at the old top of the
    // heap; its middle lies in the reserved part.
    const Mapping mapping = mapping_of(block + BLOCK / 2);
    if (!mapping.found || !mapping.huge_page_advice) return 3;
    // At least two whole 2 MiB pages of the block lie past its middle.
    if (mapping.huge_kib < 4096) return 4;
    std::free(block);
    return 0;
}

TEST(PlatformMemory, LargePageHeapPutsNewBlocksOnHugePages) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator replaces the C library's heap";
#endif
    if (!transparent_huge_pages_available()) GTEST_SKIP() << "transparent huge pages are off here";
    // Runs in a child so the changed heap settings do not reach other tests.
    EXPECT_EXIT(std::exit(child_heap_on_large_pages()), ::testing::ExitedWithCode(0), "");
}

TEST(PlatformNames, ReservedDeviceNamesInAnyCase) {
    // Matched regardless of case.
    for (const char* name : {"CON", "con", "Prn", "aux", "NUL", "COM1", "com9", "LPT1", "lPt9"}) {
        EXPECT_TRUE(platform::is_reserved_device_name(name)) << name;
    }
    // The whole name counts: callers cut off an extension themselves.
    using namespace std::string_view_literals;
    for (const std::string_view name :
         {""sv, "CO"sv, "CONX"sv, "CON.txt"sv, "COM0"sv, "LPT10"sv, "CONSOLE"sv, " CON"sv, "NUL\0"sv}) {
        EXPECT_FALSE(platform::is_reserved_device_name(name)) << name;
    }
}

}  // namespace
