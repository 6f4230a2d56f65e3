/*
 * Turns "line.column" positions into offsets and back through a LineIndex of line starts, folds CR
 * LF, lone CR and U+2029 into LF while recording each dropped CR so original offsets can be
 * shifted, counts words and code points, and builds the strings that the insert and list commands
 * put in. A LineIndex is built once per text and handed to resolve_position and format_position;
 * its starts are ascending, which the binary search in line_of relies on. No helper here keeps
 * state between calls.
 */
#include "writer/model/text_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

namespace kestrova::writer {

// The first start is always 0, so an empty text still has one line; each LF opens a line at the
// next unit. For "ab\nc" the starts are {0, 3} and size_ is 4.
LineIndex::LineIndex(QStringView text) : size_(int(text.size())) {
    starts_.push_back(0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') starts_.push_back(int(i + 1));
    }
}

int LineIndex::line_end(int line) const {
    if (std::size_t(line) + 1 < starts_.size()) return starts_[std::size_t(line) + 1] - 1;
    return size_;
}

int LineIndex::line_of(int offset) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return int(it - starts_.begin()) - 1;
}

namespace {

// Up to 18 digits always fit in a long long, so from_chars cannot overflow; a longer all-digit run
// becomes 2^62, which exceeds any int line or column and so clamps to the end in resolve_position.
std::optional<long long> digits_value(std::string_view text) {
    if (text.empty() || text.size() > 18) {
        // Longer runs of digits are still a number, just a huge one.
        if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return (1LL << 62);
        return std::nullopt;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed ("12a" fails), and a leading minus that from_chars accepts
    // is refused by the sign check.
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> resolve_position(std::string_view position, const LineIndex& lines) {
    const auto dot = position.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view line_text = position.substr(0, dot);
    const std::string_view column_text = position.substr(dot + 1);
    // Only a digit may lead either part, so "+1.0", " 1.0" and ".3" are refused.
    if (line_text.empty() || line_text[0] < '0' || line_text[0] > '9') return std::nullopt;
    const auto line = digits_value(line_text);
    if (!line) return std::nullopt;
    std::optional<long long> column;
    // "end" is the only non-numeric column accepted; it takes the line's end.
    const bool to_end = column_text == "end";
    if (!to_end) {
        if (column_text.empty() || column_text[0] < '0' || column_text[0] > '9') return std::nullopt;
        column = digits_value(column_text);
        if (!column) return std::nullopt;
    }
    if (*line < 1) return 0;
    if (*line > lines.line_count()) return lines.size();
    const int index = int(*line - 1);
    const int start = lines.line_start(index);
    const int end = lines.line_end(index);
    // A column at or past the line's length stops at the LF, so a column never spills into the
    // next line.
    if (to_end || *column >= end - start) return end;
    return start + int(*column);
}

// Lines come out counted from 1 and columns from 0, the same scheme resolve_position reads: offset
// 3 in "ab\nc" gives "2.0".
std::string format_position(int offset, const LineIndex& lines) {
    const int line = lines.line_of(offset);
    return std::to_string(line + 1) + "." + std::to_string(offset - lines.line_start(line));
}

// For CR LF only the CR is dropped and its original offset recorded; the LF is appended on the
// next pass. A lone CR or U+2029 is swapped one-for-one, so it needs no record. removed_ comes out
// ascending because i only grows.
NormalisedText::NormalisedText(QString original) {
    text_.reserve(original.size());
    for (qsizetype i = 0; i < original.size(); ++i) {
        const QChar c = original[i];
        if (c == u'\r') {
            if (i + 1 < original.size() && original[i + 1] == u'\n') {
                removed_.push_back(int(i));
                continue;
            }
            text_.append(u'\n');
        } else if (c == QChar::ParagraphSeparator) {
            text_.append(u'\n');
        } else {
            text_.append(c);
        }
    }
}

// lower_bound counts the dropped units strictly before the offset. For "a\r\nb" removed_ is {1}:
// offset 3 ('b') maps to 2, and offset 1 (the CR) maps to 1, the LF that replaced the pair.
int NormalisedText::map(int original_offset) const {
    const auto before = std::lower_bound(removed_.begin(), removed_.end(), original_offset) - removed_.begin();
    return original_offset - int(before);
}

namespace {

bool is_word_char(char32_t c) {
    return c == U'_' || QChar::isLetterOrNumber(c);
}

bool is_joiner(char32_t c) {
    return c == U'\'' || c == U'-' || c == U'\u2019' || c == U'\u2010' || c == U'\u2011';
}

}  // namespace

// A run counts as a word when it holds at least one word character, so "-" or "--" alone is no
// word, while joiners at a run's edges stay inside it ("'tis" is one word). A valid surrogate pair
// is one character; a lone surrogate also counts as one. "don't stop" gives 2 words and 10
// characters.
TextCounts count_text(QStringView text) {
    TextCounts counts;
    bool in_run = false;      // inside a run of word characters and joiners
    bool run_has_word = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        ++counts.characters;
        if (is_word_char(c)) {
            in_run = true;
            run_has_word = true;
        } else if (is_joiner(c)) {
            in_run = true;
        } else {
            if (in_run && run_has_word) ++counts.words;
            in_run = run_has_word = false;
        }
    }
    // A run reaching the end of the text has no separator after it, so it is counted here.
    if (in_run && run_has_word) ++counts.words;
    return counts;
}

// A comma goes before each digit whose count of digits remaining is a multiple of three: 1234567
// gives "1,234,567", 999 stays "999".
QString with_thousands(std::int64_t value) {
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return QString::fromLatin1((negative ? "-" : "") + out);
}

QString counts_text(const TextCounts& counts) {
    return with_thousands(counts.words) + QStringLiteral(" words | ") + with_thousands(counts.characters) +
           QStringLiteral(" characters");
}

// Each row adds a cell line and a border under it, so 2 rows of 1 column give five lines, each 16
// units plus LF.
QString text_table(int rows, int columns) {
    QString border = QStringLiteral("+");
    QString cells = QStringLiteral("|");
    for (int c = 0; c < columns; ++c) {
        border += QString(TABLE_CELL_WIDTH, u'-') + u'+';
        cells += QString(TABLE_CELL_WIDTH, u' ') + u'|';
    }
    border += u'\n';
    cells += u'\n';
    QString table = border;
    for (int r = 0; r < rows; ++r) table += cells + border;
    return table;
}

QString rule_text() {
    return u'\n' + QString(62, QChar(0x2500)) + u'\n';
}

QString page_break_text() {
    return QStringLiteral("\n\f\n");
}

// An empty label repeats the address: ("", "x") gives "x <x>".
QString link_text(const QString& text, const QString& address) {
    return (text.isEmpty() ? address : text) + QStringLiteral(" <") + address + u'>';
}

// Hours run on a 12-hour clock with 0 and 12 shown as 12: 00:05 gives "12:05 AM" and 14:07 gives
// "02:07 PM". The day, hour and minute get two digits and the year four.
QString datetime_text(const QDateTime& when) {
    static constexpr std::array<const char*, 12> months = {"January", "February", "March",     "April",
                                                           "May",     "June",     "July",      "August",
                                                           "September", "October", "November", "December"};
    const QDate date = when.date();
    const QTime time = when.time();
    int hour = time.hour() % 12;
    if (hour == 0) hour = 12;
    auto two = [](int value) { return QString::number(value).rightJustified(2, u'0'); };
    return QString::fromLatin1(months[std::size_t(date.month() - 1)]) + u' ' + two(date.day()) +
           QStringLiteral(", ") + QString::number(date.year()).rightJustified(4, u'0') + u' ' + two(hour) + u':' +
           two(time.minute()) + (time.hour() < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

// The bullet is exactly two UTF-16 units, so mid(2) strips just it.
QString toggle_bullet(const QString& line) {
    static const QString bullet = QStringLiteral("\u2022 ");
    if (line.startsWith(bullet)) return line.mid(2);
    return bullet + line;
}

// A prefix needs digits, a dot and at least one blank; its length counts all the blanks: "12. x"
// gives 4, "3.x" and "3." give 0.
int number_prefix_length(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && line[i].isDigit()) ++i;
    if (i == 0 || i >= line.size() || line[i] != u'.') return 0;
    ++i;
    const qsizetype blanks = i;
    while (i < line.size() && line[i].isSpace()) ++i;
    return i > blanks ? int(i) : 0;
}

// Any existing prefix is removed whatever its number; only a line without one gets "{counter}. ".
QString toggle_number(const QString& line, int counter) {
    const int prefix = number_prefix_length(line);
    if (prefix > 0) return line.mid(prefix);
    return QString::number(counter) + QStringLiteral(". ") + line;
}

}  // namespace kestrova::writer
