// Crash safety: kestrova-backup is stopped with SIGKILL while it creates or
// restores a backup, at each of its crash points (named by an environment
// hook) and at random moments; afterwards, nothing may be lost or mixed.
//
// KESTROVA_CRASH_TRIALS sets the number of trials of each kind (the default
// keeps the suite's run short; the full runs use 200 and more).

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "backup_fixture.h"
#include "backup_service/backup_service.h"

namespace {

using namespace kestrova_backup_test;

int trials() {
    const char* value = std::getenv("KESTROVA_CRASH_TRIALS");
    // Unset gives 4; any value atoi reads as zero, negative or non-numeric becomes 1. Each test
    // runs twice this many trials.
    return value != nullptr ? std::max(1, std::atoi(value)) : 4;
}

struct Outcome {
    // True only when SIGKILL ended the child, whether sent by run_child or by the tool's own crash
    // hook.
    bool killed = false;
    int exit_code = -1;
};

// Runs the tool with the given environment. With a deadline, the child is
// killed unless it ended first; the wait is on SIGCHLD, not a sleep.
Outcome run_child(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  std::optional<std::chrono::microseconds> deadline = std::nullopt) {
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    // SIGCHLD is blocked before fork so that a child exiting at once leaves the signal pending for
    // sigtimedwait instead of losing it.
    sigprocmask(SIG_BLOCK, &chld, &old);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child restores the original mask so the tool runs with the parent's usual signals.
        sigprocmask(SIG_SETMASK, &old, nullptr);
        // Assignments are added to the inherited environment; the strings outlive putenv because
        // the child execs before returning.
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        // The tool's output is discarded.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // argv is null-terminated for execv, which does not search PATH, so args[0] must be the
        // tool's path.
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Without a deadline the child simply runs to its end.
    if (deadline) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*deadline);
        // The deadline is split into whole seconds and the nanosecond remainder; 1,250,000 µs
        // becomes 1 s and 250,000,000 ns.
        const struct timespec timeout {
            static_cast<time_t>(seconds.count()),
                static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - seconds).count())
        };
        siginfo_t info;
        // A negative return means the timeout passed with no SIGCHLD, so the child is killed; if
        // it ends just then, the status below shows a normal exit.
        if (::sigtimedwait(&chld, &info, &timeout) < 0) ::kill(pid, SIGKILL);
    }
    // waitpid reaps the child in every case, killed or not.
    int status = 0;
    ::waitpid(pid, &status, 0);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    Outcome outcome;
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// The crash points a full run passes: each line of the trace, "crash-point
// {index} {name}", in the order they were reached.
std::vector<std::string> traced_points(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                       const fs::path& log) {
    // env applies the trace flag and the caller's assignments to this run only; the tool's stderr
    // goes to the log, and the run must exit 0.
    std::string command = "env KESTROVA_BACKUP_CRASH_TRACE=1 ";
    for (const std::string& e : env) command += "'" + e + "' ";
    for (const std::string& a : args) command += "'" + a + "' ";
    command += ">/dev/null 2>'" + log.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << slurp(log);
    std::vector<std::string> points;
    std::istringstream lines(slurp(log));
    for (std::string line; std::getline(lines, line);) {
        // Other stderr lines are ignored.
        if (line.starts_with("crash-point ")) points.push_back(line);
    }
    return points;
}

