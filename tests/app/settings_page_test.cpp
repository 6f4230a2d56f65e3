// The settings page: what it shows, built anew on every visit, and the save
// sequence with its messages.

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "shell_fixture.h"
#include "ui/dialogs.h"
#include "updates/update_manifest.h"

namespace kestrova_test {
namespace {

// Every file below root with its bytes.
std::map<std::string, std::string> files_of(const fs::path& root) {
    // Maps each regular file under root to its whole contents, read in binary so the bytes compare
    // exactly; folders and other entries are skipped. The read-only test takes one snapshot before
    // a save and one after, and compares the two maps.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The key is the path relative to root in generic form, so it uses "/" whatever root is,
        // and two snapshots of the same tree share their keys.
        files[entry.path().lexically_relative(root).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Adds helpers that reach into the settings page the shell built. Widgets are looked up by object
// name or by exact visible text, and a missing widget records a test failure and yields nullptr.
class SettingsPageTest : public ShellTest {
protected:
    // Builds the window through the fixture, shows it and clicks the sidebar's settings button.
    // The page must exist afterwards; the returned reference is to the window held in app.
    KestrovaApp& open_page() {
        KestrovaApp& shell = start();
        shell.show();
        // Every button with that exact text is clicked; the loop does not stop at the first match.
        for (QPushButton* button : shell.findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("\u2699   Settings")) button->click();
        }
        EXPECT_NE(shell.settings_page(), nullptr);
        return shell;
    }
    // Finds a widget of the given type on the current settings page by object name. When there is
    // none, it records a non-fatal failure naming the widget and returns nullptr.
    template <typename Widget>
    Widget* on_page(const QString& name) {
        auto* widget = app->settings_page()->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    // The first label whose text matches exactly. Several tests call this only for the failure it
    // records, which checks that the label is on the page.
    QLabel* label(const QString& text) {
        for (QLabel* each : app->settings_page()->findChildren<QLabel*>()) {
            if (each->text() == text) return each;
        }
        ADD_FAILURE() << "no label " << text.toStdString();
        return nullptr;
    }
    // The first push button whose text matches exactly, or a recorded failure and nullptr.
    QPushButton* button(const QString& text) {
        for (QPushButton* each : app->settings_page()->findChildren<QPushButton*>()) {
            if (each->text() == text) return each;
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // Types the interval into the autosave field and presses save. selectAll followed by keyClicks
    // replaces the whole old value. An empty interval types nothing, so Delete removes the
    // selection and the field is saved empty.
    void save_with(const QString& interval) {
        QLineEdit* field = on_page<QLineEdit>(QStringLiteral("autosave-seconds"));
        field->selectAll();
        QTest::keyClicks(field, interval);
        if (interval.isEmpty()) QTest::keyClick(field, Qt::Key_Delete);
        QTest::mouseClick(on_page<QPushButton>(QStringLiteral("save-settings")), Qt::LeftButton);
    }
};

// Per the table: a whole number is clamped into 10..3600, and surrounding whitespace and one
// leading plus are accepted ("\t600\n" gives 600, " +20 " gives 20). Anything else gives 30:
// decimals, hex, inner spaces, "+-5", a lone "+", empty text and non-ASCII digits. Numbers too
// long for 64 bits still clamp by sign, giving 3600 or 10, and "0" gives 10.
TEST(AutosaveInterval, WholeNumbersAreClampedAndEverythingElseIsThirty) {
    struct Case {
        const char* text;
        std::int64_t seconds;
    };
    const std::vector<Case> cases = {
        {"5", 10},      {"9000", 3600}, {"abc", 30},     {"12.5", 30},   {" +20 ", 20},
        {"-7", 10},     {"12345678901234567890", 3600},  {"", 30},       {"-98765432109876543210", 10},
        {"45", 45},     {"\t600\n", 600}, {"3600", 3600}, {"10", 10},    {"0", 10},
        {"+-5", 30},    {"+", 30},      {"1 0", 30},     {"0x20", 30},   {"\u0661\u0662", 30},
    };
    // The text is quoted in the failure message, so the whitespace cases can be told apart.
    for (const Case& c : cases) {
        EXPECT_EQ(kestrova::autosave_seconds_from_text(QString::fromUtf8(c.text)), c.seconds) << '"' << c.text << '"';
    }
}

// The window is destroyed before settings.json is written, so the page that opens reads the stored
// 45 seconds and the spellcheck switch set off.
TEST_F(SettingsPageTest, ThePageShowsTheSettingsAndIsBuiltAnewOnEveryVisit) {
    app.reset();
    write_profile_file("settings.json", R"({"schema_version": 1, "autosave_seconds": 45, "live_spellcheck": false})");
    KestrovaApp& shell = open_page();
    EXPECT_EQ(shell.active_module(), "Settings");
    // Settings is not one of these sidebar modules, so none of them stays checked while it is
    // shown.
    for (const char* name : {"Home", "Writer", "Contacts"}) EXPECT_FALSE(shell.sidebar_button(name)->isChecked());
    EXPECT_EQ(shell.windowTitle(), QStringLiteral("Settings \u2014 Kestrova Suite"));
    EXPECT_TRUE(shell.settings_page()->isVisible());
    const QMargins margins = shell.settings_page()->layout()->contentsMargins();
    EXPECT_EQ(margins, QMargins(45, 36, 45, 36));

    label(QStringLiteral("Suite Settings"));
    label(QStringLiteral("Shared local settings for every Kestrova module."));
    label(QStringLiteral("Autosave recovery interval (seconds)"));
    label(QStringLiteral("Restore validates into staging before replacing the local profile and then closes Kestrova."));
    // The section headings carry their colour in the "fg" property.
    EXPECT_EQ(label(QStringLiteral("UPDATES"))->property("fg").toString(), QStringLiteral("copper"));
    EXPECT_EQ(label(QStringLiteral("LOCAL PROFILE BACKUP"))->property("fg").toString(), QStringLiteral("cobalt"));
    QLabel* metadata = label(QStringLiteral("Official update metadata: ") + QString::fromStdString(kestrova::MANIFEST_URL));
    QLabel* data = label(QStringLiteral("Local data: ") + QString::fromStdString(kestrova::data_root().string()));
    // Both lines show a URL or a path, and plain-text format keeps that text from being read as
    // rich text.
    for (QLabel* plain : {metadata, data}) EXPECT_EQ(plain->textFormat(), Qt::PlainText);
    for (const char* text : {"Check for Updates Now", "Create Backup...", "Restore Backup...", "SAVE SETTINGS"}) {
        EXPECT_EQ(button(QString::fromUtf8(text))->accessibleName(), QString::fromUtf8(text));
    }
    EXPECT_EQ(button(QStringLiteral("SAVE SETTINGS"))->property("role").toString(), QStringLiteral("primary"));

    // The page-local values start from the stored settings.
    QLineEdit* field = on_page<QLineEdit>(QStringLiteral("autosave-seconds"));
    EXPECT_EQ(field->text(), QStringLiteral("45"));
    EXPECT_FALSE(field->accessibleName().isEmpty());
    // The field's width is checked against the width of the digit "0" in its own font: at least 12
    // digits and fewer than 14.
    const int digit = field->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    EXPECT_GE(field->width(), digit * 12);
    EXPECT_LT(field->width(), digit * 14);
    EXPECT_FALSE(on_page<QCheckBox>(QStringLiteral("live-spellcheck"))->isChecked());
    // settings.json does not name the update switch, so it shows checked.
    EXPECT_TRUE(on_page<QCheckBox>(QStringLiteral("auto-check-updates"))->isChecked());

    // Leaving discards the edits: the next visit builds a fresh page.
    field->setText(QStringLiteral("999"));
    // The edit to 999 is never saved. After switching to Sheets and back, the old page is waiting
    // for deferred deletion. Sending the posted DeferredDelete events lets that deletion run, and
    // the QPointer then goes null. The new page and the shared settings both still hold 45.
    QPointer<QWidget> first = shell.settings_page();
    shell.show_module("Sheets");
    shell.show_settings();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(on_page<QLineEdit>(QStringLiteral("autosave-seconds"))->text(), QStringLiteral("45"));
    EXPECT_EQ(app->settings().autosave_seconds, 45);
}

// Writer is given the LiveSpellcheck operation, so saving tells it about the switch. Both
// checkboxes are clicked from their shown state. The log is cleared so that only the save's
// effects remain: the update switch is stored first and Writer is told second.
TEST_F(SettingsPageTest, SavingStoresTheSettingsTheSwitchAndTellsTheWriter) {
    setups["Writer"].operations |= static_cast<unsigned>(ViewOperation::LiveSpellcheck);
    open_page();
    QTest::mouseClick(on_page<QCheckBox>(QStringLiteral("live-spellcheck")), Qt::LeftButton);
    QTest::mouseClick(on_page<QCheckBox>(QStringLiteral("auto-check-updates")), Qt::LeftButton);
    log.clear();
    save_with(QStringLiteral(" +20 "));
    const kestrova::AppSettings stored = kestrova::AppSettings::load();
    EXPECT_FALSE(stored.live_spellcheck);
    EXPECT_FALSE(stored.auto_check_updates);
    EXPECT_EQ(stored.autosave_seconds, 20);
    // RecordingView logs the spellcheck value it reads from the shared settings when it is told.
    // "off" therefore shows that the shared object was already updated before Writer heard of it.
    EXPECT_EQ(log, (Log{"switch:off", "Writer.spelling:off"}));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Information);
    EXPECT_EQ(shown[0].title, QStringLiteral("Kestrova Suite"));
    EXPECT_EQ(shown[0].text, QStringLiteral("Settings saved locally."));

    // The interval's rule, through the page.
    for (const auto& [text, seconds] : std::vector<std::pair<QString, int>>{{"5", 10}, {"9000", 3600}, {"abc", 30}}) {
        save_with(text);
        EXPECT_EQ(kestrova::AppSettings::load().autosave_seconds, seconds) << text.toStdString();
    }
}

// The update-switch hook throws. The save still stores 60 seconds, shows a warning before the
// usual confirmation and tells Writer once. The spellcheck box was not touched, so Writer is told
// "on".
TEST_F(SettingsPageTest, AnUnstoredSwitchWarnsAndTheSaveGoesOn) {
    setups["Writer"].operations |= static_cast<unsigned>(ViewOperation::LiveSpellcheck);
    customize = [](KestrovaApp::Options& options) {
        options.hooks.store_update_switch = [](bool) { throw std::runtime_error("state is damaged"); };
    };
    open_page();
    save_with(QStringLiteral("60"));
    EXPECT_EQ(kestrova::AppSettings::load().autosave_seconds, 60);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, MessageKind::Warning);
    EXPECT_EQ(shown[0].text, QStringLiteral("The preference was saved, but Kestrova could not update its non-critical "
                                            "update-check state right now."));
    EXPECT_EQ(shown[1].text, QStringLiteral("Settings saved locally."));
    EXPECT_EQ(count("Writer.spelling:on"), 1);
}

// Newer settings are read-only: nothing is stored anywhere, and the values
// stay in the shared object for the rest of the run.
TEST_F(SettingsPageTest, ReadOnlySettingsWarnAndLeaveEveryFileAsItWas) {
    // Schema version 99 makes the stored settings read-only. Taking the snapshot after the page
    // opens leaves out anything start-up itself wrote.
    setups["Writer"].operations |= static_cast<unsigned>(ViewOperation::LiveSpellcheck);
    write_profile_file("settings.json", R"({"schema_version": 99, "autosave_seconds": 45})");
    write_profile_file("update_state.json", R"({"enabled":true,"schema_version":1})");
    open_page();
    const auto before = files_of(kestrova::data_root());
    log.clear();
    save_with(QStringLiteral("9000"));
    EXPECT_EQ(files_of(kestrova::data_root()), before);
    // log.front() is evaluated only when the check fails, and it fails only when the log has an
    // entry.
    EXPECT_TRUE(log.empty()) << log.front();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Warning);
    EXPECT_EQ(shown[0].text, QStringLiteral("These settings are read-only because the stored settings need a newer "
                                            "Kestrova build or repair. The original file was preserved."));
    // The page's 9000 is clamped to 3600 and kept in memory, although no file changed.
    EXPECT_EQ(app->settings().autosave_seconds, 3600);
}

// Writes to the profile are closed after the page opens, so the save's write fails. The error
// reaches the message handler as an Error, and the update switch is not stored and Writer is not
// told. TearDown reopens profile writes.
TEST_F(SettingsPageTest, AWriteFailureIsShownByTheGuard) {
    open_page();
    kestrova::close_profile_writes(kestrova::data_root());
    log.clear();
    save_with(QStringLiteral("60"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_EQ(shown[0].title, QStringLiteral("Kestrova Suite"));
    EXPECT_FALSE(shown[0].text.isEmpty());
    EXPECT_TRUE(log.empty());
}

// The update check is replaced by a recorder that keeps the manual flag and returns no worker.
// Both file dialogs are replaced by a recorder that keeps the request title and answers with
// nothing, as a cancelled dialog would. The backup and restore commands therefore stop after
// asking for a file.
TEST_F(SettingsPageTest, ThePagesButtonsRunTheCommands) {
    std::vector<bool> checks;
    customize = [&](KestrovaApp::Options& options) {
        options.hooks.start_update_check = [&](bool manual, std::function<void(kestrova::UpdateResult)>) {
            checks.push_back(manual);
            return std::unique_ptr<kestrova::UpdateCheckWorker>();
        };
    };
    open_page();
    std::vector<QString> asked;
    const auto record = [&](QWidget*, const kestrova::FileRequest& request) -> std::optional<QString> {
        asked.push_back(request.title);
        return std::nullopt;
    };
    const kestrova::FileHandler previous_save = kestrova::set_save_file_handler(record);
    const kestrova::FileHandler previous_open = kestrova::set_open_file_handler(record);
    button(QStringLiteral("Check for Updates Now"))->click();
    button(QStringLiteral("Create Backup..."))->click();
    button(QStringLiteral("Restore Backup..."))->click();
    // The previous handlers are put back before the checks, so a failing expectation does not
    // leave the recorder in place.
    kestrova::set_save_file_handler(previous_save);
    kestrova::set_open_file_handler(previous_open);
    // The page's button starts a manual check. The check asks for no file, so only the two backup
    // titles are recorded.
    EXPECT_EQ(checks, std::vector<bool>{true});
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("Create Kestrova Profile Backup"),
                                           QStringLiteral("Restore Kestrova Profile Backup")}));
}

}  // namespace
}  // namespace kestrova_test
