// Start-up order, module switching, window titles, menus and home cards.

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "shell_fixture.h"
#include "ui/dialogs.h"

namespace kestrova_test {
namespace {

// The shell's eight modules in the order the tests expect them everywhere: one "build:" log entry
// each at start-up, the entries of the Modules menu, and the loops that check visibility and
// sidebar buttons.
const std::vector<std::string> MODULE_ORDER = {"Writer", "Sheets", "Slides", "Notes",
                                                "Draw",   "Tasks",  "Calendar", "Contacts"};

// The fixture's log must match exactly: "sweep" first, then the update switch, then one "build:"
// entry per module in MODULE_ORDER. Any extra, missing or reordered start-up step fails this
// comparison.
TEST_F(ShellTest, StartUpRunsItsStepsInOrderAndShowsHome) {
    KestrovaApp& shell = start();
    Log expected = {"sweep", "switch:on"};
    for (const std::string& module : MODULE_ORDER) expected.push_back("build:" + module);
    EXPECT_EQ(log, expected);
    EXPECT_EQ(shell.active_module(), "Home");
    EXPECT_EQ(shell.windowTitle(), QStringLiteral("Kestrova Suite 0.8.0"));
    ASSERT_NE(shell.home_frame(), nullptr);
    EXPECT_TRUE(shell.sidebar_button("Home")->isChecked());
    // The sidebar is found by object name, and its width is checked as a fixed number of pixels.
    EXPECT_EQ(shell.findChild<QWidget*>(QStringLiteral("sidebar"))->width(), 196);
    // The recovery offer comes from a timer, after construction.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("recovery") == 1; }, 5000));
}

// Each row says which shared inputs a module's view receives from the shell: the recent-files
// list, the settings object and a callback for changes to the recent list. Every view also gets a
// title callback.
TEST_F(ShellTest, ViewsGetTheInputsOfTheContractTable) {
    start();
    struct Row {
        const char* module;
        bool recent, settings, recent_changed;
    };
    const std::vector<Row> table = {
        {"Writer", true, true, true},    {"Sheets", true, false, true},    {"Slides", true, false, true},
        {"Notes", true, false, false},   {"Draw", true, false, true},      {"Tasks", false, false, false},
        {"Calendar", false, false, false}, {"Contacts", false, false, false},
    };
    for (const Row& row : table) {
        const ModuleViewInputs& inputs = view(row.module)->inputs();
        // Both checks are needed. A view with no recent list must hold null, and a view with one
        // must hold exactly the app's own list. A pointer to some other list fails the first check
        // even though it is non-null.
        EXPECT_EQ(inputs.recent == &app->recent(), row.recent) << row.module;
        EXPECT_EQ(inputs.recent != nullptr, row.recent) << row.module;
        EXPECT_EQ(inputs.settings == &app->settings(), row.settings) << row.module;
        // A std::function converts to true only when it holds a target, so this checks whether the
        // shell wired up the callback.
        EXPECT_EQ(static_cast<bool>(inputs.on_recent_changed), row.recent_changed) << row.module;
        EXPECT_TRUE(static_cast<bool>(inputs.on_title_changed)) << row.module;
    }
}

// The update switch is written only when settings.json is missing or read without trouble. A file
// with a duplicate key, a newer schema_version or broken JSON leaves the switch alone. A missing
// file turns it on.
TEST_F(ShellTest, UpdateSwitchIsStoredOnlyFromCleanlyReadSettings) {
    struct Case {
        const char* settings_json;
        const char* expected;  // nullptr: the switch is not touched
    };
    const std::vector<Case> cases = {
        {nullptr, "switch:on"},
        {R"({"schema_version": 1, "auto_check_updates": false})", "switch:off"},
        {R"({"auto_check_updates": false, "auto_check_updates": true})", nullptr},  // duplicate key: damaged
        {R"({"schema_version": 99, "auto_check_updates": true})", nullptr},         // newer: read-only
        {"{", nullptr},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // Each case starts with no settings file. The error_code overload keeps a file that is
        // already absent from throwing.
        fs::remove(kestrova::settings_file(), ignored);
        if (c.settings_json) write_profile_file("settings.json", c.settings_json);
        // The log is cleared so that the counts below see only this start's entries.
        log.clear();
        start();
        // When the switch must not be touched, neither "switch:on" nor "switch:off" may appear.
        // Otherwise exactly one of them must appear, and the next line checks which.
        EXPECT_EQ(count("switch:on") + count("switch:off"), c.expected ? 1 : 0) << c.settings_json;
        if (c.expected) EXPECT_EQ(count(c.expected), 1) << c.settings_json;
        // Destroying the app lets the next case construct a fresh shell that reads its own
        // settings file.
        app.reset();
    }
}

// The cases show each side fitted on its own as the smaller of wanted and available. For example,
// 1180×720 on 1024×768 gives 1024×720. An available size of 0×0 returns the wanted size unchanged.
TEST(WindowSize, FitsTheScreensAvailableArea) {
    struct Case {
        QSize wanted, available, expected;
    };
    const std::vector<Case> cases = {
        {{1580, 940}, {1920, 1040}, {1580, 940}},
        {{1580, 940}, {1280, 720}, {1280, 720}},  // 1920×1080 at 150 %
        {{1180, 720}, {1280, 680}, {1180, 680}},
        {{1180, 720}, {1024, 768}, {1024, 720}},
        {{1580, 940}, {0, 0}, {1580, 940}},  // no screen information
    };
    for (const Case& c : cases) EXPECT_EQ(kestrova::fit_to_available(c.wanted, c.available), c.expected);
}

TEST_F(ShellTest, WindowStartsWithinTheScreen) {
    KestrovaApp& shell = start();
    const QSize available = shell.screen()->availableGeometry().size();
    EXPECT_LE(shell.minimumSize().width(), available.width());
    EXPECT_LE(shell.minimumSize().height(), available.height());
    // The starting size must be START_SIZE put through the same fitting rule, using the real
    // screen's available area.
    EXPECT_EQ(shell.size(), kestrova::fit_to_available(kestrova::START_SIZE, available));
}

// The views are held through QPointer, which becomes null if its QObject is deleted. This lets the
// test tell a hidden view from a destroyed one.
TEST_F(ShellTest, SwitchingModulesHidesViewsWithoutDestroyingThem) {
    KestrovaApp& shell = start();
    // The window is shown, because isVisible() is false for every child of a window that was never
    // shown. Without this, the visibility checks could not tell views apart.
    shell.show();
    std::map<std::string, QPointer<ModuleView>> views;
    for (const std::string& module : MODULE_ORDER) views[module] = shell.view(module);

    for (const std::string& module : MODULE_ORDER) {
        QAction* entry = menu_action(QStringLiteral("Modules"), QString::fromStdString(module));
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        EXPECT_EQ(shell.active_module(), module);
        EXPECT_EQ(shell.windowTitle(),
                  QStringLiteral("Kestrova %1 \u2014 Kestrova Suite").arg(QString::fromStdString(module)));
        for (const std::string& other : MODULE_ORDER) {
            ASSERT_FALSE(views[other].isNull()) << other;
            // After each switch, only the chosen view is visible and only its sidebar button is
            // checked. The other seven stay alive but hidden.
            EXPECT_EQ(views[other]->isVisible(), other == module) << module << " " << other;
            EXPECT_EQ(shell.sidebar_button(other)->isChecked(), other == module) << module << " " << other;
        }
        EXPECT_FALSE(shell.sidebar_button("Home")->isChecked());
        EXPECT_FALSE(shell.home_frame()->isVisible());
    }
    // Sidebar buttons route the same way; Home from the menu comes back.
    QTest::mouseClick(shell.sidebar_button("Draw"), Qt::LeftButton);
    EXPECT_EQ(shell.active_module(), "Draw");
    EXPECT_TRUE(shell.sidebar_button("Draw")->isChecked());
    menu_action(QStringLiteral("File"), QStringLiteral("Home"))->trigger();
    EXPECT_EQ(shell.active_module(), "Home");
    EXPECT_EQ(shell.windowTitle(), QStringLiteral("Kestrova Suite 0.8.0"));
    EXPECT_TRUE(shell.sidebar_button("Home")->isChecked());
    for (const std::string& module : MODULE_ORDER) EXPECT_FALSE(views[module]->isVisible()) << module;
    EXPECT_TRUE(shell.home_frame()->isVisible());
    // The last log entry is still a start-up "build:" entry. So neither menu switching nor sidebar
    // clicks invoked any logged view operation.
    EXPECT_TRUE(log.back().starts_with("build:"));  // no view operation was called by switching
}

// Home is not merely hidden and reshown. Once deferred deletions are processed, the old frame and
// its recent-files tree must be gone, and new ones must be in place.
TEST_F(ShellTest, HomeScreenIsRebuiltOnEveryVisit) {
    KestrovaApp& shell = start();
    QPointer<QWidget> first = shell.home_frame();
    QPointer<QTreeWidget> first_tree = shell.recent_tree();
    shell.show_module("Notes");
    shell.show_home();
    // This flushes deleteLater requests, so objects scheduled for deletion are actually destroyed
    // before the QPointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(first_tree.isNull());
    EXPECT_NE(shell.home_frame(), nullptr);
    EXPECT_NE(shell.recent_tree(), nullptr);
}

TEST_F(ShellTest, NewEntriesCallTheNewOperationWhereAViewHasOne) {
    // The NewItem bit is cleared from the Slides view's setup before start, so that view reports
    // no "new" operation.
    setups["Slides"].operations &= ~static_cast<unsigned>(ViewOperation::NewItem);
    KestrovaApp& shell = start();
    struct Case {
        const char* entry;
        const char* module;
        bool called;
    };
    for (const Case& c : {Case{"New Writer Document", "Writer", true}, Case{"New Workbook", "Sheets", true},
                          Case{"New Presentation", "Slides", false}, Case{"New Drawing", "Draw", true}}) {
        log.clear();
        menu_action(QStringLiteral("File"), QString::fromUtf8(c.entry))->trigger();
        EXPECT_EQ(shell.active_module(), c.module) << c.entry;
        // Each File menu "New" entry always switches to its module. It logs "<module>.new" only
        // where the view has the operation, so Slides switches but logs nothing.
        EXPECT_EQ(log, c.called ? Log{std::string(c.module) + ".new"} : Log{}) << c.entry;
    }
    log.clear();
    // The second argument asks for a new item on arrival. Calendar lacks the operation and Notes
    // is shown without the flag, so only Tasks logs.
    shell.show_module("Calendar", true);  // Calendar has no "new"
    shell.show_module("Tasks", true);
    shell.show_module("Notes");
    EXPECT_EQ(log, Log{"Tasks.new"});
    // A missing "new" operation produces no message box.
    EXPECT_TRUE(shown.empty());
}

// Each top-level menu is flattened into its title followed by its entries, with separators written
// as an em dash. This allows one comparison with the expected layout.
TEST_F(ShellTest, MenusHoldTheirEntriesInOrder) {
    start();
    std::vector<std::vector<QString>> menus;
    for (QAction* top : app->menuBar()->actions()) {
        std::vector<QString> entries{top->text()};
        for (QAction* action : top->menu()->actions()) {
            entries.push_back(action->isSeparator() ? QStringLiteral("—") : action->text());
            // No menu entry may carry a keyboard shortcut.
            EXPECT_TRUE(action->shortcut().isEmpty());
        }
        EXPECT_FALSE(top->menu()->isTearOffEnabled());
        menus.push_back(entries);
    }
    const std::vector<std::vector<QString>> expected = {
        {"File", "Home", "—", "New Writer Document", "New Workbook", "New Presentation", "New Drawing", "—",
         "Create Profile Backup...", "Restore Profile Backup...", "Open Data Folder", "Exit"},
        {"Modules", "Writer", "Sheets", "Slides", "Notes", "Draw", "Tasks", "Calendar", "Contacts"},
        {"Help", "Check for Updates", "—", "Open README", "About"}};
    EXPECT_EQ(menus, expected);
}

TEST_F(ShellTest, MenuCommandsReachTheirCommands) {
    std::vector<bool> checks;
    // The update-check hook records whether the check was manual and returns an empty worker, so
    // the check cannot start.
    customize = [&](KestrovaApp::Options& options) {
        options.hooks.start_update_check = [&](bool manual, std::function<void(kestrova::UpdateResult)>) {
            checks.push_back(manual);
            return std::unique_ptr<kestrova::UpdateCheckWorker>();
        };
    };
    start();
    std::vector<QString> asked;
    // This stands in for both file dialogs. It records the dialog title and returns nullopt, as if
    // the user had cancelled.
    const auto record = [&](QWidget*, const kestrova::FileRequest& request) -> std::optional<QString> {
        asked.push_back(request.title);
        return std::nullopt;
    };
    // The previous handlers are kept and put back before any assertion, so a failing expectation
    // cannot leave this handler installed for later tests.
    const kestrova::FileHandler previous_save = kestrova::set_save_file_handler(record);
    const kestrova::FileHandler previous_open = kestrova::set_open_file_handler(record);
    menu_action(QStringLiteral("File"), QStringLiteral("Create Profile Backup..."))->trigger();
    menu_action(QStringLiteral("File"), QStringLiteral("Restore Profile Backup..."))->trigger();
    menu_action(QStringLiteral("Help"), QStringLiteral("Check for Updates"))->trigger();
    menu_action(QStringLiteral("Help"), QStringLiteral("About"))->trigger();
    kestrova::set_save_file_handler(previous_save);
    kestrova::set_open_file_handler(previous_open);
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("Create Kestrova Profile Backup"),
                                           QStringLiteral("Restore Kestrova Profile Backup")}));
    // The only check recorded is the one from the Help menu, marked as manual.
    EXPECT_EQ(checks, std::vector<bool>{true});
    // With the worker empty, the manual check shows a message that it could not start, so About is
    // the second message shown.
    ASSERT_EQ(shown.size(), 2u);  // the check that could not start, then About
    EXPECT_EQ(shown[1].title, QStringLiteral("Kestrova Suite"));
    EXPECT_EQ(shown[1].text,
              QStringLiteral("Kestrova Suite 0.8.0\n\nFunctional multi-module preview: Writer, Sheets, Slides, Notes, "
                             "Draw, Tasks, Calendar, and Contacts.\n\nPublisher: Quorvin Works\nLocal-first. No "
                             "account, cloud service, telemetry, or subscription."));
}

