// Open routing by extension, the command-line file, and the recent-files table.

#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "core/recent_files.h"
#include "shell_fixture.h"

namespace kestrova_test {
namespace {

// Routing ignores case (Deck.PPTX goes to Slides, story.ODT to Writer) and looks only at the last
// extension, so archive.tar.gz is routed as .gz. For ".kdoc", std::filesystem sees no extension,
// because a leading dot belongs to the stem. No extension, a trailing dot or an unknown extension
// all lead to Writer. module_for_path must agree with open_path in every case.
TEST_F(ShellTest, OpenPathRoutesByExtension) {
    KestrovaApp& shell = start();
    struct Case {
        const char* name;
        const char* module;
    };
    const std::vector<Case> cases = {
        {"table.tsv", "Sheets"},     {"letter.pages", "Writer"}, {"talk.key", "Slides"},
        {"Deck.PPTX", "Slides"},     {"plan.kdraw", "Draw"},     {"budget.ksheet", "Sheets"},
        {"old.xls", "Sheets"},       {"memo.docx", "Writer"},    {"archive.tar.gz", "Writer"},
        {".kdoc", "Writer"},         {"trailing.", "Writer"},    {"no_extension", "Writer"},
        {"weird.unknown", "Writer"}, {"story.ODT", "Writer"},
    };
    for (const Case& c : cases) {
        const fs::path file = make_file(c.name);
        log.clear();
        shell.open_path(file);
        EXPECT_EQ(shell.active_module(), c.module) << c.name;
        // All views are built during start(), so an open logs nothing but the view's own open
        // call.
        EXPECT_EQ(log, Log{std::string(c.module) + ".open:" + file.string()}) << c.name;
        EXPECT_EQ(KestrovaApp::module_for_path(file), c.module) << c.name;
    }
    EXPECT_TRUE(shown.empty());
}

// A missing file leaves the home screen and its versioned title in place. No view is asked to open
// anything, so the last log entry is still one made while building.
TEST_F(ShellTest, OpenPathOfMissingFileSaysSoAndStaysHome) {
    KestrovaApp& shell = start();
    const fs::path missing = docs() / "gone.docx";
    shell.open_path(missing);
    EXPECT_EQ(shell.active_module(), "Home");
    EXPECT_EQ(shell.windowTitle(), QStringLiteral("Kestrova Suite 0.8.0"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_EQ(shown[0].title, QStringLiteral("Kestrova Suite"));
    EXPECT_EQ(shown[0].text, QStringLiteral("File not found:\n") + QString::fromStdString(missing.string()));
    EXPECT_TRUE(log.back().starts_with("build:"));
}

// open_path_later defers the open to a timer. Right after the call nothing has opened; qWaitFor
// then processes events for up to five seconds until the open is logged.
TEST_F(ShellTest, CommandLineFileOpensAfterStartThroughTheSequence) {
    KestrovaApp& shell = start();
    const fs::path file = make_file("table.tsv");
    shell.open_path_later(file);
    EXPECT_EQ(count("Sheets.open:" + file.string()), 0);  // not before the timer
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("Sheets.open:" + file.string()) == 1; }, 5000));
    EXPECT_EQ(shell.active_module(), "Sheets");
}

// Only "~" on its own or a leading "~/" is replaced by the home folder. A "~" later in the path,
// "~other" and a plain relative name stay exactly as given.
TEST(CommandLine, LeadingHomeMarkerIsExpanded) {
    const fs::path home = kestrova::platform::home_dir();
    EXPECT_EQ(kestrova::expand_home_marker("~"), home);
    EXPECT_EQ(kestrova::expand_home_marker("~/Documents/a.docx"), home / "Documents/a.docx");
    EXPECT_EQ(kestrova::expand_home_marker("/tmp/~/a.docx"), fs::path("/tmp/~/a.docx"));
    EXPECT_EQ(kestrova::expand_home_marker("~other/a.docx"), fs::path("~other/a.docx"));
    EXPECT_EQ(kestrova::expand_home_marker("report.docx"), fs::path("report.docx"));
}

// With a delay of 0, the open still runs from the event loop. The view's exception becomes an
// Error showing the exception's text, Writer stays active, and the recovery step queued behind the
// open still runs once.
TEST_F(ShellTest, ErrorsEscapingAViewBecomeAMessageNotACrash) {
    setups["Writer"].throw_on_open = true;
    KestrovaApp& shell = start();
    shell.open_path_later(make_file("memo.docx"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 5000));
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_EQ(shown[0].title, QStringLiteral("Kestrova Suite"));
    EXPECT_EQ(shown[0].text, QStringLiteral("The file is damaged."));
    EXPECT_EQ(shell.active_module(), "Writer");
    // The start-up sequence is free again for the steps behind it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("recovery") == 1; }, 5000));
}

// A step that arrives while another is running is queued and runs after that step ends, not inside
// it. busy() is true while a step runs and false once none remain. The throwing step must not
// leave run(): the test expects the next step to run normally.
TEST(StartupSequence, AStepArrivingDuringAnotherRunsAfterIt) {
    kestrova::StartupSequence sequence;
    Log order;
    sequence.run([&] {
        order.push_back("open:start");
        // A timer firing inside this step's modal dialog.
        sequence.run([&] { order.push_back("recovery"); });
        EXPECT_TRUE(sequence.busy());
        order.push_back("open:end");
    });
    sequence.run([&] { throw std::runtime_error("escaped"); });
    sequence.run([&] { order.push_back("update"); });
    EXPECT_EQ(order, (Log{"open:start", "open:end", "recovery", "update"}));
    EXPECT_FALSE(sequence.busy());
}

// While any hold exists, run() only queues its step. Nested holds count, so the inner hold ending
// releases nothing. When the outer hold ends, the queued steps run in the order they arrived.
// After that, run() executes a step at once.
TEST(StartupSequence, AHoldKeepsStepsBackUntilItEnds) {
    kestrova::StartupSequence sequence;
    Log order;
    {
        kestrova::StartupSequence::Hold outer(sequence);
        {
            kestrova::StartupSequence::Hold inner(sequence);
            sequence.run([&] { order.push_back("recovery"); });
        }
        sequence.run([&] { order.push_back("update"); });
        EXPECT_TRUE(sequence.busy());
        order.push_back("restore:end");
    }
    EXPECT_EQ(order, (Log{"restore:end", "recovery", "update"}));
    EXPECT_FALSE(sequence.busy());
    sequence.run([&] { order.push_back("open"); });
    EXPECT_EQ(order.back(), "open");
}

// The recent table's rows, as text.
std::vector<std::vector<QString>> rows_of(QTreeWidget* tree) {
    std::vector<std::vector<QString>> rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        rows.push_back({item->data(0, Qt::UserRole).toString(), item->text(0), item->text(1), item->text(2),
                        item->text(3)});
    }
    return rows;
}

