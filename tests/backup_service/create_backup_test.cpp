// Backup creation: what lands at the destination, what is refused, and that
// a failure leaves the destination as it was.

#include "backup_service/backup_service.h"

#include "backup_fixture.h"
#include "data_boundary/json_codec.h"
#include "support/error_of.h"

namespace {

using namespace kestrova_backup_test;
using kestrova::BackupIntegrityError;
using kestrova::create_backup;

class CreateBackupTest : public ScratchTest {
protected:
    std::string refusal(const fs::path& destination) {
        return kestrova::test::error_of<BackupIntegrityError>([&] { create_backup(destination, profile_); });
    }
    // Names beside the destination other than the destination itself.
    std::vector<std::string> leftovers(const fs::path& folder, const std::string& keep) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(CreateBackupTest, NewDestinationHoldsEveryProfileFileAndTheManifestInCaseFoldedOrder) {
    make_profile();
    const fs::path destination = dir_ / "out" / "profile.kbackup";
    const auto result = create_backup(destination, profile_);
    EXPECT_TRUE(result.committed);
    EXPECT_EQ(result.verification.files, 4u);
    EXPECT_EQ(result.path, destination.string());
    EXPECT_EQ(result.sha256, kestrova::sha256_file(destination));
    EXPECT_FALSE(result.previous_destination_retained);
    EXPECT_EQ(result.durability_warning, "");
    EXPECT_TRUE(leftovers(destination.parent_path(), "profile.kbackup").empty());

    const auto members = zip_members(destination);
    const auto tree = tree_of(profile_);
    for (const auto& [path, bytes] : tree) EXPECT_TRUE(members.at("profile/" + path) == bytes) << path;
    const auto manifest = kestrova::strict_json_loads(members.at("KESTROVA_BACKUP_MANIFEST.json"));
    std::vector<std::string> order;
    for (const auto& row : manifest.as_object().find("files")->as_array()) {
        order.push_back(row.as_object().find("path")->as_string());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"profile/Assets/readme.txt", "profile/notes.json",
                                               "profile/Recovery/0b7c6a1e-2f43-4a8e-9d7f-1e2b3c4d5e6f.json",
                                               "profile/settings.json"}));
    EXPECT_TRUE(manifest.as_object().find("created_at")->as_string().ends_with("Z"));
}

// Each stage reports from zero up to its totals: every file read once for
// the manifest, then every file and byte written, then the verification.
TEST_F(CreateBackupTest, ProgressCountsEveryFileAndByteOfEachStage) {
    using Stage = kestrova::BackupProgress::Stage;
    make_profile();
    std::uint64_t profile_bytes = 0;
    for (const auto& [path, bytes] : tree_of(profile_)) profile_bytes += bytes.size();
    std::vector<kestrova::BackupProgress> reports;
    create_backup(dir_ / "p.kbackup", profile_, [&](const kestrova::BackupProgress& p) { reports.push_back(p); });
    // The last report of each stage, in the order the stages came.
    std::vector<kestrova::BackupProgress> last;
    for (const auto& p : reports) {
        if (last.empty() || last.back().stage != p.stage) last.push_back(p);
        if (p.files_total > 0) EXPECT_LE(p.files_done, p.files_total);
        EXPECT_GE(p.bytes_done, last.back().bytes_done);
        last.back() = p;
    }
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0].stage, Stage::Reading);
    EXPECT_EQ(last[0].files_done, 4u);
    EXPECT_EQ(last[0].bytes_done, profile_bytes);
    EXPECT_EQ(last[1].stage, Stage::Writing);
    EXPECT_EQ(last[1].files_done, 4u);
    EXPECT_EQ(last[1].files_total, 4u);
    EXPECT_EQ(last[1].bytes_done, profile_bytes);
    EXPECT_EQ(last[1].bytes_total, profile_bytes);
    EXPECT_EQ(last[2].stage, Stage::Verifying);

    // A display that fails does not fail the backup.
    const auto result = create_backup(dir_ / "q.kbackup", profile_,
                                      [](const kestrova::BackupProgress&) { throw std::runtime_error("no display"); });
    EXPECT_TRUE(result.committed);
}