// The window title is the view's reported title, prefixed with "* " when dirty, then an em dash
// and the suite name. An empty title still keeps the separator.
TEST_F(ShellTest, TitleCallbackShowsTheViewsTitleAndDirtyMark) {
    KestrovaApp& shell = start();
    struct Case {
        const char* title;
        bool dirty;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Untitled Document", true, "* Untitled Document \u2014 Kestrova Suite"},
        {"Untitled Document", false, "Untitled Document \u2014 Kestrova Suite"},
        {"Budget.ksheet", true, "* Budget.ksheet \u2014 Kestrova Suite"},
        {"", false, " \u2014 Kestrova Suite"},
    };
    for (const Case& c : cases) {
        view("Writer")->pretend_title(QString::fromUtf8(c.title), c.dirty);
        EXPECT_EQ(shell.windowTitle(), QString::fromUtf8(c.expected));
    }
    // Switching shows the module title until the view reports again.
    shell.show_module("Sheets");
    // A module switch replaces the last reported title with the module's own name.
    EXPECT_EQ(shell.windowTitle(), QStringLiteral("Kestrova Sheets \u2014 Kestrova Suite"));
}

TEST_F(ShellTest, EachCardOpensItsModule) {
    KestrovaApp& shell = start();
    shell.show();
    // Each home card's button is found by the object name "open-" plus the card label. The
    // ORGANIZER card opens Tasks.
    const std::vector<std::pair<const char*, const char*>> cards = {
        {"WRITER", "Writer"}, {"SHEETS", "Sheets"}, {"SLIDES", "Slides"},
        {"NOTES", "Notes"},   {"DRAW", "Draw"},     {"ORGANIZER", "Tasks"}};
    for (const auto& [card, module] : cards) {
        // Home is rebuilt on every visit, so the button must be looked up again in the current
        // frame. A pointer from an earlier visit would point at a deleted frame.
        shell.show_home();
        auto* open = shell.home_frame()->findChild<QPushButton*>(QStringLiteral("open-") + QString::fromUtf8(card));
        ASSERT_NE(open, nullptr) << card;
        QTest::mouseClick(open, Qt::LeftButton);
        EXPECT_EQ(shell.active_module(), module) << card;
    }
}

