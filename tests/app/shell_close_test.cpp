// The close sequence: the order views are asked in, cancelling, Notes and
// zoom, settings that cannot be written, and the window's close button.

#include <QTest>

#include "core/settings.h"
#include "shell_fixture.h"

namespace kestrova_test {
namespace {

// Closing asks the document views in a fixed order: Writer, Sheets, Slides, Draw. Only when all of
// them agree does it save Notes and quit. The first refusal ends the sequence at that view, and
// the window stays visible.
TEST_F(ShellTest, CloseAsksTheDocumentViewsInOrderAndStopsAtTheFirstNo) {
    struct Case {
        const char* refusing;  // nullptr: every view agrees
        Log expected;
    };
    const std::vector<Case> cases = {
        {nullptr, {"Writer.confirm", "Sheets.confirm", "Slides.confirm", "Draw.confirm", "Notes.save_now", "quit"}},
        {"Writer", {"Writer.confirm"}},
        {"Sheets", {"Writer.confirm", "Sheets.confirm"}},
        {"Draw", {"Writer.confirm", "Sheets.confirm", "Slides.confirm", "Draw.confirm"}},
    };
    for (const Case& c : cases) {
        // The setups and the window are rebuilt on each pass, so one case's refusing view does not
        // carry over to the next.
        setups = real_module_setups();
        if (c.refusing) setups[c.refusing].confirm_answer = false;
        start();
        app->show();
        log.clear();
        menu_action(QStringLiteral("File"), QStringLiteral("Exit"))->trigger();
        EXPECT_EQ(log, c.expected) << (c.refusing ? c.refusing : "none");
        EXPECT_EQ(app->isVisible(), c.refusing != nullptr);
        app.reset();
    }
    EXPECT_TRUE(shown.empty());
}

// close() returns false because the close event is refused. The sequence stops at Slides, the
// third view asked.
TEST_F(ShellTest, CloseButtonRunsTheSequenceAndCancelKeepsTheWindow) {
    setups["Slides"].confirm_answer = false;
    KestrovaApp& shell = start();
    shell.show();
    log.clear();
    EXPECT_FALSE(shell.close());
    EXPECT_TRUE(shell.isVisible());
    EXPECT_EQ(log, (Log{"Writer.confirm", "Sheets.confirm", "Slides.confirm"}));
}

// Notes throws from save_now, but closing still reaches quit and no message is shown. Writer's
// zoom of 140 is stored as the default zoom.
TEST_F(ShellTest, CloseStoresWritersZoomAndGoesOnWhenNotesFails) {
    setups["Writer"].zoom = 140;
    setups["Notes"].throw_on_save_now = true;
    KestrovaApp& shell = start();
    shell.show();
    log.clear();
    EXPECT_TRUE(shell.on_close());
    EXPECT_EQ(log.back(), "quit");
    EXPECT_EQ(count("Notes.save_now"), 1);
    EXPECT_EQ(kestrova::AppSettings::load().default_zoom, 140);
    EXPECT_FALSE(shell.isVisible());
    EXPECT_TRUE(shown.empty());
}

TEST_F(ShellTest, SettingsThatCannotBeWrittenKeepTheWindowOpenAndSayWhy) {
    KestrovaApp& shell = start();
    shell.show();
    // A folder where the settings file should be: the write fails.
    fs::create_directories(kestrova::settings_file() / "blocked");
    log.clear();
    EXPECT_FALSE(shell.close());
    EXPECT_TRUE(shell.isVisible());
    EXPECT_EQ(count("quit"), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("The settings could not be saved, so Kestrova Suite stays open.\n")))
        << shown[0].text.toStdString();
}

// Schema version 7 makes the settings read-only. The close still quits, but the stored bytes stay
// exactly as written, even though Writer's zoom of 150 differs from the stored 90.
TEST_F(ShellTest, ReadOnlySettingsAreLeftAloneOnClose) {
    const std::string newer = R"({"schema_version": 7, "default_zoom": 90})";
    write_profile_file("settings.json", newer);
    setups["Writer"].zoom = 150;
    KestrovaApp& shell = start();
    EXPECT_TRUE(shell.on_close());
    EXPECT_EQ(log.back(), "quit");
    std::ifstream in(kestrova::settings_file(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), newer);
}

}  // namespace
}  // namespace kestrova_test
