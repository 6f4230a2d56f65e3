// The Notes view's list and commands.

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>

#include "notes_fixture.h"

namespace kestrova_test {
namespace {

std::string two_notes(const std::string& id_a, const std::string& id_b) {
    return R"({"notes": [)" + note_row(id_a, "Alpha", "first", "2026-01-01T10:00:00") + ", " +
           note_row(id_b, "Beta", "second", "2026-01-01T09:00:00") + "]}";
}

TEST_F(NotesViewTest, SelectingANoteNeitherWritesTheFileNorChangesItsTime) {
    put_file(notes_file(), two_notes(NOTE_ID_A, NOTE_ID_B));
    NotesFrame& view = open_view();
    const std::string stored = slurp(notes_file());
    // Oldest first: Beta, then Alpha; the first note in collection order is loaded.
    EXPECT_EQ(view.note_list()->model()->index(0, 0).data().toString(), "Beta\n   General  ");
    EXPECT_EQ(view.title_field()->text(), "Alpha");
    click_row(0);
    EXPECT_EQ(view.title_field()->text(), "Beta");
    click_row(1);
    EXPECT_EQ(view.title_field()->text(), "Alpha");
    EXPECT_FALSE(view.save_pending());
    view.flush_pending();
    EXPECT_EQ(slurp(notes_file()), stored);
    EXPECT_EQ(view.notes()[0].updated_at, "2026-01-01T10:00:00");
    EXPECT_EQ(view.notes()[1].updated_at, "2026-01-01T09:00:00");
    EXPECT_EQ(view.note_list()->model()->index(0, 0).data().toString(), "Beta\n   General  ");
}

TEST_F(NotesViewTest, NotesSharingAnIdentifierAreSelectedAndDeletedOneByOne) {
    put_file(notes_file(), two_notes(NOTE_ID_A, NOTE_ID_A));
    NotesFrame& view = open_view();
    click_row(0);
    ASSERT_EQ(view.title_field()->text(), "Beta");
    QTest::keyClicks(view.editor(), "edited ");
    click_row(1);
    ASSERT_EQ(view.title_field()->text(), "Alpha");
    EXPECT_EQ(view.notes()[0].body, "first");
    EXPECT_EQ(view.notes()[1].body, "edited second");
    click("Duplicate");
    ASSERT_EQ(view.notes().size(), 3u);
    EXPECT_EQ(view.notes()[2].title, "Alpha Copy");
    click_row(row_titled("Beta"));
    ASSERT_EQ(view.title_field()->text(), "Beta");
    click("Delete");
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text, "Delete \"Beta\"?");
    ASSERT_EQ(view.notes().size(), 2u);
    EXPECT_EQ(view.notes()[0].title, "Alpha");
    EXPECT_EQ(view.notes()[0].body, "first");
    EXPECT_EQ(view.notes()[1].title, "Alpha Copy");
    EXPECT_EQ(view.title_field()->text(), "Alpha");
    EXPECT_EQ(view.count_text(), "2 notes");
}

TEST_F(NotesViewTest, DeletingTheOnlyNoteLeavesANewNote) {
    put_file(notes_file(), R"({"notes": [)" + note_row(NOTE_ID_A, "Only", "x") + "]}");
    NotesFrame& view = open_view();
    click("Delete");
    ASSERT_EQ(view.notes().size(), 1u);
    EXPECT_EQ(view.notes()[0].title, "New Note");
    EXPECT_NE(view.notes()[0].note_id, NOTE_ID_A);
    EXPECT_EQ(view.count_text(), "1 note");
    EXPECT_NE(slurp(notes_file()).find("New Note"), std::string::npos);
    EXPECT_EQ(slurp(notes_file()).find("Only"), std::string::npos);
}

TEST_F(NotesViewTest, ExportAndDuplicateHoldTheTextTypedJustBefore) {
    put_file(notes_file(), R"({"notes": [)" + note_row(NOTE_ID_A, "a/b: plan", "body") + "]}");
    NotesFrame& view = open_view();
    view.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(view.editor(), " typed");
    save_answer_ = QString::fromStdString((dir_ / "out.md").string());
    click("Export Markdown");
    ASSERT_EQ(save_requests_.size(), 1u);
    EXPECT_EQ(save_requests_[0].initial_path, "a_b_ plan.md");
    EXPECT_EQ(save_requests_[0].default_suffix, ".md");
    EXPECT_EQ(slurp(dir_ / "out.md"), "body typed");
    EXPECT_EQ(view.status_text(), "Exported out.md");
    QTest::keyClicks(view.editor(), "!");
    click("Duplicate");
    ASSERT_EQ(view.notes().size(), 2u);
    EXPECT_EQ(view.notes()[1].body, "body typed!");
    EXPECT_NE(slurp(notes_file()).find("body typed!"), std::string::npos);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(NotesViewTest, ImportAndExportFailuresAreShownInAMessageBox) {
    put_file(notes_file(), R"({"notes": [)" + note_row(NOTE_ID_A, "A", "x") + "]}");
    NotesFrame& view = open_view();
    open_answer_ = QString::fromStdString((dir_ / "missing.md").string());
    click("Import Markdown");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, "Kestrova Notes");
    EXPECT_EQ(view.notes().size(), 1u);
    // A file where the folder would be.
    save_answer_ = QString::fromStdString((notes_file() / "out.md").string());
    click("Export Markdown");
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].title, "Kestrova Notes");
}