TEST_F(ShellTest, PlaceholderViewsDeclareOnlyWhatTheyDo) {
    KestrovaApp::Options options;
    options.hooks.quit = [this] { log.push_back("quit"); };
    // The app is built directly from Options carrying only a quit hook, not through start(), so
    // the views are the ones the app creates itself.
    app = std::make_unique<KestrovaApp>(std::move(options));
    for (const std::string& module : MODULE_ORDER) {
        ModuleView* placeholder = app->view(module);
        // Only the four document modules declare OpenFile. None of the modules declares any of the
        // five operations listed below.
        const bool document = module == "Writer" || module == "Sheets" || module == "Slides" || module == "Draw";
        EXPECT_EQ(placeholder->has(ViewOperation::OpenFile), document) << module;
        for (ViewOperation op : {ViewOperation::NewItem, ViewOperation::ConfirmClose, ViewOperation::SaveNow,
                                 ViewOperation::RecoverRecord, ViewOperation::Zoom}) {
            EXPECT_FALSE(placeholder->has(op)) << module;
        }
    }
    const fs::path file = make_file("plan.kdraw");
    // Opening a .kdraw file switches to Draw. Because that view cannot open files, a message
    // naming the file's path is shown instead.
    app->open_path(file);
    EXPECT_EQ(app->active_module(), "Draw");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Kestrova Draw"));
    EXPECT_EQ(shown[0].text, QStringLiteral("Kestrova Draw cannot open files in this version yet:\n") +
                                 QString::fromStdString(file.string()));
    // With no view to ask, the close sequence goes straight through.
    EXPECT_TRUE(app->on_close());
    EXPECT_EQ(log, Log{"quit"});
}

}  // namespace
}  // namespace kestrova_test
