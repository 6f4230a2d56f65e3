// The Tasks view offscreen: sort and search, the form's commands, items that
// share an identifier, and the faults around unsaved and deleted forms.

#include "organizer/view/tasks_frame.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "core/recovery_store.h"
#include "core/uuid.h"
#include "ui/widgets.h"
#include "view_fixture.h"

namespace organizer_test {
namespace {

using kestrova::organizer::TasksFrame;

constexpr const char* SHARED_ID = "3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f";

// Each task gets a fresh identifier unless one is passed. Defaults are Normal priority, Open
// status, and an empty due date and project.
json::Object task(const std::string& title, const std::string& due = "", const std::string& priority = "Normal",
                  const std::string& status = "Open", const std::string& project = "",
                  const std::string& id = kestrova::new_uuid()) {
    return json::Object{{"task_id", id},         {"title", title},   {"due", due},
                        {"priority", priority},  {"status", status}, {"project", project}};
}

class TasksViewTest : public ViewTest {
protected:
    // The fixed clock makes "today" constant, which the New Task test relies on for the due date.
    std::unique_ptr<TasksFrame> make() {
        auto frame = std::make_unique<TasksFrame>(inputs(), nullptr, fixed_clock());
        show(*frame);
        return frame;
    }
    // Titles come back in display order by resolving each listed position into the stored
    // collection.
    static std::vector<std::string> listed_titles(TasksFrame& frame) {
        std::vector<std::string> titles;
        for (std::size_t position : frame.listed()) titles.push_back(frame.get(position).title);
        return titles;
    }
    static void click(TasksFrame& frame, const char* button) {
        QPushButton* control = frame.button(QString::fromUtf8(button));
        ASSERT_NE(control, nullptr) << button;
        QTest::mouseClick(control, Qt::LeftButton);
    }
    json::Array stored() { return stored_rows("tasks.json", "tasks"); }
};

TEST_F(TasksViewTest, SortsCompletedLastThenDueThenPriorityRankThenTitle) {
    // The ten tasks cover each sort key: a completed task, equal due dates with every priority,
    // mixed-case titles, a later date, no date and free-text due.
    store("tasks.json", "tasks",
          json::Array{task("no date"), task("done early", "2026-01-01", "Critical", "Completed"),
                      task("low", "2026-01-05", "Low"), task("urgent", "2026-01-05", "Urgent"),
                      task("b normal", "2026-01-05"), task("A normal", "2026-01-05"),
                      task("critical", "2026-01-05", "Critical"), task("high", "2026-01-05", "High"),
                      task("later", "2026-02-01", "Critical"), task("free text due", "next week")});
    auto frame = make();
    // The completed task goes last despite its early date and Critical priority. Within the same
    // due date the order is Critical, High, Normal, Low, then "Urgent", which is not one of the
    // usual four. Equal ranks order by title ignoring case, so "A normal" precedes "b normal".
    // Dated tasks come before "no date", which precedes the free-text due.
    EXPECT_EQ(listed_titles(*frame),
              (std::vector<std::string>{"critical", "high", "A normal", "b normal", "low", "urgent", "later",
                                        "no date", "free text due", "done early"}));
    EXPECT_EQ(frame->count_text(), "10 tasks");
    EXPECT_EQ(frame->status_text(), "Ready");
    // Columns: the due text or "-", priority, status, project or "-", title.
    const QAbstractItemModel* model = frame->list_view()->model();
    EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), "Task");
    // Row 7 is "no date": an empty due and an empty project both show "-".
    EXPECT_EQ(model->index(7, 0).data().toString(), "-");
    EXPECT_EQ(model->index(7, 3).data().toString(), "-");
    EXPECT_EQ(model->index(0, 1).data().toString(), "Critical");
    EXPECT_EQ(frame->list_view()->columnWidth(0), 95);
}