// The crash points in the order the hook trials use them: the points around
// the renames first (a short run must stop there), then every other point.
std::vector<int> crash_points(const std::vector<std::string>& args, const std::vector<std::string>& env,
                              const fs::path& log) {
    std::vector<int> first, rest;
    for (const std::string& line : traced_points(args, env, log)) {
        // Offset 12 skips "crash-point "; atoi stops at the following space, so "crash-point 7
        // restore: committed" gives 7.
        const int index = std::atoi(line.c_str() + 12);
        // Substrings are matched anywhere in the line, so any point name containing them counts.
        const bool around_rename = line.find("moved aside") != std::string::npos ||
                                   line.find("committed") != std::string::npos ||
                                   line.find("installed") != std::string::npos ||
                                   line.find("after move") != std::string::npos;
        (around_rename ? first : rest).push_back(index);
    }
    // Both groups keep traced order. Hook trials use points[(trial / 2) % size], so with the
    // default 8 trials the four hook runs hit the first four rename points.
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// The index of the first crash point of that name.
int crash_point_named(const std::vector<std::string>& traced, const std::string& name) {
    for (const std::string& line : traced) {
        // The leading space makes the match cover the whole name after the index; on no match the
        // failure is recorded and 0 returned.
        if (line.ends_with(" " + name)) return std::atoi(line.c_str() + 12);
    }
    ADD_FAILURE() << "no crash point " << name;
    return 0;
}

class CrashSafetyTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        const char* path = std::getenv("KESTROVA_BACKUP");
        // GTEST_SKIP in SetUp skips the test body as well.
        if (path == nullptr) GTEST_SKIP() << "KESTROVA_BACKUP names the tool";
        tool_ = path;
    }
    static void make_tree(const fs::path& root, const std::string& flavour) {
        put(root / "settings.json", R"({"schema_version": 1, "flavour": ")" + flavour + "\"}");
        // The 300,000-character string makes the trees large and their contents distinct; flavour
        // must not be empty.
        put(root / "notes.json", "{\"notes\": [\"" + flavour + "\", \"" + std::string(300000, flavour[0]) + "\"]}");
        put(root / "Recovery" / (flavour + ".json"), R"({"module": "Writer"})");
        put(root / "Assets" / "a.txt", flavour + " text");
    }
    std::chrono::microseconds random_delay(std::mt19937& rng, std::chrono::microseconds span) {
        // The delay is uniform over [0, span], both ends included.
        return std::chrono::microseconds(std::uniform_int_distribution<long>(0, span.count())(rng));
    }
    std::string tool_;
};

TEST_F(CrashSafetyTest, CreateLeavesTheOldFileOrAVerifiedArchiveNeverNothing) {
    make_tree(profile_, "new");
    const std::string old_bytes = "the previous backup file";
    const auto profile_tree = tree_of(profile_);
    const std::vector<std::string> env = {"LOCALAPPDATA=" + local_.string()};
    const fs::path probe = dir_ / "probe" / "b.kbackup";
    // The traced run also starts over an existing file, so its crash points include the ones for
    // replacing it.
    put(probe, old_bytes);
    const std::vector<int> points = crash_points({tool_, "create", probe.string()}, env, dir_ / "trace.log");
    ASSERT_GE(points.size(), 10u);
    // An uninterrupted run's length spreads the random kills over it.
    const auto started = std::chrono::steady_clock::now();
    // The timed run replaces an existing file too, so its length matches the trials'.
    put(dir_ / "timed" / "b.kbackup", old_bytes);
    ASSERT_EQ(run_child({tool_, "create", (dir_ / "timed" / "b.kbackup").string()}, env).exit_code, 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    // A fixed seed makes the random deadlines repeat from run to run.
    std::mt19937 rng(1234);
    int killed = 0, completed = 0, old_kept = 0, new_installed = 0, between = 0;
    for (int trial = 0; trial < trials() * 2; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const fs::path folder = dir_ / ("c" + std::to_string(trial));
        const fs::path destination = folder / "b.kbackup";
        put(destination, old_bytes);
        std::vector<std::string> child_env = env;
        Outcome outcome;
        // Even trials crash at a named hook point; odd trials are killed after a random delay, or
        // complete if the delay outlasts the run.
        if (trial % 2 == 0) {
            child_env.push_back("KESTROVA_BACKUP_CRASH_AT=" + std::to_string(points[static_cast<std::size_t>(trial / 2) % points.size()]));
            outcome = run_child({tool_, "create", destination.string()}, child_env);
        } else {
            outcome = run_child({tool_, "create", destination.string()}, child_env, random_delay(rng, span));
        }
        outcome.killed ? ++killed : ++completed;
        if (!outcome.killed) {
            ASSERT_EQ(outcome.exit_code, 0);
        }

        std::vector<fs::path> rollbacks, temporaries;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // The rollback prefix is tested first because it also starts with ".b.kbackup.".
            if (name.starts_with(".b.kbackup.previous-")) rollbacks.push_back(entry.path());
            else if (name.starts_with(".b.kbackup.")) temporaries.push_back(entry.path());
        }
        // At most one rollback copy may exist, and it must hold the old bytes whole.
        ASSERT_LE(rollbacks.size(), 1u);
        for (const fs::path& rollback : rollbacks) EXPECT_EQ(slurp(rollback), old_bytes);
        if (!fs::exists(destination)) {
            // Killed between the two renames: the old file waits, whole, beside it.
            ASSERT_EQ(rollbacks.size(), 1u);
            ++between;
        } else if (slurp(destination) == old_bytes) {
            ++old_kept;
        } else {
            // A destination that is not the old file must verify and hold every profile file
            // unchanged.
            ASSERT_NO_THROW(kestrova::verify_backup_artifact(destination, true));
            const auto members = zip_members(destination);
            for (const auto& [path, bytes] : profile_tree) ASSERT_TRUE(members.at("profile/" + path) == bytes) << path;
            ++new_installed;
        }
        // A completed run must leave nothing beside the destination.
        if (!outcome.killed) {
            EXPECT_TRUE(rollbacks.empty());
            EXPECT_TRUE(temporaries.empty());
        }
        fs::remove_all(folder);
    }
    // These counts need enough trials to land on each outcome at least once.
    EXPECT_GT(killed, 0);
    EXPECT_GT(old_kept, 0);
    EXPECT_GT(new_installed, 0);
    std::printf("create: %d trials, %d killed, %d completed; old kept %d, new installed %d, between renames %d\n",
                trials() * 2, killed, completed, old_kept, new_installed, between);
}