TEST_F(CreateBackupTest, ExistingDestinationIsReplacedAndItsSafetyCopyRemoved) {
    make_profile();
    const fs::path destination = dir_ / "profile.zip";
    put(destination, "an older backup");
    const auto result = create_backup(destination, profile_);
    EXPECT_FALSE(result.previous_destination_retained);
    EXPECT_EQ(zip_members(destination).size(), 5u);
    EXPECT_TRUE(leftovers(dir_, "profile.zip") == std::vector<std::string>{"Local"});
}

TEST_F(CreateBackupTest, MissingProfileGivesAnArchiveWithOnlyTheManifest) {
    const auto result = create_backup(dir_ / "empty.kbackup", profile_);
    EXPECT_EQ(result.verification.files, 0u);
    EXPECT_TRUE(fs::is_directory(profile_));
    EXPECT_EQ(zip_members(dir_ / "empty.kbackup").size(), 1u);
}

// Repetitive profile files deflate beyond the verifier's ratio limit; they
// are stored so that the profile can still be backed up.
TEST_F(CreateBackupTest, RepetitiveProfileFilesAreBackedUp) {
    std::string checklist = "{\"schema_version\": 1, \"notes\": [";
    for (int i = 0; i < 15000; ++i) checklist += "{\"body\": \"- [ ] \"}, ";
    checklist += "{}]}";
    put(profile_ / "notes.json", checklist);
    put(profile_ / "Recovery" / "blank.json", "{\"paragraphs\": [" + std::string(400000, ' ') + "]}");
    const auto result = create_backup(dir_ / "r.kbackup", profile_);
    EXPECT_EQ(result.verification.files, 2u);
    EXPECT_TRUE(zip_members(dir_ / "r.kbackup").at("profile/notes.json") == checklist);
}

TEST_F(CreateBackupTest, RefusalsLeaveTheDestinationUntouched) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& profile)> arrange;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"manifest name at the root, any case",
         [](const fs::path& p) { put(p / "kestrova_backup_manifest.JSON", "{}"); },
         "profile holds a file named like the backup manifest and cannot be backed up: "
         "profile/kestrova_backup_manifest.JSON"},
        {"symbolic link", [](const fs::path& p) { fs::create_symlink("/etc/hostname", p / "link.json"); },
         "linked/reparse backup member is forbidden: "},
        {"hard link", [](const fs::path& p) { fs::create_hard_link(p / "notes.json", p / "twin.json"); },
         "non-regular/multiply-linked backup file: "},
        {"damaged JSON", [](const fs::path& p) { put(p / "tasks.json", "{\"a\": 1,}"); },
         "invalid JSON payload in profile/tasks.json: "},
        {"duplicate JSON key", [](const fs::path& p) { put(p / "tasks.json", R"({"a": 1, "a": 2})"); },
         "invalid JSON payload in profile/tasks.json: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(profile_);
        make_profile();
        c.arrange(profile_);
        const fs::path destination = dir_ / "keep.kbackup";
        put(destination, "previous");
        EXPECT_TRUE(refusal(destination).starts_with(c.message)) << refusal(destination);
        EXPECT_EQ(slurp(destination), "previous");
        EXPECT_TRUE(leftovers(dir_, "keep.kbackup") == std::vector<std::string>{"Local"});
    }
}

// A restore stopped with the profile in its rollback folder is repaired
// first; one that cannot be repaired stops the backup before anything is
// written, and no empty profile folder is made in the profile's place.
TEST_F(CreateBackupTest, InterruptedRestoreIsRepairedFirstOrStopsTheBackup) {
    make_profile();
    const auto real = tree_of(profile_);
    const fs::path parent = profile_.parent_path();
    const fs::path rollback_a = parent / (".Kestrova Suite.rollback-" + std::string(32, 'a'));
    const fs::path rollback_b = parent / (".Kestrova Suite.rollback-" + std::string(32, 'b'));
    const fs::path destination = dir_ / "nightly.kbackup";
    put(destination, "the last good backup");

    fs::rename(profile_, rollback_a);
    fs::create_directories(rollback_b);
    EXPECT_EQ(refusal(destination),
              "interrupted profile restore must be repaired before a backup: "
              "Kestrova found multiple retained rollback profiles and will not guess which one to restore.");
    EXPECT_EQ(slurp(destination), "the last good backup");
    EXPECT_FALSE(fs::exists(profile_));

    fs::remove(rollback_b);
    const auto result = create_backup(destination, profile_);
    EXPECT_EQ(result.verification.files, real.size());
    EXPECT_EQ(tree_of(profile_), real);
    EXPECT_FALSE(fs::exists(rollback_a));
    for (const auto& [path, bytes] : real) EXPECT_TRUE(zip_members(destination).at("profile/" + path) == bytes) << path;
}

