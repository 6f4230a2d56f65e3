/*
 * Turns rendered preview lines into a styled QTextDocument, one block per line, with block and
 * character formats taken from a fixed table indexed by each line's style. fill_preview rebuilds
 * the whole document. update_preview is given the lines the document was last filled from; it
 * rewrites only the blocks whose line differs and falls back to a full fill whenever blocks and
 * lines may not line up. Both functions share one table of formats, built on first use.
 */
#include "notes/view/preview_document.h"

#include <QFont>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <array>

#include "ui/palette.h"

namespace kestrova::notes {

namespace {

// A style's spacing and indentation paired with the font and colour of its text; both are set on
// each block, the character format as the block's own format and again on the inserted text.
struct StyleFormats {
    QTextBlockFormat block;
    QTextCharFormat chars;
};

QTextCharFormat char_format(const QFont& font, const QColor& color) {
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    return format;
}

// left sets the margin for every line of the block, while indent moves only the first line; a
// negative indent pulls the first line left of the margin (bullets: 38 - 18 = 20 px).
QTextBlockFormat block_format(double above, double below, double left = 0, double indent = 0) {
    QTextBlockFormat format;
    format.setTopMargin(above);
    format.setBottomMargin(below);
    format.setLeftMargin(left);
    format.setTextIndent(indent);
    return format;
}

QFont code_font() {
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(10);
    return font;
}

// Indexed by PreviewStyle.
std::array<StyleFormats, 7> make_styles() {
    const QColor text = COLORS.color("text");
    QFont italic = suite_font(11);
    italic.setItalic(true);
    // Inline code colours its characters' background, and the code block gets the same colour on
    // the whole block, so the background also covers the space around the text.
    QTextCharFormat code = char_format(code_font(), QColor(QStringLiteral("#f4c47e")));
    code.setBackground(QColor(QStringLiteral("#0d1420")));
    QTextBlockFormat code_block = block_format(0, 4);
    code_block.setBackground(QColor(QStringLiteral("#0d1420")));
    // Entries are picked by static_cast of PreviewStyle, so their order must match the enum's
    // values, and a new style needs a new entry and a larger array size.
    return {{
        {block_format(0, 4), char_format(suite_font(11), text)},
        {block_format(8, 10), char_format(suite_font(22, FontFace::Semibold), COLORS.color("orchid"))},
        {block_format(7, 7), char_format(suite_font(17, FontFace::Semibold), COLORS.color("cobalt"))},
        {block_format(6, 5), char_format(suite_font(14, FontFace::Semibold), COLORS.color("jade"))},
        // Wrapped lines of a bullet sit under its text, 38 px in; the first
        // line starts at 20 px.
        {block_format(0, 4, 38, -18), char_format(suite_font(11), text)},
        {block_format(0, 4, 0, 18), char_format(italic, COLORS.color("muted"))},
        {code_block, code},
    }};
}

// Built on the first call and reused by every later fill and update.
const std::array<StyleFormats, 7>& styles() {
    static const std::array<StyleFormats, 7> formats = make_styles();
    return formats;
}

}  // namespace

void fill_preview(QTextDocument& document, const std::vector<PreviewLine>& lines) {
    // clear leaves one empty block, and the first line reuses it instead of inserting, so N lines
    // give exactly N blocks, which is the count update_preview checks.
    document.clear();
    QTextCursor cursor(&document);
    // One edit block makes the whole fill a single undo step.
    cursor.beginEditBlock();
    bool first = true;
    for (const PreviewLine& line : lines) {
        const StyleFormats& style = styles()[static_cast<std::size_t>(line.style)];
        if (first) {
            cursor.setBlockFormat(style.block);
            cursor.setBlockCharFormat(style.chars);
            first = false;
        } else {
            cursor.insertBlock(style.block, style.chars);
        }
        cursor.insertText(QString::fromStdString(line.text), style.chars);
    }
    cursor.endEditBlock();
}

void update_preview(QTextDocument& document, const std::vector<PreviewLine>& shown,
                    const std::vector<PreviewLine>& lines) {
    // Any case where block i might not hold line i gets a full fill: nothing shown yet, a line
    // added or removed, or a block count that differs from the line count. An empty list still
    // leaves one block after clear, so it is always refilled.
    if (shown.empty() || shown.size() != lines.size() || document.blockCount() != static_cast<int>(lines.size())) {
        fill_preview(document, lines);
        return;
    }
    QTextCursor cursor(&document);
    // The edit block opens only at the first differing line, so an unchanged preview makes no edit
    // at all.
    bool editing = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (shown[i] == lines[i]) continue;
        if (!editing) {
            cursor.beginEditBlock();
            editing = true;
        }
        const StyleFormats& style = styles()[static_cast<std::size_t>(lines[i].style)];
        const QTextBlock block = document.findBlockByNumber(static_cast<int>(i));
        cursor.setPosition(block.position());
        // length() includes the block separator, so subtracting 1 selects only the text and keeps
        // the block itself. Example: block "ab" at position 10 has length 3, so the selection is
        // 10 to 12.
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        // Formats are set before the text is replaced, so a line whose style changed takes its new
        // spacing as well as its new text format.
        cursor.setBlockFormat(style.block);
        cursor.setBlockCharFormat(style.chars);
        cursor.removeSelectedText();
        cursor.insertText(QString::fromStdString(lines[i].text), style.chars);
    }
    if (editing) cursor.endEditBlock();
}

}  // namespace kestrova::notes