TEST_F(CrashSafetyTest, RestoreLeavesTheOldProfileOrTheRestoredOneNeverAMix) {
    const fs::path source = dir_ / "source";
    make_tree(source, "restored");
    make_tree(profile_, "old");
    const auto old_tree = tree_of(profile_);
    const auto new_tree = tree_of(source);
    // The archive is built in-process from the source tree, not by the tool.
    kestrova::create_backup(dir_ / "new.kbackup", source);
    const std::string archive = (dir_ / "new.kbackup").string();

    const fs::path pristine = dir_ / "pristine";
    fs::copy(profile_, pristine, fs::copy_options::recursive);
    // reset removes everything under local_, leftover rollback and staging folders included, then
    // restores the old profile from pristine.
    auto reset = [&] {
        fs::remove_all(local_);
        fs::create_directories(profile_.parent_path());
        fs::copy(pristine, profile_, fs::copy_options::recursive);
    };
    const std::vector<std::string> env = {"LOCALAPPDATA=" + local_.string()};
    const std::vector<int> points = crash_points({tool_, "restore", archive, "--yes"}, env, dir_ / "trace.log");
    ASSERT_GE(points.size(), 10u);
    // The traced run restored the archive, so the old profile is put back before the timed run.
    reset();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_child({tool_, "restore", archive, "--yes"}, env).exit_code, 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    std::mt19937 rng(4321);
    int killed = 0, completed = 0, old_active = 0, restored = 0, recovered = 0, retained = 0;
    for (int trial = 0; trial < trials() * 2; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        reset();
        std::vector<std::string> child_env = env;
        Outcome outcome;
        if (trial % 2 == 0) {
            child_env.push_back("KESTROVA_BACKUP_CRASH_AT=" + std::to_string(points[static_cast<std::size_t>(trial / 2) % points.size()]));
            outcome = run_child({tool_, "restore", archive, "--yes"}, child_env);
        } else {
            outcome = run_child({tool_, "restore", archive, "--yes"}, child_env, random_delay(rng, span));
        }
        outcome.killed ? ++killed : ++completed;
        if (!outcome.killed) {
            ASSERT_EQ(outcome.exit_code, 0);
        }

        kestrova::RecoveryResult recovery;
        // Recovery runs after every trial, killed or not; the checks below see the state it
        // leaves.
        ASSERT_NO_THROW(recovery = kestrova::recover_abandoned_restore_state(profile_));
        if (recovery.recovered_previous_profile) ++recovered;
        const auto now = tree_of(profile_);
        ASSERT_TRUE(fs::is_directory(profile_));
        // The profile must match one of the two trees exactly; any mix fails.
        if (now == old_tree) {
            ++old_active;
            EXPECT_TRUE(recovery.retained_rollback_paths.empty());
        } else {
            ASSERT_TRUE(now == new_tree) << "the profile is neither the old one nor the restored one";
            ++restored;
        }
        // Staging is gone; a rollback is left only beside the restored profile, holding the old one whole.
        for (const auto& entry : fs::directory_iterator(profile_.parent_path())) {
            const std::string name = entry.path().filename().string();
            // No staging folder may survive recovery.
            EXPECT_EQ(name.find(".restore-staging-"), std::string::npos) << name;
            if (name.find(".rollback-") != std::string::npos) {
                EXPECT_TRUE(now == new_tree);
                // A rollback may remain only beside the restored profile, and it must hold the old
                // tree whole.
                EXPECT_TRUE(tree_of(entry.path()) == old_tree);
                ++retained;
            }
        }
        // Called after every trial, as TearDown does once.
        kestrova::testing::reopen_profile_writes();
    }
    EXPECT_GT(killed, 0);
    EXPECT_GT(old_active, 0);
    EXPECT_GT(restored, 0);
    // At least one trial must have needed recovery from the rollback.
    EXPECT_GT(recovered, 0);
    std::printf("restore: %d trials, %d killed, %d completed; old active %d (recovered from rollback %d), "
                "restored %d (old kept beside it %d)\n",
                trials() * 2, killed, completed, old_active, recovered, restored, retained);
}

