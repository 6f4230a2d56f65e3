// Find and replace: case-insensitive plain-text matching from the caret with
// wrapping, a guarded Replace, and Replace All in one undo step.

#include "writer/view/writer_fixture.h"

#include <QLineEdit>
#include <QPushButton>

namespace kestrova::writer::view_test {

using FindTest = WriterTest;
using Stretches = std::vector<std::pair<int, int>>;

TEST_F(FindTest, FindNextStartsAtTheCaretAndWraps) {
    // In this text "Ab" sits at 4..6 and the last "ab" at 8..10.
    load("ab xAbx ab");
    caret(3);
    // From caret 3 the first hit is the mixed-case "Ab" at 4..6, and the caret moves to the hit's
    // end.
    ASSERT_TRUE(view->find_next("ab"));
    EXPECT_EQ(view->marks("search_hit"), (Stretches{{4, 6}}));
    EXPECT_EQ(view->text_area()->textCursor().position(), 6);
    // The search goes on from 6 and finds 8..10.
    ASSERT_TRUE(view->find_next("ab"));
    EXPECT_EQ(view->marks("search_hit"), (Stretches{{8, 10}}));
    // After the last match the search wraps to the first.
    ASSERT_TRUE(view->find_next("AB"));
    EXPECT_EQ(view->marks("search_hit"), (Stretches{{0, 2}}));
    // A match may begin right at the caret.
    caret(8);
    ASSERT_TRUE(view->find_next("ab"));
    EXPECT_EQ(view->marks("search_hit"), (Stretches{{8, 10}}));
    // A failed search returns false and clears the hit mark.
    EXPECT_FALSE(view->find_next("zz"));
    EXPECT_TRUE(view->marks("search_hit").empty());
}

TEST_F(FindTest, ReplaceAllIsLiteralAndCounts) {
    struct Case {
        const char* text;
        const char* find;
        const char* replacement;
        const char* expected;
        int count;
    };
    // The replacement is inserted literally, so "\1" and "$&" are not expanded, and "." matches
    // only a dot. "xx" for "x" counts 2, so inserted text is not searched again, and "Aaa" counts
    // 3 because case is ignored.
    for (const Case& row : std::vector<Case>{{"Aaa", "a", "b", "bbb", 3},
                                             {"a.a", "a", "\\1", "\\1.\\1", 2},
                                             {"xx", "x", "xx", "xxxx", 2},
                                             {"a.b", ".", "$&", "a$&b", 1},
                                             {"abc", "z", "y", "abc", 0}}) {
        SCOPED_TRACE(row.text + std::string(" / ") + row.find);
        load(row.text);
        // Messages are cleared for each case, so only this case's message is checked.
        messages.clear();
        EXPECT_EQ(view->replace_all(row.find, row.replacement), row.count);
        EXPECT_EQ(text(), QString::fromUtf8(row.expected));
        if (row.count == 0) {
            // When nothing matched, no message is shown.
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].title, "Find and Replace");
            EXPECT_EQ(messages[0].text, QStringLiteral("Replaced %1 occurrence(s).").arg(row.count));
            // One undo step brings the whole text back.
            view->document()->undo();
            EXPECT_EQ(text(), QString::fromUtf8(row.text));
        }
    }
}

TEST_F(FindTest, ReplaceActsOnlyOnAHitThatStillMatches) {
    load("one two one");
    caret(0);
    ASSERT_TRUE(view->find_next("one"));
    // The hit at 0..3 becomes "1", and the next "one", now at 6..9, is marked.
    view->replace_current("one", "1");
    EXPECT_EQ(text(), "1 two one");
    EXPECT_EQ(view->marks("search_hit"), (Stretches{{6, 9}}));

    // The hit is edited behind the search's back: it no longer reads "one".
    QTextCursor cursor(view->document());
    cursor.setPosition(6);
    // Inserting at 6 shifts the real "one" to 7..10.
    cursor.insertText("x");
    view->set_marks("search_hit", {{6, 9}});  // stale, over "xon"
    // The mark over "xon" no longer reads "one", so nothing is replaced.
    view->replace_current("one", "1");
    EXPECT_EQ(text(), "1 two xone");
}

TEST_F(FindTest, TheDialogDrivesTheSearch) {
    load("Alpha beta alpha");
    caret(1);
    view->open_find();
    QWidget* window = view->find_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Find and Replace");
    auto* find = window->findChild<QLineEdit*>("find-text");
    auto* replace = window->findChild<QLineEdit*>("replace-text");
    ASSERT_TRUE(find && replace);
    // The line edits are found by their object names, and both receive typed text.
    QTest::keyClicks(find, "alpha");
    QTest::keyClicks(replace, "gamma");
    // Opening again returns the same window rather than a second one.
    view->open_find();  // raises the same dialog
    EXPECT_EQ(view->find_window(), window);
    for (auto* button : window->findChildren<QPushButton*>()) {
        // Replace All takes the typed texts and ignores case, so both "Alpha" and "alpha" become
        // "gamma".
        if (button->text() == "Replace All") button->click();
    }
    EXPECT_EQ(text(), "gamma beta gamma");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Replaced 2 occurrence(s).");
}

}  // namespace kestrova::writer::view_test
