// Restore and recovery: the commit, every failure's profile state, leftovers
// from stopped restores, and the deletion that never follows links.

#include "backup_service/backup_service.h"

#include "backup_fixture.h"
#include "backup_service/zip_writer.h"
#include "data_boundary/sha256.h"
#include "data_boundary/write_gate.h"
#include "platform/tree_ops.h"

namespace {

using namespace kestrova_backup_test;
using kestrova::BackupRestoreStateError;
using kestrova::recover_abandoned_restore_state;
using kestrova::restore_backup;

// An archive written member by member, with a manifest built from the
// members unless one is given.
fs::path write_archive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members,
                       const std::vector<std::pair<std::string, std::string>>& listed) {
    // Members are the bytes stored in the archive, and listed is what the manifest claims, so the
    // two can disagree on purpose. Names go into the JSON unescaped.
    auto file = kestrova::platform::RandomAccessFile::create_exclusive(path);
    kestrova::ZipWriter zip(file);
    std::string rows;
    for (const auto& [name, bytes] : listed) {
        if (!rows.empty()) rows += ",";
        rows += R"({"path":")" + name + R"(","sha256":")" + kestrova::sha256_hex(bytes) + R"(","size":)" +
                std::to_string(bytes.size()) + "}";
    }
    for (const auto& [name, bytes] : members) zip.add_entry(name, bytes, {});
    // The manifest is written after all members, with a comma between rows: one row per listed
    // file, giving its path, SHA-256 and size.
    zip.add_entry("KESTROVA_BACKUP_MANIFEST.json", R"({"files":[)" + rows + R"(],"product":"kestrova-suite","schema":1})", {});
    zip.finish();
    return path;
}

class RestoreTest : public ScratchTest {
protected:
    fs::path parent() const { return profile_.parent_path(); }
    // 32 copies of one letter make a name of the shape the recovery tests plant. Using different
    // letters gives distinct transaction folders.
    fs::path rollback_named(char c) const { return parent() / (".Kestrova Suite.rollback-" + std::string(32, c)); }
    fs::path staging_named(char c) const { return parent() / (".Kestrova Suite.restore-staging-" + std::string(32, c)); }
    std::vector<std::string> transaction_leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(parent())) {
            const std::string name = entry.path().filename().string();
            // Matching by substring counts any staging or rollback folder next to the profile,
            // whatever its suffix.
            if (name.find(".restore-staging-") != std::string::npos || name.find(".rollback-") != std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }
    // A valid backup of a profile different from make_profile()'s.
    fs::path good_backup() {
        const fs::path other = dir_ / "other";
        // The three files give the verification count of 3 and 23 + 2 + 4 = 29 restored bytes.
        put(other / "notes.json", R"({"notes": ["restored"]})");
        put(other / "Recovery" / "a.json", "{}");
        put(other / "pic.txt", "text");
        kestrova::create_backup(dir_ / "good.kbackup", other);
        return dir_ / "good.kbackup";
    }
    BackupRestoreStateError failure(const fs::path& archive) {
        try {
            restore_backup(archive, profile_);
        } catch (const BackupRestoreStateError& e) {
            // Only BackupRestoreStateError is caught. When restore succeeds, the test fails and an
            // empty error is returned so the caller's checks can still run.
            return e;
        }
        ADD_FAILURE() << "restore did not fail";
        return BackupRestoreStateError("", "");
    }
};

TEST_F(RestoreTest, RestoreReplacesTheProfileAndLeavesNothingBehind) {
    make_profile();
    const fs::path archive = good_backup();
    const auto expected = tree_of(dir_ / "other");
    const auto result = restore_backup(archive, profile_);
    EXPECT_TRUE(result.committed);
    EXPECT_EQ(result.verification.files, 3u);
    EXPECT_EQ(result.source_sha256, kestrova::sha256_file(archive));
    EXPECT_FALSE(result.rollback_retained);
    EXPECT_EQ(result.cleanup_warning, "");
    EXPECT_EQ(tree_of(profile_), expected);
    EXPECT_TRUE(transaction_leftovers().empty());
    // Nothing of this process may write into the restored profile any more.
    EXPECT_THROW(kestrova::require_profile_writable(profile_ / "settings.json"), kestrova::ProfileWritesClosedError);
}