// A backup taken after a restore was stopped reads the profile the user
// has: before the commit the previous profile is put back first, never
// replaced by an empty folder whose backup would overwrite the last good
// one; after the commit the restored profile is backed up and the previous
// one stays in its rollback folder for review.
TEST_F(CrashSafetyTest, BackupAfterAStoppedRestoreArchivesTheProfileInUse) {
    const fs::path source = dir_ / "source";
    make_tree(source, "restored");
    kestrova::create_backup(dir_ / "other.kbackup", source);
    const std::string other = (dir_ / "other.kbackup").string();
    const std::string nightly = (dir_ / "nightly.kbackup").string();
    const std::vector<std::string> env = {"LOCALAPPDATA=" + local_.string()};
    make_tree(profile_, "real");
    const auto real = tree_of(profile_);
    // One traced restore gives the indices by name; the loop rebuilds local_ before each case.
    const auto traced = traced_points({tool_, "restore", other, "--yes"}, env, dir_ / "trace.log");

    struct Case {
        std::string point;
        bool committed;
    };
    // The first two points come before the commit, so the previous profile is still the one in
    // use; the last is at the commit.
    for (const Case& c : {Case{"restore: profile moved aside", false}, Case{"restore: parent synced after move", false},
                          Case{"restore: committed", true}}) {
        SCOPED_TRACE(c.point);
        fs::remove_all(local_);
        make_tree(profile_, "real");
        fs::remove(nightly);
        // A good nightly backup exists first, which the later create replaces.
        ASSERT_EQ(run_child({tool_, "create", nightly}, env).exit_code, 0);
        std::vector<std::string> crash_env = env;
        crash_env.push_back("KESTROVA_BACKUP_CRASH_AT=" + std::to_string(crash_point_named(traced, c.point)));
        // Each named point must kill the restore.
        ASSERT_TRUE(run_child({tool_, "restore", other, "--yes"}, crash_env).killed);

        ASSERT_EQ(run_child({tool_, "create", nightly}, env).exit_code, 0);
        const auto in_use = c.committed ? tree_of(source) : real;
        EXPECT_TRUE(tree_of(profile_) == in_use);
        const auto members = zip_members(nightly);
        // The extra member is the manifest.
        EXPECT_EQ(members.size(), in_use.size() + 1);
        for (const auto& [path, bytes] : in_use) EXPECT_TRUE(members.at("profile/" + path) == bytes) << path;
        const auto leftovers = kestrova::find_restore_leftovers(profile_);
        EXPECT_TRUE(leftovers.staging.empty());
        // A rollback is left only after the commit, holding the previous profile.
        ASSERT_EQ(leftovers.rollbacks.size(), c.committed ? 1u : 0u);
        if (c.committed) {
            EXPECT_TRUE(tree_of(leftovers.rollbacks.front()) == real);
        }
    }
}

}  // namespace