TEST_F(TasksViewTest, SearchFindsTitleProjectNotesAndStatusButNotDueOrPriority) {
    store("tasks.json", "tasks",
          json::Array{task("Write report", "2026-04-01", "High", "Waiting", "Apollo"), task("Call Bob")});
    auto frame = make();
    struct Case {
        const char* search;
        std::vector<std::string> titles;
    };
    // The search text is trimmed and case-insensitive. It matches project and status but not due
    // or priority text, and an empty search lists everything.
    const Case cases[] = {{"  apollo ", {"Write report"}}, {"2026-04", {}},        {"high", {}},
                          {"WAITING", {"Write report"}},   {"bob", {"Call Bob"}}, {"", {"Write report", "Call Bob"}}};
    for (const Case& c : cases) {
        frame->search_field()->clear();
        QTest::keyClicks(frame->search_field(), c.search);
        EXPECT_EQ(listed_titles(*frame), c.titles) << c.search;
        EXPECT_EQ(frame->count_text(), "2 tasks");  // all tasks, not only the listed ones
    }
}

TEST_F(TasksViewTest, ASearchKeystrokeKeepsTheEditedForm) {
    store("tasks.json", "tasks", json::Array{task("Alpha"), task("Beta")});
    auto frame = make();
    // Choosing a row loads that task into the form.
    click_row(frame->list_view(), 0);
    ASSERT_EQ(frame->title_field()->text(), "Alpha");
    frame->title_field()->selectAll();
    QTest::keyClicks(frame->title_field(), "Alpha edited");
    // Typing or erasing in the search field relists the tasks without reloading the form from the
    // store, so the unsaved edit survives.
    QTest::keyClicks(frame->search_field(), "a");
    EXPECT_EQ(frame->title_field()->text(), "Alpha edited");
    QTest::keyClick(frame->search_field(), Qt::Key_Backspace);
    EXPECT_EQ(frame->title_field()->text(), "Alpha edited");
    // Choosing another row loads it.
    click_row(frame->list_view(), 1);
    EXPECT_EQ(frame->title_field()->text(), "Beta");
}

TEST_F(TasksViewTest, SaveStoresTrimmedValuesAndShowsThemInTheForm) {
    auto frame = make();
    EXPECT_EQ(frame->count_text(), "0 tasks");
    // The title, project and notes are all trimmed on Save. For notes this covers the surrounding
    // newlines as well as spaces.
    QTest::keyClicks(frame->title_field(), "  Buy milk  ");
    QTest::keyClicks(frame->project_field(), " Home ");
    QTest::keyClick(frame->notes_area(), Qt::Key_Return);
    QTest::keyClicks(frame->notes_area(), "  two litres ");
    QTest::keyClick(frame->notes_area(), Qt::Key_Return);
    click(*frame, "Save");
    const json::Array rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    const json::Object& saved = rows[0].as_object();
    EXPECT_EQ(saved.find("title")->as_string(), "Buy milk");
    EXPECT_EQ(saved.find("project")->as_string(), "Home");
    EXPECT_EQ(saved.find("notes")->as_string(), "two litres");
    EXPECT_EQ(saved.find("priority")->as_string(), "Normal");
    // A new task gets a UUID identifier, and Normal is the default priority.
    EXPECT_TRUE(kestrova::is_uuid_text(saved.find("task_id")->as_string()));
    EXPECT_EQ(frame->title_field()->text(), "Buy milk");
    EXPECT_EQ(frame->notes_area()->toPlainText(), "two litres");
    EXPECT_EQ(frame->status_text(), "Saved Buy milk");
    EXPECT_EQ(frame->count_text(), "1 task");
    ASSERT_FALSE(titles_.empty());
    EXPECT_EQ(titles_.back().text, QStringLiteral("Tasks \u2014 Buy milk"));

    // A blank title saves as "Untitled Task" over the same task rather than adding a second row.
    frame->title_field()->setText("   ");
    click(*frame, "Save");
    EXPECT_EQ(stored()[0].as_object().find("title")->as_string(), "Untitled Task");
    EXPECT_EQ(frame->title_field()->text(), "Untitled Task");
    EXPECT_EQ(stored().size(), 1u);
    // No window title reported during these saves was ever marked dirty.
    for (const Title& title : titles_) EXPECT_FALSE(title.dirty);
}

