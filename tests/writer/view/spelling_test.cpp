// Live spell checking: the delay, the marks, the status line, and the
// per-line cache giving the same result as a check of the whole text.

#include "writer/view/writer_fixture.h"

#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <functional>

namespace kestrova::writer::view_test {

using SpellingTest = WriterTest;

// Typing into an empty document should schedule a delayed check whose marks and status line
// reflect every misspelt word found so far.
TEST_F(SpellingTest, TypingSchedulesACheckThatMarksAndCounts) {
    load("");
    ASSERT_TRUE(view->run_due_spell_check());  // the load's immediate check
    view->text_area()->setFocus();
    // In "the zzzz" the unknown word runs from offset 4 to 8, giving the single mark {4, 8} and
    // the singular "error" in the status line.
    QTest::keyClicks(view->text_area(), "the zzzz");
    EXPECT_TRUE(view->spell_check_scheduled());
    // A keystroke uses the longer typing delay, unlike the immediate delay a load schedules.
    EXPECT_EQ(view->spell_check_delay(), WriterFrame::SPELL_DELAY_MS);
    ASSERT_TRUE(view->run_due_spell_check());
    EXPECT_EQ(view->marks("spell_error"), (std::vector<std::pair<int, int>>{{4, 8}}));
    EXPECT_EQ(view->status_text(), "Spell check: 1 possible error");

    // The new line starts at offset 9, so "qqqq" is marked at {9, 13}: marks use offsets in the
    // whole document, not offsets within a line.
    QTest::keyClick(view->text_area(), Qt::Key_Return);
    QTest::keyClicks(view->text_area(), "qqqq");
    ASSERT_TRUE(view->run_due_spell_check());
    EXPECT_EQ(view->marks("spell_error"), (std::vector<std::pair<int, int>>{{4, 8}, {9, 13}}));
    EXPECT_EQ(view->status_text(), "Spell check: 2 possible errors");

    // Selecting 4 to 13 covers "zzzz", the line break and "qqqq", so typing "cat" leaves "the cat"
    // with no errors and the no-errors status text.
    select(4, 13);
    QTest::keyClicks(view->text_area(), "cat");
    ASSERT_TRUE(view->run_due_spell_check());
    EXPECT_TRUE(view->marks("spell_error").empty());
    EXPECT_EQ(view->status_text(), QString::fromUtf8("Spell check complete \u2014 no errors found"));
}

// Loading a document should schedule a check with the immediate delay rather than the typing
// delay.
TEST_F(SpellingTest, LoadingSchedulesAnImmediateCheck) {
    load("zzzz");
    EXPECT_TRUE(view->spell_check_scheduled());
    EXPECT_EQ(view->spell_check_delay(), WriterFrame::SPELL_IMMEDIATE_MS);
}

// After one line changes, the cached results for the other lines, moved by the edit's length, must
// equal a fresh check of the whole text.
TEST_F(SpellingTest, CachedLinesGiveTheSameResultAsTheWholeText) {
    load("alpha zzzz beta\nqqqq word\nzzzz again qqqq\n\nxyzzy");
    view->run_spellcheck();
    // Edit one line; the others come from the cache, at shifted offsets.
    select(0, 0);
    // Inserting five characters at offset 0 moves every later mark by 5; the five misspellings
    // from the load plus "wrod" give 6.
    QTest::keyClicks(view->text_area(), "wrod ");
    EXPECT_EQ(view->run_spellcheck(), 6);
    // The reference is the spell service run over the full text, with no per-line cache involved.
    const auto expected = view->spell_service().misspellings(text().toStdU16String());
    EXPECT_EQ(view->last_misspellings(), expected);
    std::vector<std::pair<int, int>> stretches;
    for (const auto& entry : expected) stretches.emplace_back(int(entry.start), int(entry.end));
    EXPECT_EQ(view->marks("spell_error"), stretches);
}

namespace {

// Reduces misspellings to start/end pairs so they can be compared with the drawn marks.
std::vector<std::pair<int, int>> stretches_of(const std::vector<spellcheck::Misspelling>& entries) {
    std::vector<std::pair<int, int>> out;
    for (const auto& entry : entries) out.emplace_back(int(entry.start), int(entry.end));
    return out;
}

}  // namespace

TEST_F(SpellingTest, ChecksAfterEditsMatchACheckOfTheWholeText) {
    // One edit scenario: a label for the trace, the edit to apply, and how many lines the next
    // check should examine.
    struct Case {
        const char* name;
        std::function<void(WriterFrame&)> edit;
        std::size_t lines;  // lines the check after the edit looks at
    };
    // Edits go through a QTextCursor on the document, not through key presses, so the cache must
    // track plain document changes.
    const auto at = [](WriterFrame& frame, int position, const QString& text) {
        QTextCursor cursor(frame.document());
        cursor.setPosition(position);
        cursor.insertText(text);
    };
    // Removes the text between two offsets with one selection, as a single edit.
    const auto cut = [](WriterFrame& frame, int from, int to) {
        QTextCursor cursor(frame.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    };
    // Lines: "alpha zzzz beta" 0-15, "qqqq word" 16-25, "zzzz again qqqq" 26-41, "" 42, "xyzzy" 43-48.
    const std::vector<Case> cases = {
        {"a word typed into a middle line", [&](WriterFrame& f) { at(f, 21, "wrod "); }, 1},
        {"a misspelt word mended", [&](WriterFrame& f) { cut(f, 16, 20); at(f, 16, "the"); }, 1},
        {"a line split inside a word", [&](WriterFrame& f) { at(f, 8, "\n"); }, 2},
        {"two lines joined into one word", [&](WriterFrame& f) { cut(f, 41, 43); }, 1},
        {"lines pasted at the start", [&](WriterFrame& f) { at(f, 0, "qqqq\nthe wrod\n"); }, 3},
        {"edits at both ends", [&](WriterFrame& f) { at(f, 48, " zzzz"); at(f, 0, "kkkk "); }, 5},
        {"everything removed", [&](WriterFrame& f) { cut(f, 0, 48); }, 1},
        {"an edit undone", [&](WriterFrame& f) { at(f, 26, "the "); f.document()->undo(); }, 1},
        {"no edit", [](WriterFrame&) {}, 0},
    };
    // Each case reloads the same five-line text, so the first check always covers all 5 lines and
    // finds 5 errors (zzzz, qqqq, zzzz, qqqq, xyzzy) before the edit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("alpha zzzz beta\nqqqq word\nzzzz again qqqq\n\nxyzzy");
        // The load's check must examine all 5 lines, so that the second check starts from a fully
        // filled cache.
        EXPECT_EQ(view->run_spellcheck(), 5);
        EXPECT_EQ(view->spell_lines_checked(), 5u);
        c.edit(*view);
        const int count = view->run_spellcheck();
        // The line count shows how much the cache saved; for example, cutting 41 to 43 removes
        // both line breaks around the empty line, leaving the single line "zzzz again qqqqxyzzy"
        // to check.
        EXPECT_EQ(view->spell_lines_checked(), c.lines);
        const auto expected = view->spell_service().misspellings(text().toStdU16String());
        EXPECT_EQ(count, int(expected.size()));
        EXPECT_EQ(view->last_misspellings(), expected);
        EXPECT_EQ(view->marks("spell_error"), stretches_of(expected));
    }
}

// A keystroke on one line of a long document should check only that line and leave the drawn marks
// of other lines untouched.
TEST_F(SpellingTest, AKeystrokeChecksAndRedrawsOnlyItsLine) {
    std::string lines;
    // Each 15-character line holds two errors, so 300 lines give 600 errors; the trailing newline
    // leaves an empty last block, making 301 lines checked.
    for (int i = 0; i < 300; ++i) lines += "zzzz line qqqq\n";
    load(lines);
    EXPECT_EQ(view->run_spellcheck(), 600);
    EXPECT_EQ(view->spell_lines_checked(), 301u);
    // A line far from the edit loses its drawn marks behind the overlay's
    // back: a check that redrew every line would draw them again.
    QTextLayout* far = view->document()->findBlockByNumber(250).layout();
    ASSERT_FALSE(far->formats().isEmpty());
    // Clearing the formats of block 250 directly lets the test detect whether a later check draws
    // that line again.
    far->setFormats({});
    const QTextBlock far_block = view->document()->findBlockByNumber(250);
    view->document()->markContentsDirty(far_block.position(), far_block.length());  // lays it out, as the overlay does

    caret(15 * 10 + 4);  // after the "zzzz" of line 10
    view->text_area()->setFocus();
    // Typing X turns the word into "zzzzx", which is still misspelt, so the total stays at 600.
    QTest::keyClick(view->text_area(), Qt::Key_X);
    EXPECT_EQ(view->run_spellcheck(), 600);
    EXPECT_EQ(view->spell_lines_checked(), 1u);
    // Block 250 still has no formats, showing that only the edited line was redrawn.
    EXPECT_TRUE(far->formats().isEmpty());
    const auto expected = view->spell_service().misspellings(text().toStdU16String());
    EXPECT_EQ(view->last_misspellings(), expected);
    EXPECT_EQ(view->marks("spell_error"), stretches_of(expected));
    EXPECT_EQ(view->last_misspellings()[20].word, "zzzzx");
}

// Adding a personal word changes results without any text edit, so the cache must be dropped for
// the next check to return 0.
TEST_F(SpellingTest, PersonalWordsClearTheCache) {
    load("zzzz");
    EXPECT_EQ(view->run_spellcheck(), 1);
    view->spell_service().add_personal("zzzz");
    EXPECT_EQ(view->run_spellcheck(), 0);
}

// The setting is changed first and the toggle then applies it; switching off clears the marks, the
// stored results and the scheduled work.
TEST_F(SpellingTest, SwitchingLiveCheckingOffRemovesMarks) {
    load("zzzz");
    view->run_spellcheck();
    settings_.live_spellcheck = false;
    view->toggle_live_spellcheck();
    EXPECT_TRUE(view->marks("spell_error").empty());
    EXPECT_TRUE(view->last_misspellings().empty());
    EXPECT_EQ(view->status_text(), "Live spell check off");
    QTest::keyClicks(view->text_area(), "a");
    EXPECT_FALSE(view->spell_check_scheduled());
    // Called directly, a check still runs.
    EXPECT_EQ(view->run_spellcheck(), 1);
}

}  // namespace kestrova::writer::view_test

