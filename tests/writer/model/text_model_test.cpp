// Positions, counts and the texts of the inserts and list commands.

#include <gtest/gtest.h>

#include <QDateTime>

#include "gui_environment.h"
#include "writer/model/text_model.h"

namespace kestrova::writer {
namespace {

TEST(Positions, ResolveAndFormat) {
    const QString text = QStringLiteral("ab\n\ncdef");
    const LineIndex lines(text);
    struct Row {
        const char* position;
        std::optional<int> offset;
    };
    for (const Row& row : {Row{"1.0", 0}, Row{"1.2", 2}, Row{"1.end", 2}, Row{"1.7", 2}, Row{"2.0", 3},
                           Row{"2.end", 3}, Row{"3.4", 8}, Row{"4.0", 8}, Row{"9999.0", 8},
                           Row{"99999999999999999999999.0", 8}, Row{"0.5", 0}, Row{"x.y", std::nullopt},
                           Row{"1", std::nullopt}, Row{"1.", std::nullopt}, Row{".1", std::nullopt},
                           Row{"-1.0", std::nullopt}, Row{"1.-1", std::nullopt}, Row{"1.2x", std::nullopt},
                           Row{"1.END", std::nullopt}})
        EXPECT_EQ(resolve_position(row.position, lines), row.offset) << row.position;
    EXPECT_EQ(format_position(0, lines), "1.0");
    EXPECT_EQ(format_position(2, lines), "1.2");
    EXPECT_EQ(format_position(3, lines), "2.0");
    EXPECT_EQ(format_position(8, lines), "3.4");
}

TEST(Positions, LineEndsNormalisedWithOffsets) {
    // The raw text is 10 UTF-16 units: CR LF at 1 and 2, a lone CR at 4, U+2029 at 6 and CR LF at
    // 8 and 9. Each line end becomes one LF, so the result has 8 units.
    const NormalisedText text(QStringLiteral("a\r\nb\rc\u2029d\r\n"));
    EXPECT_EQ(text.text(), QStringLiteral("a\nb\nc\nd\n"));
    EXPECT_EQ(text.map(0), 0);
    EXPECT_EQ(text.map(1), 1);  // the CR of CR LF
    EXPECT_EQ(text.map(2), 1);  // its LF: the same line end
    EXPECT_EQ(text.map(3), 2);
    // Raw offset 5 is "c". It lands at 4 because the CR LF before it shrinks by one, and the raw
    // end 10 maps to the normalised end 8.
    EXPECT_EQ(text.map(5), 4);
    EXPECT_EQ(text.map(10), 8);
}

TEST(Counts, WordsAndCharacters) {
    struct Row {
        const char16_t* text;
        std::int64_t words;
        std::int64_t characters;
    };
    // Apostrophes, hyphens and underscores inside a word keep it one word, while the comma and
    // full stop split "1,234.5" into three. A run of punctuation alone is no word, and the
    // character counts include spaces and line breaks.
    for (const Row& row : {Row{u"", 0, 0}, Row{u"a b\nc", 3, 5}, Row{u"don't stop-me now", 3, 17},
                           Row{u"-- ' -", 0, 6}, Row{u"'quoted'", 1, 8}, Row{u"snake_case x2", 2, 13},
                           Row{u"\u65e5\u672c \u8a9e", 2, 4}, Row{u"caf\u00e9 na\u00efve", 2, 10},
                           Row{u"\U0001F600 \U0001D400", 1, 3}, Row{u"1,234.5", 3, 7},
                           Row{u"it\u2019s", 1, 4}})
        EXPECT_EQ(count_text(QString::fromUtf16(row.text)).words, row.words) << QString::fromUtf16(row.text).toStdString();
    // Two astral characters and a space are five UTF-16 units but count as three characters, and
    // they make only one word.
    EXPECT_EQ(count_text(QStringLiteral("\U0001F600 \U0001D400")).characters, 3);
    EXPECT_EQ(counts_text({1234, 7050}), "1,234 words | 7,050 characters");
    EXPECT_EQ(counts_text({0, 0}), "0 words | 0 characters");
    EXPECT_EQ(with_thousands(1234567), "1,234,567");
    EXPECT_EQ(with_thousands(999), "999");
    EXPECT_EQ(with_thousands(1000), "1,000");
}

TEST(Inserts, Texts) {
    // One row of two cells: each cell is 14 columns between the plus signs, and every border and
    // content line ends with a newline.
    EXPECT_EQ(text_table(1, 2), QStringLiteral("+--------------+--------------+\n"
                                               "|              |              |\n"
                                               "+--------------+--------------+\n"));
    // Three rows give four border lines and three content lines, so 7 newlines.
    EXPECT_EQ(text_table(3, 3).count(u'\n'), 7);
    EXPECT_EQ(rule_text(), u'\n' + QString(62, QChar(0x2500)) + u'\n');
    EXPECT_EQ(page_break_text(), QStringLiteral("\n\f\n"));
    EXPECT_EQ(link_text("Docs", "https://x.example"), "Docs <https://x.example>");
    EXPECT_EQ(link_text("", "https://x.example"), "https://x.example <https://x.example>");
    // The clock is 12-hour with a zero-padded day and hour, and seconds are dropped. Hour 14 reads
    // 02 PM, midnight reads 12 AM and noon 12 PM.
    EXPECT_EQ(datetime_text(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))), "March 05, 2026 02:07 PM");
    EXPECT_EQ(datetime_text(QDateTime(QDate(2026, 12, 31), QTime(0, 5))), "December 31, 2026 12:05 AM");
    EXPECT_EQ(datetime_text(QDateTime(QDate(2026, 1, 1), QTime(12, 0))), "January 01, 2026 12:00 PM");
}

TEST(Inserts, ListPrefixes) {
    EXPECT_EQ(toggle_bullet(QStringLiteral("\u2022 x")), "x");
    EXPECT_EQ(toggle_bullet("y"), QStringLiteral("\u2022 y"));
    // The bullet prefix is the bullet plus a space. "•x" lacks the space, so it is not taken as a
    // prefix and a new one is added.
    EXPECT_EQ(toggle_bullet(QStringLiteral("\u2022x")), QStringLiteral("\u2022 \u2022x"));
    EXPECT_EQ(toggle_number("a", 1), "1. a");
    // A number, a dot and whitespace form a prefix, which is removed whatever the number. The
    // whitespace may be several tabs and spaces.
    EXPECT_EQ(toggle_number("2. b", 2), "b");
    EXPECT_EQ(toggle_number("12.\t\t c", 5), "c");
    // "1.5" and a bare "3." have no whitespace after the dot, so they count as text and get a new
    // prefix.
    EXPECT_EQ(toggle_number("1.5 kg", 3), "3. 1.5 kg");
    EXPECT_EQ(toggle_number("", 4), "4. ");
    EXPECT_EQ(toggle_number("3.", 1), "1. 3.");
}

}  // namespace
}  // namespace kestrova::writer