TEST_F(NotesViewTest, ImportAddsTheFileAsANoteAndSaves) {
    put_file(notes_file(), R"({"notes": [)" + note_row(NOTE_ID_A, "A", "x") + "]}");
    put_file(dir_ / "Trip.plan.md", "# Trip\n\xFF");
    NotesFrame& view = open_view();
    open_answer_ = QString::fromStdString((dir_ / "Trip.plan.md").string());
    click("Import Markdown");
    ASSERT_EQ(view.notes().size(), 2u);
    EXPECT_EQ(view.notes()[1].title, "Trip.plan");
    EXPECT_EQ(view.notes()[1].body, "# Trip\n\xEF\xBF\xBD");
    EXPECT_EQ(view.title_field()->text(), "Trip.plan");
    EXPECT_NE(slurp(notes_file()).find("Trip.plan"), std::string::npos);
}

TEST_F(NotesViewTest, AnImportThatWouldPassTheLimitIsRefusedAndNeverWritten) {
    put_file(notes_file(), R"({"notes": [)" + note_row(NOTE_ID_A, "A", "x") + "]}");
    // Under the read limit as a file; JSON writes each control character
    // as six.
    put_file(dir_ / "quotes.txt", std::string(23u << 19, '\x01'));
    NotesFrame& view = open_view();
    const std::string stored = slurp(notes_file());
    open_answer_ = QString::fromStdString((dir_ / "quotes.txt").string());
    click("Import Markdown");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, "Kestrova Notes");
    EXPECT_TRUE(messages_[0].text.contains("too large"));
    EXPECT_EQ(view.notes().size(), 1u);
    EXPECT_EQ(view.count_text(), "1 note");
    EXPECT_EQ(slurp(notes_file()), stored);
    EXPECT_TRUE(names_in(dir_ / "Recovery").empty());
}

TEST_F(NotesViewTest, NewNoteWithAnEmptyAnswerWhileASearchHidesIt) {
    put_file(notes_file(), R"({"notes": [)" + note_row(NOTE_ID_A, "Alpha", "x") + "]}");
    NotesFrame& view = open_view();
    QTest::keyClicks(view.search_field(), "alp");
    prompt_answer_ = QString();
    click("New Note");
    ASSERT_EQ(view.notes().size(), 2u);
    EXPECT_EQ(view.notes()[1].title, "New Note");
    EXPECT_EQ(view.notes()[1].body, "");
    EXPECT_EQ(view.title_field()->text(), "New Note");
    EXPECT_EQ(view.note_list()->model()->rowCount(), 1);
    EXPECT_EQ(view.count_text(), "2 notes");
    EXPECT_NE(slurp(notes_file()).find("New Note"), std::string::npos);
}