namespace kestrova::writer::view_test {

namespace {

// Separators become "|" so tests can find the split between suggestions and the add and ignore
// items.
QStringList action_texts(QMenu& menu) {
    QStringList out;
    for (auto* action : menu.actions()) out << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return out;
}

// Returns the first action whose text matches exactly, or nullptr when none does.
QAction* action_named(QMenu& menu, const QString& text) {
    for (auto* action : menu.actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

}  // namespace

// Suggestions for "Teh" come first, before a separator at index 8 or less; picking the first,
// lowercase suggestion should replace the word with a capital restored.
TEST_F(SpellingTest, MenuOverAMisspeltWordReplacesItKeepingTheCapital) {
    load("Teh end");
    std::unique_ptr<QMenu> menu(view->spelling_menu(1));
    const auto texts = action_texts(*menu);
    const auto separator = texts.indexOf("|");
    ASSERT_GT(separator, 0);
    EXPECT_LE(separator, 8);
    EXPECT_EQ(texts.mid(separator + 1), (QStringList{"Add \"Teh\" to dictionary", "Ignore for this document"}));
    QString choice = texts.front();
    // The capital check below is only meaningful if the suggestion itself starts lowercase.
    ASSERT_TRUE(choice.front().isLower()) << texts.join(",").toStdString();
    action_named(*menu, choice)->trigger();
    choice.front() = choice.front().toUpper();
    EXPECT_EQ(text(), choice + " end");
    EXPECT_EQ(view->spell_check_delay(), WriterFrame::SPELL_IMMEDIATE_MS);
}

// Position 3 lies inside "donn", yet the add item names the whole word up to and including the
// curly apostrophe's "t".
TEST_F(SpellingTest, MenuTakesTheWholeContractionUnderThePointer) {
    load("x donn\u2019t y");
    std::unique_ptr<QMenu> menu(view->spelling_menu(3));  // inside "donn"
    ASSERT_NE(menu->actions().size(), 0);
    const QString add = action_texts(*menu).filter("to dictionary").value(0);
    EXPECT_EQ(add, QString::fromUtf8("Add \"donn\u2019t\" to dictionary"));
    QAction* first = menu->actions().front();
    // Replacement is checked only when the first item is an enabled suggestion rather than the
    // disabled "No suggestions" entry.
    if (first->isEnabled()) {
        const QString choice = first->text();
        first->trigger();
        EXPECT_EQ(text(), "x " + choice + " y");
    }
}

// Over a correctly spelt word the menu holds only the three clipboard actions, with no separator.
TEST_F(SpellingTest, MenuOverACorrectWordOffersTheClipboard) {
    load("the end");
    std::unique_ptr<QMenu> menu(view->spelling_menu(1));
    EXPECT_EQ(action_texts(*menu), (QStringList{"Cut", "Copy", "Paste"}));
}

// A word with no suggestions still gets a first item, disabled so it cannot be chosen.
TEST_F(SpellingTest, WordsWithoutSuggestionsShowADisabledItem) {
    load("qxzqxzqxzqxz");
    std::unique_ptr<QMenu> menu(view->spelling_menu(2));
    ASSERT_FALSE(menu->actions().empty());
    EXPECT_EQ(menu->actions().front()->text(), "No suggestions");
    EXPECT_FALSE(menu->actions().front()->isEnabled());
}

// Ignoring "yyyy" at 5 to 9 leaves only {0, 4}; after "zzzz" is added and saved, the test expects
// the due check to mark "yyyy" again.
TEST_F(SpellingTest, AddAndIgnoreFromTheMenu) {
    load("zzzz yyyy");
    view->run_spellcheck();
    std::unique_ptr<QMenu> ignore(view->spelling_menu(6));
    action_named(*ignore, "Ignore for this document")->trigger();
    EXPECT_EQ(view->marks("spell_error"), (std::vector<std::pair<int, int>>{{0, 4}}));

    std::unique_ptr<QMenu> add(view->spelling_menu(1));
    action_named(*add, "Add \"zzzz\" to dictionary")->trigger();
    EXPECT_EQ(view->status_text(), "Added \"zzzz\" to personal dictionary");
    EXPECT_TRUE(fs::exists(root_ / "profile" / "personal_dictionary.json"));
    ASSERT_TRUE(view->run_due_spell_check());
    EXPECT_EQ(view->marks("spell_error"), (std::vector<std::pair<int, int>>{{5, 9}}));
}

// An ignored word stays hidden only until the next check: typing on the second line brings back
// the mark at {0, 4}.
TEST_F(SpellingTest, AnIgnoredWordIsMarkedAgainAfterAnEditElsewhere) {
    load("zzzz the\nyyyy");
    view->run_spellcheck();
    std::unique_ptr<QMenu> ignore(view->spelling_menu(1));
    action_named(*ignore, "Ignore for this document")->trigger();
    EXPECT_EQ(view->marks("spell_error"), (std::vector<std::pair<int, int>>{{9, 13}}));
    caret(13);
    QTest::keyClicks(view->text_area(), " end");
    ASSERT_TRUE(view->run_due_spell_check());
    EXPECT_EQ(view->marks("spell_error"), (std::vector<std::pair<int, int>>{{0, 4}, {9, 13}}));
}

TEST_F(SpellingTest, APersonalFileThatCannotBeWrittenEndsInTheStatusLine) {
    fs::create_directories(root_ / "profile" / "personal_dictionary.json");  // a folder in its place
    load("zzzz");
    // With a folder in place of the file, the save fails; the word is kept for this session and
    // the failure is shown in the status line, not in a message box.
    view->add_word_to_dictionary("zzzz");
    EXPECT_TRUE(view->status_text().startsWith("Added \"zzzz\" for this session only: ")) << view->status_text().toStdString();
    EXPECT_TRUE(messages.empty());
}

}  // namespace kestrova::writer::view_test

namespace kestrova::writer::view_test {

// With live checking off nothing is checked at load, so Next Error must run a check itself; with
// the caret at 0 the test expects "qqqq" at 9, not "zzzz" at 0.
TEST_F(SpellingTest, NextErrorWrapsAndChecksAgainAfterAnEdit) {
    settings_.live_spellcheck = false;
    view->toggle_live_spellcheck();
    load("zzzz the qqqq");
    caret(0);
    view->next_misspelling();  // nothing checked yet: it checks first
    EXPECT_EQ(view->text_area()->textCursor().selectionStart(), 9);
    EXPECT_EQ(view->text_area()->textCursor().selectedText(), "qqqq");
    EXPECT_TRUE(view->status_text().startsWith("qqqq: "));
    view->next_misspelling();  // after the last one it wraps
    EXPECT_EQ(view->text_area()->textCursor().selectedText(), "zzzz");
    // Position 4 is the end of the selected "zzzz", reached by wrapping past the last error.
    EXPECT_EQ(view->text_area()->textCursor().position(), 4);

    // An edit moves the words: the stale offsets are not used.
    QTextCursor(view->document()).insertText("the ");
    caret(0);
    view->next_misspelling();
    EXPECT_EQ(view->text_area()->textCursor().selectedText(), "zzzz");
    view->next_misspelling();
    EXPECT_EQ(view->text_area()->textCursor().selectedText(), "qqqq");
}

// The document check should reuse the live check's results; "Zzzz" counts as an error but not as a
// new unique word, giving 4 errors across 3 words.
TEST_F(SpellingTest, ADocumentCheckAfterALiveCheckAsksTheSuggesterNothingAgain) {
    load("zzzz the qqqq\nwrod Zzzz");
    view->run_spellcheck();
    if (!view->spell_service().suggester_mode()) GTEST_SKIP() << "only the suggester counts its queries";
    const auto before = view->spell_service().engine_queries();
    view->check_document_spelling();
    EXPECT_EQ(view->spell_service().engine_queries(), before);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Found 4 possible spelling errors across 3 unique words.\n\n"
                                            "\u2022 zzzz\n\u2022 qqqq\n\u2022 wrod\n"))
        << messages[0].text.toStdString();
}

TEST_F(SpellingTest, DocumentCheckListsTwentyUniqueWords) {
    QString words;
    // The words zqax to zqyx are 25 distinct words with the first written twice, giving 26 errors
    // across 25 unique words.
    for (int i = 0; i < 25; ++i) words += QStringLiteral("zq%1x ").arg(QChar(u'a' + i)).repeated(i == 0 ? 2 : 1);
    load(words.toStdString());
    view->check_document_spelling();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Spell Check");
    const QStringList lines = messages[0].text.split('\n');
    EXPECT_EQ(lines[0], "Found 26 possible spelling errors across 25 unique words.");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], QString::fromUtf8("\u2022 zqax"));
    EXPECT_EQ(lines[21], QString::fromUtf8("\u2022 zqtx"));
    EXPECT_EQ(lines[22], QString::fromUtf8("\u2026and 5 more unique words"));
    EXPECT_EQ(lines.mid(23), (QStringList{"", "Right-click an underlined word for suggestions, or choose Next Error."}));

    messages.clear();
    // A clean document gets a different message that names the dictionary engine and the personal
    // word count.
    load("the end");
    view->check_document_spelling();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "No spelling errors were found.\n\nDictionary: " +
                                    QString::fromStdString(view->spell_service().engine_name()) +
                                    "\nPersonal words: 0");
}

}  // namespace kestrova::writer::view_test

