// Loading, the delayed save and recovery of the Notes view.

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "core/recovery_store.h"
#include "data_boundary/json_codec.h"
#include "notes_fixture.h"

namespace kestrova_test {
namespace {

TEST_F(NotesViewTest, AMissingFileGivesTheWelcomeNoteSavedAtOnce) {
    NotesFrame& view = open_view();
    ASSERT_EQ(view.notes().size(), 1u);
    EXPECT_EQ(view.notes()[0].title, "Welcome to Kestrova Notes");
    EXPECT_NE(slurp(notes_file()).find("Welcome to Kestrova Notes"), std::string::npos);
    EXPECT_NE(slurp(notes_file()).find("\"schema_version\": 1"), std::string::npos);
    EXPECT_EQ(view.count_text(), "1 note");
    EXPECT_EQ(view.title_field()->text(), "Welcome to Kestrova Notes");
    EXPECT_EQ(view.editor()->toPlainText().toStdString(), std::string(kestrova::notes::WELCOME_BODY));
    ASSERT_FALSE(titles_.empty());
    EXPECT_EQ(titles_.back().title, QStringLiteral("Notes \u2014 Welcome to Kestrova Notes"));
    EXPECT_FALSE(titles_.back().dirty);
    EXPECT_FALSE(view.save_pending());
    // The preview shows the rendered heading, not its marker.
    EXPECT_TRUE(view.preview()->toPlainText().startsWith(QStringLiteral("Kestrova Notes\n")));
}

TEST_F(NotesViewTest, AnEmptyCollectionGetsNoWelcomeNote) {
    put_file(notes_file(), R"({"schema_version": 1, "notes": []})");
    NotesFrame& view = open_view();
    EXPECT_TRUE(view.notes().empty());
    EXPECT_FALSE(view.read_only());
    EXPECT_EQ(view.count_text(), "0 notes");
    EXPECT_EQ(view.status_text(), "Notes data could not be loaded; the original file was preserved");
}

TEST_F(NotesViewTest, ANewerSchemaIsShownReadOnlyAndStaysByteIdentical) {
    const std::string newer = R"({"schema_version": 3, "notes": [)" + note_row(NOTE_ID_A, "Future", "body") + "]}";
    put_file(notes_file(), newer);
    NotesFrame& view = open_view();
    ASSERT_EQ(view.notes().size(), 1u);
    EXPECT_TRUE(view.read_only());
    EXPECT_EQ(view.status_text(), "Notes schema 3 is newer than this build; data is read-only.");
    view.editor()->setFocus();
    QTest::keyClicks(view.editor(), "more");
    EXPECT_FALSE(view.save_pending());
    click("Save Now");
    EXPECT_EQ(view.status_text(), "Notes are read-only because the stored data needs a newer build or repair");
    EXPECT_EQ(slurp(notes_file()), newer);
    EXPECT_TRUE(names_in(dir_ / "Recovery").empty());
}

TEST_F(NotesViewTest, AnInvalidSchemaIsReadOnlyAndEmpty) {
    const std::string invalid = R"({"schema_version": "1", "notes": [)" + note_row(NOTE_ID_A, "A", "") + "]}";
    put_file(notes_file(), invalid);
    NotesFrame& view = open_view();
    EXPECT_TRUE(view.read_only());
    EXPECT_TRUE(view.notes().empty());
    EXPECT_EQ(view.status_text(), "Notes data could not be loaded; the original file was preserved");
    EXPECT_EQ(view.load_error().value_or(""), "Invalid Notes schema version; original data is preserved.");
    click("Save Now");
    EXPECT_EQ(slurp(notes_file()), invalid);
}

TEST_F(NotesViewTest, EditsAreSaved750MillisecondsAfterTheLastOne) {
    put_file(notes_file(), R"({"notes": [)" + note_row(NOTE_ID_A, "A", "start") + "]}");
    NotesFrame& view = open_view();
    const std::string before = slurp(notes_file());
    view.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(view.editor(), " typed");
    EXPECT_TRUE(view.save_pending());
    EXPECT_EQ(slurp(notes_file()), before);
    ASSERT_FALSE(titles_.empty());
    EXPECT_TRUE(titles_.back().dirty);
    EXPECT_EQ(titles_.back().title, QStringLiteral("Notes \u2014 A"));
    ASSERT_TRUE(wait_for_file_with("start typed"));
    EXPECT_FALSE(view.save_pending());
    EXPECT_EQ(view.status_text(), "Notes saved locally");
    EXPECT_TRUE(names_in(dir_ / "Recovery").empty());
}

TEST_F(NotesViewTest, HeldTimersSaveNothingUntilResumedAndNothingAfterStop) {
    put_file(notes_file(), R"({"notes": [)" + note_row(NOTE_ID_A, "A", "start") + "]}");
    NotesFrame& view = open_view();
    const std::string before = slurp(notes_file());
    QTest::keyClicks(view.editor(), "x");
    view.suspend_timers();
    QTest::qWait(0);
    EXPECT_TRUE(view.save_pending());
    view.resume_timers();
    ASSERT_TRUE(wait_for_file_with("xstart"));
    QTest::keyClicks(view.editor(), "y");
    view.stop_timers();
    EXPECT_FALSE(view.save_pending());
    view.flush_pending();
    EXPECT_EQ(slurp(notes_file()).find("xystart"), std::string::npos);
    EXPECT_NE(before, slurp(notes_file()));
}

TEST_F(NotesViewTest, RecoveryOverAReadOnlyFileKeepsAQuarantineCopyAndSavesItself) {
    const std::string invalid = R"({"schema_version": 0, "notes": []})";
    put_file(notes_file(), invalid);
    NotesFrame& view = open_view();
    ASSERT_TRUE(view.read_only());
    kestrova::RecoveryRecord record;
    record.recovery_id = "3b241101-e2bb-4255-8caf-4136c566a962";
    record.module = "Notes";
    record.title = "Kestrova Notes";
    record.payload =
        kestrova::strict_json_loads(R"({"schema_version": 1, "notes": [)" + note_row(NOTE_ID_B, "Rescued", "r") + "]}")
            .as_object();
    view.recover_record(record);
    EXPECT_FALSE(view.read_only());
    EXPECT_EQ(view.status_text(), "Recovered unsaved Notes data");
    EXPECT_EQ(view.title_field()->text(), "Rescued");
    ASSERT_TRUE(wait_for_file_with("Rescued"));
    const std::vector<std::string> copies = names_in(dir_ / "Quarantine");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(slurp(dir_ / "Quarantine" / copies[0]), invalid);
    EXPECT_EQ(view.status_text(), "Notes saved locally");
}

TEST_F(NotesViewTest, ARecoveryWhoseOriginalCannotBeKeptIsNotWritten) {
    const std::string invalid = R"({"schema_version": 0, "notes": []})";
    put_file(notes_file(), invalid);
    // A file where the Quarantine folder would go: no copy can be made.
    put_file(dir_ / "Quarantine", "");
    NotesFrame& view = open_view();
    kestrova::RecoveryRecord record;
    record.recovery_id = "3b241101-e2bb-4255-8caf-4136c566a962";
    record.module = "Notes";
    record.payload =
        kestrova::strict_json_loads(R"({"notes": [)" + note_row(NOTE_ID_B, "Rescued", "r") + "]}").as_object();
    view.recover_record(record);
    view.save_notes();
    EXPECT_EQ(slurp(notes_file()), invalid);
    EXPECT_TRUE(view.status_text().startsWith(QStringLiteral("Notes were not saved: ")));
    // The record stays for the next start.
    EXPECT_EQ(names_in(dir_ / "Recovery").size(), 1u);
}

}  // namespace
}  // namespace kestrova_test