// A single click first selects the row, then a double click is sent at the same point in the
// viewport. The ASSERT returns only from this helper, not from the calling test.
void double_click_row(QTreeWidget* tree, int row) {
    QTreeWidgetItem* item = tree->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    const QRect rect = tree->visualItemRect(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
}

// The rows keep the file's order. Each row's UserRole is "recent-<index>". An empty display_name
// falls back to the file name (b.ksheet). The stored "T" between date and time is shown as a
// space.
TEST_F(ShellTest, RecentTableShowsTheListInOrder) {
    const std::string list = R"([
      {"path": ")" + (docs() / "a.docx").string() + R"(", "module": "Writer", "opened_at": "2026-01-02T03:04:05", "display_name": "Letter"},
      {"path": ")" + (docs() / "b.ksheet").string() + R"(", "module": "Sheets", "opened_at": "2026-01-01T10:00:00", "display_name": ""}
    ])";
    write_profile_file("recent_files.json", list);
    KestrovaApp& shell = start();
    QTreeWidget* tree = shell.recent_tree();
    ASSERT_NE(tree, nullptr);
    const std::vector<std::vector<QString>> expected = {
        {"recent-0", "Writer", "Letter", QString::fromStdString((docs() / "a.docx").string()), "2026-01-02 03:04:05"},
        {"recent-1", "Sheets", "b.ksheet", QString::fromStdString((docs() / "b.ksheet").string()),
         "2026-01-01 10:00:00"}};
    EXPECT_EQ(rows_of(tree), expected);
    EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("Module"));
    EXPECT_EQ(tree->headerItem()->text(3), QStringLiteral("Last Opened"));
    const std::vector<int> widths = {tree->columnWidth(0), tree->columnWidth(1), tree->columnWidth(2),
                                     tree->columnWidth(3)};
    EXPECT_EQ(widths, (std::vector<int>{90, 200, 570, 165}));
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(tree->rootIsDecorated());
}

// A module stored with the entry is used when the shell knows it. "Mystery" and an empty field
// fall back to the extension, so pptx goes to Slides and txt to Writer. Notes and Tasks lack
// OpenFile, so the view is only shown. Opened paths appear in weakly canonical form.
TEST_F(ShellTest, DoubleClickOpensThroughTheRightModule) {
    struct Case {
        const char* file;
        const char* stored_module;
        const char* module;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"budget.csv", "Sheets", "Sheets", true},
        {"talk.pptx", "Mystery", "Slides", true},  // unknown module field: by extension
        {"memo.txt", "", "Writer", true},
        {"plan.kdraw", "Draw", "Draw", true},
        {"note.md", "Notes", "Notes", false},  // Notes has no open: the view is only shown
        {"todo.txt", "Tasks", "Tasks", false},
    };
    for (const Case& c : cases) {
        const fs::path file = make_file(c.file);
        {
            kestrova::RecentFiles recent;
            recent.add(file, c.stored_module);
        }
        log.clear();
        start();
        app->show();
        double_click_row(app->recent_tree(), 0);
        EXPECT_EQ(app->active_module(), c.module) << c.file;
        const Log expected = c.opened ? Log{std::string(c.module) + ".open:" + fs::weakly_canonical(file).string()} : Log{};
        // Compares only the tail of the log, as long as the expected entries. When nothing is
        // expected the tail is empty, and the next check then shows that the last entry still
        // comes from building.
        EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(expected.size()), log.end()), expected)
            << c.file;
        if (!c.opened) {
            EXPECT_TRUE(log.back().starts_with("build:")) << c.file;
        }
        app.reset();
    }
    EXPECT_TRUE(shown.empty());
}