namespace kestrova::writer::view_test {

// The window's buttons read words from the queued prompt answers; "Zzzz" is stored as "zzzz", and
// an empty answer is ignored.
TEST_F(SpellingTest, PersonalDictionaryWindowAddsAndRemoves) {
    load("zzzz");
    QWidget* window = view->manage_personal_dictionary();
    EXPECT_EQ(window->windowTitle(), "Personal Dictionary");
    EXPECT_EQ(window->size(), QSize(430, 430));
    auto* list = window->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    const auto press = [&](const QString& text) {
        for (auto* button : window->findChildren<QPushButton*>()) {
            // Clicks every button whose text matches, not just the first one.
            if (button->text() == text) button->click();
        }
    };
    texts = {"Zzzz", ""};
    press("Add Word");
    press("Add Word");  // an empty answer adds nothing
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "zzzz");
    EXPECT_EQ(prompts.back(), "Personal Dictionary / Word:");
    // Adding a word schedules a check, which now finds no errors in "zzzz".
    ASSERT_TRUE(view->run_due_spell_check());
    EXPECT_TRUE(view->marks("spell_error").empty());

    list->setCurrentRow(0);
    // Removing the selected word brings back the single mark once the next check runs.
    press("Remove");
    EXPECT_EQ(list->count(), 0);
    ASSERT_TRUE(view->run_due_spell_check());
    EXPECT_EQ(view->marks("spell_error").size(), 1u) << view->status_text().toStdString() << " " << text().toStdString();
    // Each call opens a window of its own.
    EXPECT_NE(view->manage_personal_dictionary(), window);
}

}  // namespace kestrova::writer::view_test
