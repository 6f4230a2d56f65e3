// Start-up repairs a profile restore that was stopped between its renames
// before anything reads or writes the profile.

#include <QString>
#include <QTest>

#include <fstream>

#include "app/kestrova_app.h"
#include "app/shell_hooks.h"
#include "backup_service/fake_path_probe.h"
#include "shell_fixture.h"

namespace kestrova_test {
namespace {

TEST_F(ShellTest, InterruptedRestoreIsRepairedBeforeTheSettingsAreRead) {
    // A restore stopped after moving the profile aside: no profile folder,
    // the previous profile in its rollback folder.
    const fs::path profile = kestrova::data_root();
    const fs::path rollback = profile.parent_path() / ("." + profile.filename().string() + ".rollback-" +
                                                        std::string(32, 'a'));
    fs::rename(profile, rollback);
    std::ofstream(rollback / "settings.json") << R"({"schema_version": 1, "auto_check_updates": false})";

    KestrovaApp::Options options;
    options.hooks.sweep_stale_conversion_folders = [this] { log.push_back("sweep"); };
    options.hooks.store_update_switch = [this](bool on) { log.push_back(on ? "switch:on" : "switch:off"); };
    options.hooks.offer_recovery = [](KestrovaApp&) {};
    options.make_view = [this](const std::string& module, ModuleViewInputs inputs, QWidget* parent) {
        return new RecordingView(module, std::move(inputs), parent, setups[module], &log);
    };
    app = std::make_unique<KestrovaApp>(std::move(options));

    EXPECT_FALSE(fs::exists(rollback));
    // The user's stored choice was read from the reactivated profile, not defaults.
    EXPECT_EQ(log.front(), "sweep");
    EXPECT_EQ(log.at(1), "switch:off");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 5000));
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.front().text.contains(QStringLiteral("reactivated the previous profile")));
}

TEST_F(ShellTest, ARetainedRollbackIsReportedAndKept) {
    const fs::path profile = kestrova::data_root();
    const fs::path rollback = profile.parent_path() / ("." + profile.filename().string() + ".rollback-" +
                                                        std::string(32, 'b'));
    fs::create_directories(rollback);
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 5000));
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.front().text.contains(QString::fromStdString(rollback.string())));
    EXPECT_TRUE(fs::exists(rollback));
}

// A whole volume mounted on the profile's path passes the restore's guard;
// a FUSE mount there does not, but without the folders a restore leaves
// behind nothing was interrupted, and start-up says nothing either way.
TEST_F(ShellTest, StartUpWarnsOnlyWhenARestoreLeftItsFolders) {
    const fs::path profile = kestrova::data_root();
    const fs::path parent = profile.parent_path();
    for (const char* type : {"ext4", "fuse.sshfs"}) {
        SCOPED_TRACE(type);
        kestrova::test::FakePathProbe probe;
        probe.mark_mount(parent, kestrova::platform::MountEntry{1, "/", parent.string(), type});
        kestrova::platform::ScopedPathProbe scope(probe);
        EXPECT_EQ(kestrova::recover_interrupted_restore_notice(), "");
    }
    const fs::path rollback = parent / ("." + profile.filename().string() + ".rollback-" + std::string(32, 'c'));
    fs::create_directories(rollback);
    kestrova::test::FakePathProbe probe;
    probe.mark_mount(parent, kestrova::platform::MountEntry{1, "/", parent.string(), "fuse.sshfs"});
    kestrova::platform::ScopedPathProbe scope(probe);
    EXPECT_TRUE(kestrova::recover_interrupted_restore_notice().starts_with(
        "Kestrova could not repair an interrupted profile restore."));
}

}  // namespace
}  // namespace kestrova_test