// The entry for a deleted file stays in both the list and the table after the warning, and the
// window stays on Home. With nothing selected, open_selected_recent shows nothing more.
TEST_F(ShellTest, DoubleClickOnAMissingFileWarnsAndKeepsTheEntry) {
    const fs::path file = make_file("gone.docx");
    {
        kestrova::RecentFiles recent;
        recent.add(file, "Writer");
    }
    fs::remove(file);
    KestrovaApp& shell = start();
    shell.show();
    double_click_row(shell.recent_tree(), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Warning);
    EXPECT_EQ(shown[0].title, QStringLiteral("Kestrova Suite"));
    EXPECT_EQ(shown[0].text, QStringLiteral("That file no longer exists."));
    EXPECT_EQ(shell.active_module(), "Home");
    EXPECT_EQ(shell.recent().entries().size(), 1u);
    EXPECT_EQ(shell.recent_tree()->topLevelItemCount(), 1);
    // Nothing selected: nothing happens.
    shell.recent_tree()->clearSelection();
    shell.open_selected_recent();
    EXPECT_EQ(shown.size(), 1u);
}

// A view's report refreshes the home table. After moving away from Home to another module, a
// second save still reaches the list: it holds 2 entries.
TEST_F(ShellTest, ViewsReportingARecentChangeRefreshTheTable) {
    KestrovaApp& shell = start();
    const fs::path file = make_file("saved.kdoc");
    view("Writer")->pretend_saved(file);
    ASSERT_EQ(shell.recent_tree()->topLevelItemCount(), 1);
    EXPECT_EQ(shell.recent_tree()->topLevelItem(0)->text(1), QStringLiteral("saved.kdoc"));
    // Without a home screen there is no table to refresh, and nothing fails.
    shell.show_module("Writer");
    shell.show_home();
    shell.show_module("Sheets");
    view("Sheets")->pretend_saved(make_file("other.ksheet"));
    EXPECT_EQ(shell.recent().entries().size(), 2u);
}

// The message uses "entry" for exactly one removal and "entries" for 0 and 3. Afterwards the table
// and a freshly read list both hold only the present files. The stored list is deleted on each
// pass so the entries do not pile up.
TEST_F(ShellTest, CleanMissingReportsWhatItRemoved) {
    struct Case {
        int present, missing;
        const char* message;
    };
    const std::vector<Case> cases = {
        {2, 0, "Removed 0 missing recent-file entries."},
        {1, 1, "Removed 1 missing recent-file entry."},
        {0, 3, "Removed 3 missing recent-file entries."},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // The missing files are added while they exist and then deleted; the present ones are
        // added after them.
        fs::remove(kestrova::recent_file(), ignored);
        {
            kestrova::RecentFiles recent;
            for (int i = 0; i < c.missing; ++i) {
                const fs::path file = make_file("missing" + std::to_string(i) + ".docx");
                recent.add(file);
                fs::remove(file);
            }
            for (int i = 0; i < c.present; ++i) recent.add(make_file("kept" + std::to_string(i) + ".docx"));
        }
        shown.clear();
        start();
        app->show();
        QTest::mouseClick(app->home_frame()->findChild<QPushButton*>(QStringLiteral("clean-missing")), Qt::LeftButton);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, MessageKind::Information);
        EXPECT_EQ(shown[0].title, QStringLiteral("Kestrova Suite"));
        EXPECT_EQ(shown[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(app->recent_tree()->topLevelItemCount(), c.present);
        EXPECT_EQ(kestrova::RecentFiles().entries().size(), static_cast<std::size_t>(c.present));
        app.reset();
    }
}

// The second object repeats its "path" key. Cleaning this list removes nothing, reports it, and
// leaves the stored bytes exactly as written.
TEST_F(ShellTest, CleanMissingOnAnUnreadableListRemovesNothingAndSaysSo) {
    const std::string damaged = R"([{"path": "/nowhere/a.docx"}, {"path": "/nowhere/a.docx", "path": "x"}])";
    write_profile_file("recent_files.json", damaged);
    KestrovaApp& shell = start();
    shell.clean_missing();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              QStringLiteral("The recent-files list could not be read safely, so nothing was removed."));
    std::ifstream in(kestrova::recent_file(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
}

}  // namespace
}  // namespace kestrova_test