TEST_F(RestoreTest, ProgressCountsTheCopyAndEveryExtractedFile) {
    using Stage = kestrova::BackupProgress::Stage;
    make_profile();
    const fs::path archive = good_backup();
    std::uint64_t restored_bytes = 0;
    for (const auto& [path, bytes] : tree_of(dir_ / "other")) restored_bytes += bytes.size();
    std::vector<kestrova::BackupProgress> last;
    restore_backup(archive, profile_, [&](const kestrova::BackupProgress& p) {
        // A new entry starts only when the stage changes, and each report overwrites it, so each
        // entry holds the last report of one run of a stage.
        if (last.empty() || last.back().stage != p.stage) last.push_back(p);
        last.back() = p;
    });
    std::vector<Stage> stages;
    for (const auto& p : last) stages.push_back(p.stage);
    EXPECT_EQ(stages, (std::vector<Stage>{Stage::Copying, Stage::Verifying, Stage::Extracting, Stage::Verifying}));
    ASSERT_EQ(last.size(), 4u);
    // The archive is read twice while it is copied.
    EXPECT_EQ(last[0].bytes_done, 2 * fs::file_size(archive));
    EXPECT_EQ(last[0].bytes_total, last[0].bytes_done);
    EXPECT_EQ(last[2].files_done, 3u);
    EXPECT_EQ(last[2].files_total, 3u);
    EXPECT_EQ(last[2].bytes_done, restored_bytes);
    EXPECT_EQ(last[2].bytes_total, restored_bytes);
}

TEST_F(RestoreTest, RestoreWithoutAProfileCommitsTheNewOne) {
    const fs::path archive = good_backup();
    const auto result = restore_backup(archive, profile_);
    EXPECT_FALSE(result.rollback_retained);
    EXPECT_EQ(tree_of(profile_), tree_of(dir_ / "other"));
}

TEST_F(RestoreTest, RejectedArchivesLeaveTheProfileUnchanged) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> members, listed;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"listed file missing",
         {{"profile/a.json", "{}"}},
         {{"profile/a.json", "{}"}, {"profile/x.json", "{}"}},
         "backup manifest identity mismatch; missing=['profile/x.json'], extra=[], changed=[]"},
        {"member outside profile/",
         {{"settings.json", "{}"}},
         {{"settings.json", "{}"}},
         "unexpected restore member outside profile/: settings.json"},
        {"damaged JSON", {{"profile/a.json", "{"}}, {{"profile/a.json", "{"}}, "invalid JSON payload in profile/a.json: "},
        {"NUL in a member name",
         {{std::string("profile/a.json\0.png", 19), "{}"}},
         {{"profile/a.json", "{}"}},
         "unsafe backup member path: 'profile/a.json\\x00.png'"},
    };
    // Each bad archive is tried with and without a prior profile, since the reported profile state
    // differs between the two.
    for (const bool with_profile : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (with_profile ? " (profile)" : " (no profile)"));
            fs::remove_all(profile_);
            if (with_profile) make_profile();
            const auto before = tree_of(profile_);
            const fs::path archive = dir_ / "bad.zip";
            // The archive path is reused across cases, so the previous case's file is removed
            // before writing.
            fs::remove(archive);
            write_archive(archive, c.members, c.listed);
            const BackupRestoreStateError error = failure(archive);
            // starts_with allows extra text after the expected prefix, such as the parse details
            // after "invalid JSON payload".
            EXPECT_TRUE(std::string(error.what()).starts_with(c.message)) << error.what();
            EXPECT_EQ(error.profile_state(), with_profile ? "profile_unchanged" : "no_previous_profile");
            EXPECT_FALSE(error.rollback_path());
            EXPECT_EQ(tree_of(profile_), before);
            EXPECT_EQ(fs::exists(profile_), with_profile);
            EXPECT_TRUE(transaction_leftovers().empty());
            EXPECT_FALSE(kestrova::profile_writes_closed());
        }
    }
}

// This recreates a restore stopped after the old profile was moved aside: a rollback folder with
// no profile, plus a staging folder. The next restore recovers the old profile first and then
// commits the new one.
TEST_F(RestoreTest, AStopBetweenMovingAsideAndCommitIsRecoveredFirst) {
    make_profile();
    const auto previous = tree_of(profile_);
    fs::rename(profile_, rollback_named('a'));
    fs::create_directories(staging_named('a') / "Kestrova Suite");
    const auto result = restore_backup(good_backup(), profile_);
    EXPECT_TRUE(result.recovered_abandoned_profile);
    EXPECT_EQ(tree_of(profile_), tree_of(dir_ / "other"));
    EXPECT_TRUE(transaction_leftovers().empty());
    EXPECT_NE(tree_of(profile_), previous);
}