// Real mounts on the profile's path, made in a mount namespace of the tool's
// own so that they end with it: a whole file system mounted into a folder
// (here a tmpfs, like a partition of its own) is backed up and recovered;
// a folder bound over another is refused.
TEST_F(CreateBackupTest, RealMountsOnTheProfilePath) {
    const char* tool = std::getenv("KESTROVA_BACKUP");
    if (tool == nullptr) GTEST_SKIP() << "KESTROVA_BACKUP names the tool";
    const auto namespaced = [&](const std::string& mounts, const std::string& program) {
        const std::string command = "LOCALAPPDATA='" + local_.string() +
                                    "' unshare --mount --propagation private sh -c '" + mounts +
                                    " && exec \"$@\"' sh " + program + " >'" + (dir_ / "stdout").string() + "' 2>'" +
                                    (dir_ / "stderr").string() + "'";
        const int raw = std::system(command.c_str());
        return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "stdout"), slurp(dir_ / "stderr")};
    };
    const std::string local = "\"" + local_.string() + "\"";
    const std::string profile = "\"" + profile_.string() + "\"";
    fs::create_directories(local_);
    const ToolRun probe = namespaced("mount -t tmpfs kestrova-test " + local, "true");
    if (probe.status != 0) GTEST_SKIP() << "no private mounts here: " << probe.err;
    const std::string backup = "'" + std::string(tool) + "' create '" + (dir_ / "out.kbackup").string() + "'";
    const std::string recover = "'" + std::string(tool) + "' recover";

    const std::string whole = "mount -t tmpfs kestrova-test " + local + " && mkdir -p " + profile +
                              " && echo {} >" + profile + "/notes.json";
    ToolRun run = namespaced(whole, backup);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"files\": 1,"), std::string::npos) << run.out;
    EXPECT_EQ(zip_members(dir_ / "out.kbackup").count("profile/notes.json"), 1u);
    run = namespaced(whole, recover);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"cleanup_warnings\": []"), std::string::npos) << run.out;

    fs::remove(dir_ / "out.kbackup");
    const std::string elsewhere = "\"" + (dir_ / "elsewhere").string() + "\"";
    const std::string bound = "mkdir -p " + elsewhere + " && mount --bind " + elsewhere + " " + local + " && mkdir -p " +
                              profile + " && echo {} >" + profile + "/notes.json";
    run = namespaced(bound, backup);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "BackupIntegrityError: directory path crosses a mount redirection: " + local_.string() + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "out.kbackup"));
}

