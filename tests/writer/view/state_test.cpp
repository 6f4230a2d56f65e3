// The changed flag, title reports, undo, counts, marks, and the document in
// and out: serialize, load, open and save.

#include <QLabel>
#include <QSignalSpy>

#include "app/module_views.h"
#include "data_boundary/json.h"
#include "data_boundary/json_codec.h"
#include "writer_fixture.h"

namespace kestrova::writer::view_test {
namespace {

// Drives a WriterFrame through the fixture's helpers (text, load, caret, select, ranges) and
// checks the session's changed flag, the title reports gathered in titles, undo availability, the
// word and character counts, overlay marks, and the document's round trip through load_document,
// serialize, open_document and save. Each test starts from the fixture's fresh view. Keystrokes go
// through QTest, so they take the same path as typing, while load and load_document replace
// content without marking it changed. Dialog answers are set beforehand through the fixture's
// answer, yes and save_answer fields, and what the view asked or said is read back from questions
// and messages.
TEST_F(WriterTest, StartsEmptyAndRegistersAsTheWritersView) {
    EXPECT_EQ(text(), "");
    EXPECT_EQ(view->counts_text(), "0 words | 0 characters");
    EXPECT_EQ(view->path_text(), "Unsaved document");
    EXPECT_EQ(view->status_text(), "Untitled Document");
    EXPECT_TRUE(view->has(ViewOperation::NewItem));
    EXPECT_TRUE(view->has(ViewOperation::OpenFile));
    EXPECT_TRUE(view->has(ViewOperation::ConfirmClose));
    EXPECT_TRUE(view->has(ViewOperation::RecoverRecord));
    EXPECT_TRUE(view->has(ViewOperation::Zoom));
    // The settings page reaches the live spell switch through it.
    EXPECT_TRUE(view->has(ViewOperation::LiveSpellcheck));
    // The factory is looked up by the module name "Writer"; the dynamic_cast proves the made view
    // is a WriterFrame, and the unique_ptr deletes it at the end of the test.
    std::unique_ptr<ModuleView> made(module_view_factory()("Writer", {}, nullptr));
    EXPECT_NE(dynamic_cast<WriterFrame*>(made.get()), nullptr);
}

TEST_F(WriterTest, TypingMarksChangedAndReportsEveryTime) {
    view->text_area()->setFocus();
    QTest::keyClicks(view->text_area(), "hi");
    EXPECT_EQ(text(), "hi");
    EXPECT_TRUE(view->session().dirty());
    EXPECT_EQ(view->status_text(), "* Untitled Document");
    EXPECT_EQ(view->counts_text(), "1 words | 2 characters");
    // One report per keystroke: the shell sets the window title, repeats included.
    ASSERT_EQ(titles.size(), 2u);
    // titles holds (title, changed) pairs; the second report, from the second key, carries changed
    // as true.
    EXPECT_EQ(titles[1], std::make_pair(QString("Untitled Document"), true));
    // Typing schedules a spell check rather than running it at once.
    EXPECT_TRUE(view->spell_check_scheduled());
}

TEST_F(WriterTest, FormattingIsNotTyping) {
    load("one two");
    // The immediate check after a load runs; nothing is pending afterwards.
    int checks = 0;
    view->on_spell_check_due = [&] { ++checks; };
    // QTRY_COMPARE spins the event loop until the load's check has called the hook once, or fails
    // on timeout.
    QTRY_COMPARE(checks, 1);
    EXPECT_FALSE(view->spell_check_scheduled());
    titles.clear();
    // The caret sits inside "one" with no selection; the Ctrl+B result below shows that bold then
    // spans the whole line.
    caret(1);
    view->toggle_tag("fmt_bold");
    // Changed and reported, but no spell check, since no text changed.
    EXPECT_TRUE(view->session().dirty());
    EXPECT_FALSE(view->spell_check_scheduled());
    EXPECT_EQ(titles.size(), 1u);
    EXPECT_EQ(text(), "one two");
    // Ctrl+Z undoes formatting as one step; the text stays.
    view->text_area()->setFocus();
    QTest::keyClick(view->text_area(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(ranges().empty());
    EXPECT_EQ(text(), "one two");
    // Ctrl+B reapplies bold over all seven characters of "one two", positions 1.0 to 1.7.
    QTest::keyClick(view->text_area(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(ranges(), R({{"fmt_bold", "1.0", "1.7"}}));
    // Typed text continues the tags of the character before the caret.
    caret(3);
    // Inserting "X" at offset 3, inside the bold run, lengthens the range by one, so its end moves
    // from 1.7 to 1.8.
    QTest::keyClicks(view->text_area(), "X");
    EXPECT_EQ(ranges(), R({{"fmt_bold", "1.0", "1.8"}}));
}

TEST_F(WriterTest, MarksAreNotEditsAndKeepPriorities) {
    load("speling red", R({{"color_00aa00", "1.8", "1.11"}}));
    // Remembered so the test can show set_marks adds no undo step.
    const bool undo_before = view->document()->isUndoAvailable();
    // Marks are character offset pairs: {0, 7} covers "speling" and {8, 11} covers "red".
    view->set_marks("spell_error", {{0, 7}, {8, 11}});
    view->set_marks("search_hit", {{1, 3}});
    EXPECT_FALSE(view->session().dirty());
    EXPECT_FALSE(view->document()->isModified());
    EXPECT_EQ(view->document()->isUndoAvailable(), undo_before);
    // Marks do not show up among the document's tag ranges.
    EXPECT_TRUE(ranges() == R({{"color_00aa00", "1.8", "1.11"}}));
    // The overlay draws the mark; the colour tag (higher) keeps its colour.
    const QTextBlock block = view->document()->firstBlock();
    bool red_on_plain = false, green_kept = true;
    // Walks the first block's layout formats, where the mark overlay is drawn.
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (range.start == 0 && range.format.foreground().color() == QColor(0xc9, 0x23, 0x3f)) red_on_plain = true;
        // Any foreground brush from offset 8 on would mean the mark overrode the colour tag on
        // "red".
        if (range.start >= 8 && range.format.hasProperty(QTextFormat::ForegroundBrush)) green_kept = false;
    }
    EXPECT_TRUE(red_on_plain);
    EXPECT_TRUE(green_kept);
    // Marks follow edits before them; the edited word's mark goes.
    caret(0);
    // Typing "A " at offset 0 shifts both marks by two: {8, 11} becomes {10, 13} and {1, 3}
    // becomes {3, 5}, while {0, 7} is dropped because its word was edited.
    QTest::keyClicks(view->text_area(), "A ");
    EXPECT_EQ(view->marks("spell_error"), (std::vector<std::pair<int, int>>{{10, 13}}));
    EXPECT_EQ(view->marks("search_hit"), (std::vector<std::pair<int, int>>{{3, 5}}));
    // Formatting under a mark keeps it.
    select(10, 13);
    view->toggle_tag("fmt_bold");
    EXPECT_EQ(view->marks("spell_error"), (std::vector<std::pair<int, int>>{{10, 13}}));
    // A new document drops them.
    view->new_document(false);
    EXPECT_TRUE(view->marks("spell_error").empty());
}

TEST_F(WriterTest, CountsUseCommasWhateverTheLocale) {
    // A default-constructed QLocale copies the current default, so it can be restored after the
    // load.
    const QLocale previous;
    // German groups thousands with a dot; the counts must still print commas.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::string words;
    // Each "wörd " is five characters, the escaped letter counting once though it is two UTF-8
    // bytes: 1234 × 5 = 6170 characters, spaces included.
    for (int i = 0; i < 1234; ++i) words += "w\u00f6rd ";
    load(words);
    // Restored before the checks, so the expected commas cannot come from the locale.
    QLocale::setDefault(previous);
    EXPECT_EQ(view->counts_text(), "1,234 words | 6,170 characters");
    // A keystroke recounts the line it changed.
    caret(0);
    // Typing "x " at offset 0 adds one word and two characters: 1,235 and 6,172.
    QTest::keyClicks(view->text_area(), "x ");
    EXPECT_EQ(view->counts_text(), "1,235 words | 6,172 characters");
}

TEST_F(WriterTest, LoadReplacesContentWithoutChanging) {
    QTest::keyClicks(view->text_area(), "old");
    KestrovaDocument document;
    // CRLF, a no-break space and a line separator: only the CRLF becomes a newline, as the
    // expected text shows.
    document.text = "a\r\nb\u00a0c\u2028d";
    // None of these survive as given: bold ends far past the text, italic has positions that are
    // not numbers, and spell_error, the name the marks use, is not kept as a tag.
    document.tags = R({{"fmt_bold", "2.0", "9999.0"}, {"fmt_italic", "x.y", "1.1"}, {"spell_error", "1.0", "1.1"}});
    titles.clear();
    view->load_document(document, std::nullopt);
    EXPECT_FALSE(view->session().dirty());
    EXPECT_EQ(titles.back(), std::make_pair(QString("Untitled Document"), false));
    EXPECT_EQ(text(), "a\nb\u00a0c\u2028d");
    EXPECT_FALSE(view->document()->isUndoAvailable());
    EXPECT_TRUE(view->spell_check_scheduled());
    const KestrovaDocument out = view->serialize();
    EXPECT_EQ(out.text, "a\nb\u00a0c\u2028d");
    EXPECT_EQ(out.tags, R({{"fmt_bold", "2.0", "2.5"}}));
    EXPECT_EQ(out.title, "Untitled Document");
    EXPECT_EQ(out.metadata.find("zoom")->as_int(), 100);
    // saved_at is checked by length only: 19 characters, a date and time to the second.
    EXPECT_EQ(out.metadata.find("saved_at")->as_string().size(), 19u);

    // Text typed into the next, empty document takes none of the old tags.
    load("bold\n", R({{"fmt_bold", "1.0", "2.0"}, {"heading_1", "1.0", "2.0"}}));
    view->new_document(false);
    QTest::keyClicks(view->text_area(), "x");
    EXPECT_EQ(text(), "x");
    EXPECT_TRUE(ranges().empty());
    EXPECT_EQ(view->document()->firstBlock().blockFormat().topMargin(), 2);
}

TEST_F(WriterTest, InPlaceSaveKeepsUnknownMembers) {
    const fs::path file = root_ / "kept.kdoc";
    // The unknown top-level member custom comes first, and the first tag carries an extra note
    // member; the save must keep both.
    put_file(file, R"({"custom": {"a": 1}, "format_version": 1, "title": "kept", "text": "one\ntwo\nthree",)"
                   R"( "tags": [{"note": "first", "tag": "fmt_bold", "start": "1.0", "end": "1.end"},)"
                   R"( {"note": "third", "tag": "fmt_italic", "start": "3.0", "end": "3.5"},)"
                   R"( {"tag": "heading_2", "start": "2.0", "end": "2.3"}],)"
                   R"( "metadata": {"author": "me", "saved_at": "2000-01-01T00:00:00", "zoom": 80}})");
    ASSERT_TRUE(view->open_document(file));
    EXPECT_EQ(view->path_text(), QString::fromStdString(file.string()));
    EXPECT_EQ(view->status_text(), "kept.kdoc");
    // An edit inside line 3 changes the italic range; line 1's range survives.
    caret(9);
    QTest::keyClicks(view->text_area(), "T");
    ASSERT_TRUE(view->save());
    EXPECT_FALSE(view->session().dirty());
    const json::Value saved = strict_json_loads(slurp(file));
    const json::Object& top = saved.as_object();
    // Member order is kept: custom was first in the file and stays first.
    EXPECT_EQ(top.members().front().key, "custom");
    const json::Object& metadata = top.find("metadata")->as_object();
    ASSERT_NE(metadata.find("author"), nullptr);
    EXPECT_EQ(metadata.find("author")->as_string(), "me");
    EXPECT_NE(metadata.find("saved_at")->as_string(), "2000-01-01T00:00:00");
    // Zoom is written from the view, 100, not kept from the file's 80.
    EXPECT_EQ(metadata.find("zoom")->as_int(), 100);
    const json::Array& tags = top.find("tags")->as_array();
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].as_object().find("tag")->as_string(), "fmt_bold");
    ASSERT_NE(tags[0].as_object().find("note"), nullptr);
    EXPECT_EQ(tags[0].as_object().find("note")->as_string(), "first");
    // Priority order: italic before the heading.
    EXPECT_EQ(tags[1].as_object().find("tag")->as_string(), "fmt_italic");
    // The edited italic range loses its note, while the untouched bold range keeps "first".
    EXPECT_EQ(tags[1].as_object().find("note"), nullptr);
    EXPECT_EQ(tags[1].as_object().find("end")->as_string(), "3.6");
    EXPECT_EQ(tags[2].as_object().find("tag")->as_string(), "heading_2");
}

TEST_F(WriterTest, PathsAndStatusArePlainText) {
    // The file name holds markup and an entity; the labels must show it as typed.
    const fs::path file = root_ / "<b>x&lt;<b>.kdoc";
    put_file(file, R"({"text": "hi"})");
    ASSERT_TRUE(view->open_document(file));
    for (const char* name : {"Status", "Document path", "Counts"}) {
        // Each label with a matching accessible name is checked; a name with no label adds no
        // expectation.
        const auto labels = view->findChildren<QLabel*>();
        for (QLabel* label : labels) {
            if (label->accessibleName() == name) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
            }
        }
    }
    EXPECT_EQ(view->status_text(), "<b>x&lt;<b>.kdoc");
    EXPECT_TRUE(view->path_text().endsWith("<b>x&lt;<b>.kdoc"));
    // Opening puts the file at the front of the recent list.
    EXPECT_EQ(recent_->load().front().path, file.string());
}

TEST_F(WriterTest, OpenFailureAndCloseQuestion) {
    QTest::keyClicks(view->text_area(), "keep");
    answer = Answer::Cancel;
    // Cancel at the save question stops the close, and the same answer stops the open before any
    // message, so the typed text stays.
    EXPECT_FALSE(view->confirm_close());
    EXPECT_FALSE(view->open_document(root_ / "missing.kdoc"));
    EXPECT_EQ(text(), "keep");
    answer = Answer::No;
    // With No the open goes ahead, fails on the missing file and shows exactly one message; the
    // text is still kept.
    EXPECT_FALSE(view->open_document(root_ / "missing.kdoc"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Could not open the document.\n\n"));
    EXPECT_EQ(messages[0].title, "Kestrova Writer");
    EXPECT_EQ(text(), "keep");
    // Yes saves through Save As; a cancelled dialog keeps the window open.
    answer = Answer::Yes;
    save_answer = std::nullopt;
    // An empty save_answer cancels the Save As dialog, so confirm_close returns false.
    EXPECT_FALSE(view->confirm_close());
    // The name has no extension; the exists check shows .kdoc is appended.
    save_answer = QString::fromStdString((root_ / "kept").string());
    EXPECT_TRUE(view->confirm_close());
    EXPECT_TRUE(fs::exists(root_ / "kept.kdoc"));
    EXPECT_FALSE(view->session().dirty());
    // New starts empty and clean.
    QTest::keyClicks(view->text_area(), "more");
    answer = Answer::No;
    // No to the save question lets new_document(true) drop "more".
    EXPECT_TRUE(view->new_document(true));
    EXPECT_EQ(text(), "");
    EXPECT_EQ(view->path_text(), "Unsaved document");
}

TEST_F(WriterTest, ImportedFilesAreNotOverwritten) {
    const fs::path file = root_ / "notes.txt";
    put_file(file, "plain\r\ntext");
    ASSERT_TRUE(view->open_document(file));
    EXPECT_EQ(text(), "plain\ntext");
    QTest::keyClicks(view->text_area(), "x");
    // Declines the offer to save a new copy.
    yes = false;
    EXPECT_FALSE(view->save());
    EXPECT_EQ(questions.back().title, "Original File Protected");
    // The original keeps its CRLF bytes: nothing was written to it.
    EXPECT_EQ(slurp(file), "plain\r\ntext");
}

}  // namespace
}  // namespace kestrova::writer::view_test
