#pragma once
// Plain-text helpers of the editor: line.column positions over UTF-16
// text, line-end normalisation with offset re-mapping, the counts, and the
// texts the insert and list commands put in.

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrova::writer {

// Where each line of an LF-separated text begins; positions and columns
// count UTF-16 units.
class LineIndex {
public:
    explicit LineIndex(QStringView text);
    int line_count() const { return int(starts_.size()); }
    int line_start(int line) const { return starts_[std::size_t(line)]; }  // line from 0
    int line_end(int line) const;                                           // its line break, or the text's end
    int line_of(int offset) const;                                          // line from 0
    int size() const { return size_; }

private:
    std::vector<int> starts_;
    int size_ = 0;
};

// A text position ("12.37", "4.end") as an offset: a line beyond the text
// means the end, a column beyond its line means the line's end, line 0
// means the start; nothing when it cannot be read.
std::optional<int> resolve_position(std::string_view position, const LineIndex& lines);
// An offset as "line.column".
std::string format_position(int offset, const LineIndex& lines);

// A loaded text with CR LF, a lone CR and U+2029 each made one LF, and the
// map from offsets in the original to offsets in the result.
class NormalisedText {
public:
    explicit NormalisedText(QString original);
    const QString& text() const { return text_; }
    int map(int original_offset) const;

private:
    QString text_;
    std::vector<int> removed_;  // original offsets of dropped units, ascending
};

// Word and character counts as the user sees them: words are maximal runs
// that begin and end with a letter, digit (any script) or underscore and
// may hold apostrophes and hyphens between; characters are code points.
struct TextCounts {
    std::int64_t words = 0;
    std::int64_t characters = 0;
};
TextCounts count_text(QStringView text);
// "{words} words | {characters} characters" with commas between thousands.
QString counts_text(const TextCounts& counts);
QString with_thousands(std::int64_t value);

// The inserts.
inline constexpr int TABLE_CELL_WIDTH = 14;
QString text_table(int rows, int columns);
QString rule_text();        // LF, 62 × U+2500, LF
QString page_break_text();  // LF, FF, LF
QString link_text(const QString& text, const QString& address);
// "March 05, 2026 02:07 PM", in English whatever the locale.
QString datetime_text(const QDateTime& when);

// List prefixes of one line: the line with "• " added or removed; and the
// numbering prefix ("{n}. ") added, or an existing "digits. blanks" removed.
QString toggle_bullet(const QString& line);
QString toggle_number(const QString& line, int counter);
// Length of a numbering prefix at the line's start (0 when there is none).
int number_prefix_length(QStringView line);

}  // namespace kestrova::writer