// A run killed between moving the previous backup aside and installing the
// new one leaves no destination and the previous backup under its rollback
// name. The next run puts the newest such copy back before it tries, so a
// failed attempt leaves the user's last good backup at the destination; its
// stale temporary archives go, and nothing else beside it is touched.
TEST_F(CreateBackupTest, APreviousBackupLeftAsideIsPutBackFirst) {
    make_profile();
    const fs::path destination = dir_ / "nightly.kbackup";
    const auto beside = [&](const std::string& name, const std::string& bytes, const char* when) {
        put(dir_ / name, bytes);
        const std::string command = "touch -h -d '" + std::string(when) + "' '" + (dir_ / name).string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return dir_ / name;
    };
    const fs::path older = beside(".nightly.kbackup.previous-" + std::string(32, 'a') + ".tmp", "older", "3 hours ago");
    const fs::path last = beside(".nightly.kbackup.previous-" + std::string(32, 'b') + ".tmp", "last good", "2 hours ago");
    const fs::path other = beside(".weekly.kbackup.previous-" + std::string(32, 'c') + ".tmp", "weekly", "1 hour ago");
    const fs::path stale = beside(".nightly.kbackup.0123456789abcdef.tmp", "partial", "2 hours ago");
    const fs::path young = beside(".nightly.kbackup.fedcba9876543210.tmp", "running", "10 minutes ago");
    // A link under a copy's name is never taken, however new.
    const fs::path linked = dir_ / (".nightly.kbackup.previous-" + std::string(32, 'd') + ".tmp");
    fs::create_symlink(other, linked);

    put(profile_ / "tasks.json", "{\"a\": 1,}");
    EXPECT_TRUE(refusal(destination).starts_with("invalid JSON payload in profile/tasks.json: "));
    EXPECT_EQ(slurp(destination), "last good");
    EXPECT_FALSE(fs::exists(last));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(slurp(older), "older");
    EXPECT_EQ(slurp(other), "weekly");
    EXPECT_EQ(slurp(young), "running");
    EXPECT_TRUE(fs::is_symlink(linked));

    // With the destination in place the next backup replaces it as usual,
    // and older copies stay for the user.
    fs::remove(profile_ / "tasks.json");
    EXPECT_EQ(create_backup(destination, profile_).verification.files, 4u);
    EXPECT_EQ(zip_members(destination).size(), 5u);
    EXPECT_EQ(slurp(older), "older");
    EXPECT_TRUE(fs::is_symlink(linked));
}

// Killed runs of the tool leave member copies in the temporary folder; its
// next run removes those an hour old before it starts.
TEST_F(CreateBackupTest, TheToolSweepsStaleMemberCopiesFirst) {
    if (std::getenv("KESTROVA_BACKUP") == nullptr) GTEST_SKIP() << "KESTROVA_BACKUP names the tool";
    const fs::path tmp = dir_ / "tmp";
    const fs::path stale = tmp / "kestrova-backup-member-0123456789abcdef.tmp";
    const fs::path young = tmp / "kestrova-backup-member-fedcba9876543210.tmp";
    put(stale, "left by a killed run");
    put(young, "in use");
    ASSERT_EQ(std::system(("touch -d '2 hours ago' '" + stale.string() + "'").c_str()), 0);
    make_profile();
    const ToolRun run = tool("create '" + (dir_ / "b.kbackup").string() + "'", "TMPDIR='" + tmp.string() + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(young));
}

TEST_F(CreateBackupTest, TheToolAnswersHelpAndVersionAndKeepsUsageErrorsAtTwo) {
    if (std::getenv("KESTROVA_BACKUP") == nullptr) GTEST_SKIP() << "KESTROVA_BACKUP names the tool";
    const ToolRun help = tool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: kestrova-backup create DEST\n")) << help.out;
    EXPECT_EQ(help.err, "");
    const ToolRun version = tool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kestrova-backup 0.8.0\n");
    for (const char* args : {"", "--help extra", "--version extra", "-h", "create"}) {
        const ToolRun usage = tool(args);
        EXPECT_EQ(usage.status, 2) << args;
        EXPECT_TRUE(usage.err.starts_with("usage: kestrova-backup")) << args;
    }
}

// Choosing a profile file as the destination would have replaced it with the
// archive; a backup kept inside the profile is deleted by the next restore.
TEST_F(CreateBackupTest, DestinationInsideTheProfileIsRefused) {
    make_profile();
    const auto before = tree_of(profile_);
    for (const fs::path& destination : {profile_ / "notes.json", profile_ / "Backups" / "b.kbackup",
                                        local_ / "Quorvin Works" / "." / "Kestrova Suite" / "x.zip"}) {
        EXPECT_EQ(refusal(destination), "backup destination must be outside the Kestrova profile folder") << destination;
    }
    // Also through a link to the profile folder.
    fs::create_directory_symlink(profile_, dir_ / "alias");
    EXPECT_EQ(refusal(dir_ / "alias" / "y.zip"), "backup destination must be outside the Kestrova profile folder");
    EXPECT_EQ(tree_of(profile_), before);
    EXPECT_FALSE(fs::exists(profile_ / "Backups"));
}

}  // namespace