TEST_F(NotesViewTest, CtrlNMakesANoteAndPutsTheCursorInTheEditor) {
    put_file(notes_file(), R"({"notes": [)" + note_row(NOTE_ID_A, "Alpha", "x") + "]}");
    NotesFrame& view = open_view();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.search_field()->setFocus();
    prompt_answer_ = QStringLiteral("Ideas");
    QTest::keyClick(view.search_field(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(view.notes().size(), 2u);
    EXPECT_EQ(view.notes()[1].title, "Ideas");
    EXPECT_TRUE(view.editor()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "text");
    EXPECT_EQ(view.editor()->toPlainText(), "text");
}

TEST_F(NotesViewTest, SearchListsMatchesAndKeepsTheWholeCount) {
    put_file(notes_file(), two_notes(NOTE_ID_A, NOTE_ID_B));
    NotesFrame& view = open_view();
    QTest::keyClicks(view.editor(), "zz");  // typed into Alpha, committed before the search lists
    QTest::keyClicks(view.search_field(), "ZZ");
    ASSERT_EQ(view.note_list()->model()->rowCount(), 1);
    EXPECT_EQ(view.note_list()->model()->index(0, 0).data().toString(), "Alpha\n   General  ");
    EXPECT_EQ(view.count_text(), "2 notes");
    view.search_field()->clear();
    EXPECT_EQ(view.note_list()->model()->rowCount(), 2);
    EXPECT_EQ(view.editor()->toPlainText(), "zzfirst");
    // Longer searches look among the last matches; shorter ones start over.
    const std::pair<const char*, int> steps[] = {{"s", 2}, {"e", 1}, {"c", 1}, {"x", 0}};
    for (const auto& [key, rows] : steps) {
        QTest::keyClicks(view.search_field(), key);
        EXPECT_EQ(view.note_list()->model()->rowCount(), rows) << key;
    }
    QTest::keyClick(view.search_field(), Qt::Key_Backspace);
    QTest::keyClick(view.search_field(), Qt::Key_Backspace);
    QTest::keyClick(view.search_field(), Qt::Key_Backspace);
    EXPECT_EQ(view.search_field()->text(), "s");
    EXPECT_EQ(view.note_list()->model()->rowCount(), 2);
}

TEST_F(NotesViewTest, ThePreviewRendersOncePerTurnAndOnlyForChangedText) {
    put_file(notes_file(), R"({"notes": [)" + note_row(NOTE_ID_A, "A", "") + "]}");
    NotesFrame& view = open_view();
    const int before = view.preview_renders();
    QTest::keyClicks(view.editor(), "# Head");
    EXPECT_EQ(view.preview_renders(), before);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.preview_renders(), before + 1);
    EXPECT_EQ(view.preview()->toPlainText(), "Head");
    // Typing within a line rewrites that line in place; a new line rebuilds.
    QTest::keyClicks(view.editor(), "ing");
    QCoreApplication::processEvents();
    EXPECT_EQ(view.preview()->toPlainText(), "Heading");
    EXPECT_EQ(view.preview()->document()->firstBlock().charFormat().font().pointSizeF(), 22.0);
    QTest::keyClick(view.editor(), Qt::Key_Return);
    QTest::keyClicks(view.editor(), "- **b** `c`");
    QCoreApplication::processEvents();
    EXPECT_EQ(view.preview()->toPlainText(), QStringLiteral("Heading\n\u2022 **b** `c`"));
    view.editor()->moveCursor(QTextCursor::Start);
    QTest::keyClick(view.editor(), Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.preview()->toPlainText(), QStringLiteral(" Heading\n\u2022 **b** `c`"));
    EXPECT_EQ(view.preview()->document()->firstBlock().charFormat().font().pointSizeF(), 11.0);
    const int rendered = view.preview_renders();
    // A pin toggled changes no text: no new rendering.
    view.pinned_box()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.preview_renders(), rendered);
    click("Toggle Preview");
    EXPECT_FALSE(view.preview_visible());
    click("Toggle Preview");
    EXPECT_TRUE(view.preview_visible());
}

TEST_F(NotesViewTest, EveryControlHasAnAccessibleName) {
    open_view();
    for (QWidget* widget : view_->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                             qobject_cast<QAbstractScrollArea*>(widget);
        if (control && widget->accessibleName().isEmpty() && !widget->objectName().startsWith("qt_")) {
            ADD_FAILURE() << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " in "
                          << widget->parentWidget()->metaObject()->className();
        }
    }
}

}  // namespace
}  // namespace kestrova_test
