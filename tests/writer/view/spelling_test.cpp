// Live spell checking: the delay, the marks, the status line, and the
// per-line cache giving the same result as a check of the whole text.

#include "writer/view/writer_fixture.h"

namespace kestrova::writer::view_test {

using SpellingTest = WriterTest;

TEST_F(SpellingTest, TypingSchedulesACheckThatMarksAndCounts) {
    load("");
    ASSERT_TRUE(view->run_due_spell_check());  // the load's immediate check
    view->text_area()->setFocus();
    QTest::keyClicks(view->text_area(), "the zzzz");
    EXPECT_TRUE(view->spell_check_scheduled());
    EXPECT_EQ(view->spell_check_delay(), WriterFrame::SPELL_DELAY_MS);
    ASSERT_TRUE(view->run_due_spell_check());
    EXPECT_EQ(view->marks("spell_error"), (std::vector<std::pair<int, int>>{{4, 8}}));
    EXPECT_EQ(view->status_text(), "Spell check: 1 possible error");

    QTest::keyClick(view->text_area(), Qt::Key_Return);
    QTest::keyClicks(view->text_area(), "qqqq");
    ASSERT_TRUE(view->run_due_spell_check());
    EXPECT_EQ(view->marks("spell_error"), (std::vector<std::pair<int, int>>{{4, 8}, {9, 13}}));
    EXPECT_EQ(view->status_text(), "Spell check: 2 possible errors");

    select(4, 13);
    QTest::keyClicks(view->text_area(), "cat");
    ASSERT_TRUE(view->run_due_spell_check());
    EXPECT_TRUE(view->marks("spell_error").empty());
    EXPECT_EQ(view->status_text(), QString::fromUtf8("Spell check complete \u2014 no errors found"));
}

TEST_F(SpellingTest, LoadingSchedulesAnImmediateCheck) {
    load("zzzz");
    EXPECT_TRUE(view->spell_check_scheduled());
    EXPECT_EQ(view->spell_check_delay(), WriterFrame::SPELL_IMMEDIATE_MS);
}

TEST_F(SpellingTest, CachedLinesGiveTheSameResultAsTheWholeText) {
    load("alpha zzzz beta\nqqqq word\nzzzz again qqqq\n\nxyzzy");
    view->run_spellcheck();
    // Edit one line; the others come from the cache, at shifted offsets.
    select(0, 0);
    QTest::keyClicks(view->text_area(), "wrod ");
    EXPECT_EQ(view->run_spellcheck(), 6);
    const auto expected = view->spell_service().misspellings(text().toStdU16String());
    EXPECT_EQ(view->last_misspellings(), expected);
    std::vector<std::pair<int, int>> stretches;
    for (const auto& entry : expected) stretches.emplace_back(int(entry.start), int(entry.end));
    EXPECT_EQ(view->marks("spell_error"), stretches);
}

TEST_F(SpellingTest, PersonalWordsClearTheCache) {
    load("zzzz");
    EXPECT_EQ(view->run_spellcheck(), 1);
    view->spell_service().add_personal("zzzz");
    EXPECT_EQ(view->run_spellcheck(), 0);
}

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