TEST_F(TasksViewTest, CompleteReopenTogglesTheStatusOnly) {
    store("tasks.json", "tasks", json::Array{task("Wait", "", "Normal", "Waiting")});
    auto frame = make();
    click_row(frame->list_view(), 0);
    // A Waiting task becomes Completed, and the stored status changes at once.
    click(*frame, "Complete / Reopen");
    EXPECT_EQ(stored()[0].as_object().find("status")->as_string(), "Completed");
    EXPECT_EQ(frame->status_box()->currentText(), "Completed");
    frame->title_field()->setText("not saved");
    // Reopening sets Open, not the earlier Waiting. The unsaved title edit is discarded because
    // the form reloads the stored task.
    click(*frame, "Complete / Reopen");
    EXPECT_EQ(stored()[0].as_object().find("status")->as_string(), "Open");
    EXPECT_EQ(stored()[0].as_object().find("title")->as_string(), "Wait");
    EXPECT_EQ(frame->title_field()->text(), "Wait");  // the stored values again
}

TEST_F(TasksViewTest, AfterDeleteAnUntouchedFormSavesNothingButATypedOneDoes) {
    store("tasks.json", "tasks", json::Array{task("Old")});
    auto frame = make();
    click_row(frame->list_view(), 0);
    // Refusing the question still records it but removes nothing.
    answer_yes_ = false;
    click(*frame, "Delete");
    EXPECT_EQ(questions_, std::vector<QString>{"Kestrova Tasks: Delete \"Old\"?"});
    EXPECT_EQ(stored().size(), 1u);
    answer_yes_ = true;
    click(*frame, "Delete");
    EXPECT_TRUE(stored().empty());
    // After a delete the form is cleared, the priority goes back to Normal and no task is current.
    EXPECT_EQ(frame->title_field()->text(), "");
    EXPECT_EQ(frame->priority_box()->currentText(), "Normal");
    EXPECT_FALSE(frame->current());

    // Saving the untouched cleared form stores nothing.
    click(*frame, "Save");
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(frame->count_text(), "0 tasks");

    // Typing a title makes the next Save create a new task.
    QTest::keyClicks(frame->title_field(), "Fresh");
    click(*frame, "Save");
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].as_object().find("title")->as_string(), "Fresh");
}

// Two tasks share an identifier: each command acts on the row chosen.
TEST_F(TasksViewTest, ItemsSharingAnIdentifierAreTreatedByPosition) {
    // Both tasks carry SHARED_ID, so every command below must act on the chosen row's position.
    store("tasks.json", "tasks",
          json::Array{task("First", "2026-01-01", "Normal", "Open", "", SHARED_ID),
                      task("Second", "2026-01-02", "Normal", "Open", "", SHARED_ID)});
    auto frame = make();
    // "Second" is row 1 because its due date is later.
    click_row(frame->list_view(), 1);
    EXPECT_EQ(frame->title_field()->text(), "Second");
    frame->title_field()->setText("Second edited");
    click(*frame, "Save");
    json::Array rows = stored();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].as_object().find("title")->as_string(), "First");
    EXPECT_EQ(rows[1].as_object().find("title")->as_string(), "Second edited");

    // Complete / Reopen acts on the row still chosen, so only the second task's status changes.
    click(*frame, "Complete / Reopen");
    rows = stored();
    EXPECT_EQ(rows[0].as_object().find("status")->as_string(), "Open");
    EXPECT_EQ(rows[1].as_object().find("status")->as_string(), "Completed");

    click_row(frame->list_view(), 0);
    EXPECT_EQ(frame->title_field()->text(), "First");
    // The default answer lets the delete go ahead, and only the first task goes.
    click(*frame, "Delete");
    rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].as_object().find("title")->as_string(), "Second edited");
}