// A lone rollback without a profile is moved back into place, and the staging folder with its
// partial copy is deleted. The two folder names do not need to share a suffix.
TEST_F(RestoreTest, RecoveryReactivatesTheSingleRollbackAndRemovesStaging) {
    make_profile();
    const auto previous = tree_of(profile_);
    fs::rename(profile_, rollback_named('c'));
    put(staging_named('d') / "verified-source.kbackup", "partial");
    const auto result = recover_abandoned_restore_state(profile_);
    EXPECT_TRUE(result.recovered_previous_profile);
    EXPECT_TRUE(result.retained_rollback_paths.empty());
    EXPECT_EQ(tree_of(profile_), previous);
    EXPECT_TRUE(transaction_leftovers().empty());
}

TEST_F(RestoreTest, TwoRollbacksWithoutAProfileAreNotGuessed) {
    fs::create_directories(rollback_named('b'));
    fs::create_directories(rollback_named('a'));
    const BackupRestoreStateError error = failure(good_backup());
    EXPECT_EQ(std::string(error.what()),
              "Kestrova found multiple retained rollback profiles and will not guess which one to restore.");
    EXPECT_EQ(error.profile_state(), "previous_profile_retained");
    // The 'a' rollback is reported although the 'b' one was made first, and both folders remain.
    EXPECT_EQ(error.rollback_path(), rollback_named('a').string());
    EXPECT_FALSE(fs::exists(profile_));
    EXPECT_EQ(transaction_leftovers().size(), 2u);
}

TEST_F(RestoreTest, ARollbackBesideAProfileIsReportedAndKept) {
    make_profile();
    put(rollback_named('e') / "notes.json", "{}");
    const auto result = restore_backup(good_backup(), profile_);
    // A rollback found beside a live profile is listed in the result and left untouched.
    EXPECT_EQ(result.preexisting_retained_rollbacks, std::vector<std::string>{rollback_named('e').string()});
    EXPECT_EQ(slurp(rollback_named('e') / "notes.json"), "{}");
}

TEST_F(RestoreTest, LinkedStagingFolderStopsTheRestoreForReview) {
    make_profile();
    fs::create_directories(dir_ / "elsewhere");
    put(dir_ / "elsewhere" / "keep.txt", "keep");
    // The staging name is a link to a folder outside. The restore stops with an unknown profile
    // state and deletes nothing through the link.
    fs::create_directory_symlink(dir_ / "elsewhere", staging_named('f'));
    const BackupRestoreStateError error = failure(good_backup());
    EXPECT_EQ(std::string(error.what()), "Unsafe abandoned staging path requires manual review.");
    EXPECT_EQ(error.profile_state(), "unknown");
    EXPECT_EQ(slurp(dir_ / "elsewhere" / "keep.txt"), "keep");
}

// The deletion of transaction folders removes links as links: nothing
// outside the folder is touched.
TEST_F(RestoreTest, TreeRemovalNeverFollowsLinks) {
    const fs::path outside = dir_ / "outside";
    put(outside / "precious.txt", "precious");
    const fs::path tree = dir_ / "tree";
    put(tree / "a" / "b" / "file.txt", "x");
    fs::create_directory_symlink(outside, tree / "a" / "dirlink");
    fs::create_symlink(outside / "precious.txt", tree / "filelink");
    // Both a directory link and a file link inside the tree are removed without their targets
    // being touched.
    kestrova::platform::remove_tree_no_follow(tree);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(slurp(outside / "precious.txt"), "precious");
    // A link in place of the folder itself is removed as a link.
    fs::create_directory_symlink(outside, dir_ / "alias");
    kestrova::platform::remove_tree_no_follow(dir_ / "alias");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "alias")));
    EXPECT_EQ(slurp(outside / "precious.txt"), "precious");
    // Removing a path that does not exist does not throw.
    EXPECT_NO_THROW(kestrova::platform::remove_tree_no_follow(dir_ / "missing"));
}

}  // namespace