TEST_F(TasksViewTest, AStoredPriorityOrStatusOutsideTheListIsShownAndKept) {
    // "Urgent" and "Blocked" are not among the usual drop-down entries.
    store("tasks.json", "tasks", json::Array{task("Odd", "", "Urgent", "Blocked"), task("Plain")});
    auto frame = make();
    click_row(frame->list_view(), 0);  // "Plain" sorts first (rank 2 before 9)
    click_row(frame->list_view(), 1);
    // The drop-downs show the stored values even though neither is one of the usual entries.
    EXPECT_EQ(frame->priority_box()->currentText(), "Urgent");
    EXPECT_EQ(frame->status_box()->currentText(), "Blocked");
    click(*frame, "Save");
    // "Odd" is the first stored row because the store keeps insertion order, not display order.
    const json::Object odd = stored()[0].as_object();
    EXPECT_EQ(odd.find("priority")->as_string(), "Urgent");
    EXPECT_EQ(odd.find("status")->as_string(), "Blocked");
    // Another task's drop-downs hold the usual four again.
    click_row(frame->list_view(), 0);
    // Moving to another task rebuilds the drop-downs to the usual four entries.
    EXPECT_EQ(frame->priority_box()->count(), 4);
    EXPECT_EQ(frame->priority_box()->currentText(), "Normal");
}

TEST_F(TasksViewTest, NewTaskIsDueTodaySelectedAndReadyForTyping) {
    auto frame = make();
    frame->activateWindow();
    // Ctrl+N creates a stored task titled "New Task" that is due on the clock's day, selects it
    // and focuses its title.
    QTest::keyClick(frame.get(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(stored().size(), 1u);
    const json::Object created = stored()[0].as_object();
    EXPECT_EQ(created.find("title")->as_string(), "New Task");
    EXPECT_EQ(created.find("due")->as_string(), "2026-03-06");
    EXPECT_EQ(frame->list_view()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(frame->title_field()->text(), "New Task");
    EXPECT_TRUE(frame->title_field()->hasFocus());
    // The typed text is appended to the selected title "New Task", and the result is "Plan trip".
    // Ctrl+S then saves it.
    QTest::keyClicks(frame->title_field(), "Plan trip");
    QTest::keyClick(frame.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(stored()[0].as_object().find("title")->as_string(), "Plan trip");
    EXPECT_EQ(frame->count_text(), "1 task");
}

TEST_F(TasksViewTest, AReadOnlyCollectionRefusesSavesAndARecoveryReplacesIt) {
    // A store the view cannot load leaves the collection read-only, and the file must survive
    // unchanged.
    const std::string newer = "{\"schema_version\": 2, \"tasks\": []}";
    write("tasks.json", newer);
    auto frame = make();
    EXPECT_EQ(frame->status_text(), "Tasks data could not be loaded; the original file was preserved");
    QTest::keyClicks(frame->title_field(), "Kept in memory");
    click(*frame, "Save");
    // Saving is refused and the file keeps its bytes, but the typed task is kept in memory, so the
    // count is 1.
    EXPECT_EQ(frame->status_text(), "Tasks data is read-only; the original store was preserved");
    EXPECT_EQ(slurp(dir_ / "tasks.json"), newer);
    EXPECT_EQ(frame->count_text(), "1 task");

    kestrova::RecoveryRecord record;
    record.recovery_id = kestrova::new_uuid();
    record.module = "Tasks";
    record.title = "Kestrova Tasks";
    // The recovery payload replaces the whole in-memory collection with one task and loads it into
    // the form.
    record.payload = json::Object{{"tasks", json::Array{task("Recovered")}}};
    frame->recover_record(record);
    EXPECT_EQ(frame->status_text(), "Recovered unsaved Tasks data");
    EXPECT_EQ(frame->title_field()->text(), "Recovered");
    click(*frame, "Save");
    // After the recovery, Save writes again. The unloadable file is first moved into Quarantine,
    // so exactly one file is there.
    EXPECT_EQ(stored()[0].as_object().find("title")->as_string(), "Recovered");
    EXPECT_EQ(names_in(dir_ / "Quarantine").size(), 1u);  // the newer file, kept before the write
}

TEST_F(TasksViewTest, TheRibbonIsSeventyTwoPixelsHigh) {
    auto frame = make();
    EXPECT_EQ(frame->ribbon()->height(), 72);
    // The ribbon label shows the module name in upper case.
    EXPECT_EQ(frame->ribbon()->label()->text(), "TASKS");
}

}  // namespace
}  // namespace organizer_test
