// The Writer's formatting, insert, clipboard and caret commands.

#include <QDateTime>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "ui/dialogs.h"
#include "writer/model/tag_document.h"
#include "writer/model/tag_names.h"
#include "writer/model/text_model.h"
#include "writer/view/writer_frame.h"
#include "writer/view/writer_text_area.h"

namespace kestrova::writer {

namespace {

const QString BULLET = QStringLiteral("\u2022 ");

}  // namespace

// ---- target stretches -------------------------------------------------------

std::pair<int, int> WriterFrame::selection_or_line() const {
    // With a selection, its bounds; otherwise the caret's whole block.
    const QTextCursor cursor = text_->textCursor();
    if (cursor.hasSelection()) return {cursor.selectionStart(), cursor.selectionEnd()};
    const QTextBlock block = cursor.block();
    // A block's length counts one unit past its text, so the end is capped at text_length.
    return {block.position(), std::min(block.position() + block.length(), text_length(*document()))};
}

std::pair<int, int> WriterFrame::paragraphs() const {
    const QTextCursor cursor = text_->textCursor();
    // Without a selection this is the same as selection_or_line; with one it widens to whole
    // blocks from the first selected block to the last.
    if (!cursor.hasSelection()) return selection_or_line();
    const QTextBlock first = document()->findBlock(cursor.selectionStart());
    const QTextBlock last = document()->findBlock(cursor.selectionEnd());
    return {first.position(), std::min(last.position() + last.length(), text_length(*document()))};
}

std::pair<int, int> WriterFrame::selected_lines() const {
    const QTextCursor cursor = text_->textCursor();
    // A selection ending exactly at the start of a line still takes in that line, since findBlock
    // returns the block holding that position.
    const QTextBlock first = document()->findBlock(cursor.selectionStart());
    const QTextBlock last = document()->findBlock(cursor.selectionEnd());
    // Both ends are included, as rewrite_lines expects; the end is the last block's final unit
    // before its separator.
    return {first.position(), last.position() + last.length() - 1};
}

// ---- the tag layer ----------------------------------------------------------

void WriterFrame::formatting(const std::function<void()>& change) {
    // The count stays balanced when `change` throws: it is lowered before the exception goes on.
    ++formatting_depth_;
    try {
        change();
    } catch (...) {
        --formatting_depth_;
        throw;
    }
    --formatting_depth_;
}

TagId WriterFrame::define(const QString& name, const TagLook& look) {
    // Whether the name is known must be read before configure, which defines new names.
    const bool known = table_.find(name).has_value();
    const bool changed = table_.configure(name, look);
    // configure defines a new name, so this lookup always finds it.
    const TagId id = *table_.find(name);
    // A new look of a name changes every stretch that bears it at once.
    if (known && changed) formatting([&] { restyle(*document(), table_, id); });
    return id;
}

void WriterFrame::add_tag(const QString& name, int from, int to) {
    // ensure defines an unknown name without a look, and the function given to change_tags adds
    // the id to each set it receives.
    const TagId id = table_.ensure(name);
    formatting([&] {
        change_tags(*document(), table_, from, to, [id](const TagSet& tags) { return tagset::with(tags, id); });
    });
}

void WriterFrame::remove_tags(int from, int to, const std::function<bool(const QString&)>& which) {
    formatting([&] {
        // Each set loses every id whose name `which` accepts; a set with no match comes back
        // unchanged.
        change_tags(*document(), table_, from, to, [&](const TagSet& tags) {
            TagSet result = tags;
            for (TagId id : tagset::ids(tags)) {
                if (which(table_.name(id))) result = tagset::without(result, id);
            }
            return result;
        });
    });
}

void WriterFrame::formatting_changed() {
    // Tags are not text: the command marks the document changed itself.
    session_->mark_changed();
}

// ---- formatting commands ------------------------------------------------------

void WriterFrame::toggle_tag(const QString& tag) {
    const auto [from, to] = selection_or_line();
    // An empty stretch changes nothing and does not mark the document changed.
    if (from >= to) return;
    // find, not ensure, so checking an unknown tag does not define it.
    const auto id = table_.find(tag);
    // Only the first character decides: if it has the tag, it goes from the whole stretch,
    // otherwise it is added to the whole stretch.
    if (id && tagset::contains(tags_at(*document(), from), *id)) {
        remove_tags(from, to, [&](const QString& name) { return name == tag; });
    } else {
        add_tag(tag, from, to);
    }
    formatting_changed();
}

void WriterFrame::apply_font_family() {
    QString family = font_family_choice_.trimmed();
    if (family.isEmpty()) family = QString::fromUtf8(BASE_FAMILY.data(), qsizetype(BASE_FAMILY.size()));
    const auto size = parse_whole(font_size_choice_.trimmed());
    TagLook look;
    // The size from the size box is clamped to 1..144, and an unreadable one gives BASE_SIZE:
    // family "Arial" with size "200" gives TagFont{Arial, 144}.
    look.font = TagFont{family, size ? std::clamp(*size, 1, 144) : BASE_SIZE};
    const QString name = font_tag_name(family);
    // Redefining a known family tag with another size changes every stretch already bearing it.
    define(name, look);
    const auto [from, to] = selection_or_line();
    add_tag(name, from, to);
    formatting_changed();
}

void WriterFrame::apply_font_size() {
    auto size = parse_whole(font_size_choice_.trimmed());
    // An unreadable size resets the size box to "11" as well.
    if (!size) {
        size = BASE_SIZE;
        font_size_choice_ = QStringLiteral("11");
    }
    // The clamp is 6..144 here, so "3" gives the tag size_6.
    const int points = std::clamp(*size, 6, 144);
    TagLook look;
    QString family = font_family_choice_.trimmed();
    if (family.isEmpty()) family = QString::fromUtf8(BASE_FAMILY.data(), qsizetype(BASE_FAMILY.size()));
    // The tag carries a whole font with the current family, since fonts are never merged;
    // redefining size_N with another family restyles every stretch that has it.
    look.font = TagFont{family, points};
    const QString name = QStringLiteral("size_%1").arg(points);
    define(name, look);
    const auto [from, to] = selection_or_line();
    add_tag(name, from, to);
    formatting_changed();
}

void WriterFrame::choose_color() {
    const auto color = kestrova::choose_color(this, QStringLiteral("Text Color"), QColor(0x20, 0x21, 0x24));
    // A cancelled dialog changes nothing.
    if (!color) return;
    TagLook look;
    // QColor::rgb() gives an opaque value, so the stored color drops any alpha.
    look.foreground = QColor(color->rgb());
    const QString name = color_tag_name(*color);
    define(name, look);
    const auto [from, to] = selection_or_line();
    add_tag(name, from, to);
    formatting_changed();
}

void WriterFrame::choose_highlight() {
    const auto color = kestrova::choose_color(this, QStringLiteral("Highlight Color"), QColor(0xff, 0xf0, 0x8a));
    if (!color) return;
    TagLook look;
    // As for the text color, the background is stored opaque and named from the chosen color.
    look.background = QColor(color->rgb());
    const QString name = highlight_tag_name(*color);
    define(name, look);
    const auto [from, to] = selection_or_line();
    add_tag(name, from, to);
    formatting_changed();
}

void WriterFrame::apply_alignment(const QString& tag) {
    const auto [from, to] = selection_or_line();
    // Every alignment tag goes first so only the new one remains; add_tag defines the name without
    // a look if it is new.
    remove_tags(from, to, [](const QString& name) {
        return name == u"align_left" || name == u"align_center" || name == u"align_right" ||
               name == u"align_justify";
    });
    add_tag(tag, from, to);
    formatting_changed();
}

void WriterFrame::apply_paragraph_style(const QString& tag) {
    // Heading styles apply to whole paragraphs, widened from the selection.
    const auto [from, to] = paragraphs();
    remove_tags(from, to, [](const QString& name) {
        return name == u"heading_1" || name == u"heading_2" || name == u"heading_3";
    });
    // "normal" only removes the headings.
    if (tag != u"normal") add_tag(tag, from, to);
    formatting_changed();
}

void WriterFrame::increase_indent() {
    const auto [from, to] = selection_or_line();
    // Indents do not accumulate: the ones on the first character go first.
    const TagSet first = tags_at(*document(), from);
    QStringList present;
    for (TagId id : tagset::ids(first)) {
        if (table_.name(id).startsWith(u"indent_")) present << table_.name(id);
    }
    // Only indent names present on the first character are removed, from the whole stretch; other
    // indent_ tags on later characters stay.
    if (!present.isEmpty()) remove_tags(from, to, [&](const QString& name) { return present.contains(name); });
    // The indent is always indent_40, so repeating the command still leaves one indent_40.
    define(QStringLiteral("indent_40"), indent_look());
    add_tag(QStringLiteral("indent_40"), from, to);
    formatting_changed();
}

void WriterFrame::decrease_indent() {
    const auto [from, to] = selection_or_line();
    // Every indent_ tag in the stretch goes at once, whatever its name.
    remove_tags(from, to, [](const QString& name) { return name.startsWith(u"indent_"); });
    formatting_changed();
}

void WriterFrame::apply_line_spacing(const QString& requested) {
    QString value = requested;
    auto multiplier = parse_number(value.trimmed());
    // An unreadable or non-finite value falls back to 1.15, and that text then becomes the choice
    // and the label.
    if (!multiplier || !std::isfinite(*multiplier)) {
        multiplier = 1.15;
        value = QStringLiteral("1.15");
    }
    line_spacing_choice_ = value;
    line_spacing_label_ = QStringLiteral("\u2195  ") + value;
    const auto [from, to] = selection_or_line();
    // Earlier line-spacing tags go first, so only one remains on the stretch.
    remove_tags(from, to, [](const QString& name) { return name.startsWith(u"line_spacing_"); });
    const QString name = line_spacing_tag_name(value);
    define(name, line_spacing_look(*multiplier));
    add_tag(name, from, to);
    formatting_changed();
    set_status(QStringLiteral("Line spacing set to ") + value);
}

void WriterFrame::line_spacing_options() {
    // An unreadable current choice starts the dialog at 1.15.
    const auto initial = parse_number(line_spacing_choice_);
    const auto value = ask_decimal(this, {QStringLiteral("Line Spacing"),
                                          QStringLiteral("Enter a line-spacing multiplier (0.8 to 4.0):"),
                                          initial.value_or(1.15), MIN_LINE_SPACING, MAX_LINE_SPACING, 2});
    // The result is checked against the bounds again before use.
    if (!value || *value < MIN_LINE_SPACING || *value > MAX_LINE_SPACING) return;
    // shortest_number turns the number back into text for apply_line_spacing, which names the tag
    // from that text.
    apply_line_spacing(shortest_number(*value));
}

void WriterFrame::apply_paragraph_spacing(bool before) {
    const QString name = before ? QStringLiteral("paragraph_before_10") : QStringLiteral("paragraph_after_10");
    define(name, before ? paragraph_before_look() : paragraph_after_look());
    const auto [from, to] = selection_or_line();
    add_tag(name, from, to);
    formatting_changed();
    set_status(QStringLiteral("Paragraph spacing added"));
}

void WriterFrame::remove_paragraph_spacing() {
    const auto [from, to] = selection_or_line();
    // Both the before and the after spacing tags go, as do any other paragraph_ tags.
    remove_tags(from, to, [](const QString& name) { return name.startsWith(u"paragraph_"); });
    formatting_changed();
    set_status(QStringLiteral("Extra paragraph spacing removed"));
}

void WriterFrame::clear_formatting() {
    const auto [from, to] = selection_or_line();
    // Only names is_saved_tag accepts are removed; other tags on the stretch stay.
    remove_tags(from, to, [](const QString& name) { return is_saved_tag(name); });
    formatting_changed();
}

void WriterFrame::format_painter() {
    static const QString armed = QStringLiteral("Format Painter armed \u2014 select target text and click again");
    const QTextCursor cursor = text_->textCursor();
    // The first click records the tags at the selection's start or the caret, leaving out
    // spell_error and search_hit. If no tag is there the list stays empty, so the next click
    // records again instead of applying.
    if (format_painter_tags_.isEmpty()) {
        const int at = cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
        for (TagId id : tagset::ids(tags_at(*document(), at))) {
            const QString& name = table_.name(id);
            if (name != u"spell_error" && name != u"search_hit") format_painter_tags_ << name;
        }
        set_status(armed);
        return;
    }
    // Without a selection the recorded tags are kept, so the painter stays armed.
    if (!cursor.hasSelection()) {
        set_status(QStringLiteral("Select target text before applying Format Painter"));
        return;
    }
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    std::vector<TagId> ids;
    // Names are kept rather than ids, and ensure turns each back into its id when applying.
    for (const QString& name : format_painter_tags_) ids.push_back(table_.ensure(name));
    formatting([&] {
        change_tags(*document(), table_, from, to, [&](const TagSet& tags) {
            TagSet result = tags;
            // The recorded tags are added to the target's own tags; none are removed.
            for (TagId id : ids) result = tagset::with(result, id);
            return result;
        });
    });
    // Clearing the list makes the next click record again.
    format_painter_tags_.clear();
    formatting_changed();
    set_status(QStringLiteral("Formatting applied"));
}

// ---- lists ------------------------------------------------------------------

namespace {

// Rewrites each line of [from, to] through `rewrite` (line text, line
// number from 0) as one undo step, keeping the caret's selection on the lines.
void rewrite_lines(QTextEdit* area, int from, int to, const std::function<QString(const QString&, int)>& rewrite) {
    QTextDocument* document = area->document();
    QTextCursor cursor(document);
    // One edit block makes the whole rewrite a single undo step.
    cursor.beginEditBlock();
    const int first = document->findBlock(from).blockNumber();
    const int last = document->findBlock(to).blockNumber();
    for (int number = first; number <= last; ++number) {
        // Each block is looked up again by number because earlier edits move positions; numbers
        // stay valid while `rewrite` adds and removes no line break, which holds for the bullet
        // and number prefixes.
        const QTextBlock block = document->findBlockByNumber(number);
        const QString text = block.text();
        const QString changed = rewrite(text, number - first);
        if (changed == text) continue;
        // Only the prefix changes: find the common tail so the line's tags stay.
        int common = 0;
        // Matching from the end finds the unchanged tail; only the differing head is replaced, so
        // the rest of the line keeps its tags. "• abc" to "abc" gives common 3, removed 2,
        // inserted 0; the reverse gives removed 0, inserted 2.
        while (common < text.size() && common < changed.size() &&
               text[text.size() - 1 - common] == changed[changed.size() - 1 - common])
            ++common;
        const int removed = int(text.size()) - common;
        const int inserted = int(changed.size()) - common;
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + removed, QTextCursor::KeepAnchor);
        if (inserted > 0) {
            // Typed text takes the tags of the character it lands on.
            cursor.insertText(changed.left(inserted));
        } else {
            cursor.removeSelectedText();
        }
    }
    cursor.endEditBlock();
}

}  // namespace

void WriterFrame::toggle_bullets() {
    const auto [from, to] = selected_lines();
    // Each line is toggled on its own, so in a mixed selection bulleted lines lose the bullet and
    // the others gain one.
    rewrite_lines(text_, from, to, [](const QString& line, int) { return toggle_bullet(line); });
}

void WriterFrame::toggle_numbers() {
    const auto [from, to] = selected_lines();
    // Numbering starts at 1 on the first selected line; a line that already has a number loses it
    // whatever that number was.
    rewrite_lines(text_, from, to, [](const QString& line, int index) { return toggle_number(line, index + 1); });
}

// ---- inserts ------------------------------------------------------------------

void WriterFrame::insert_at_caret(const QString& text) {
    QTextCursor cursor = text_->textCursor();
    // At the caret: a selection is not replaced.
    cursor.clearSelection();
    cursor.insertText(text);
    // Setting the cursor back moves the visible caret past the inserted text.
    text_->setTextCursor(cursor);
    text_->ensureCursorVisible();
}

void WriterFrame::insert_page_break() {
    insert_at_caret(page_break_text());
}

void WriterFrame::insert_symbol() {
    const auto symbol =
        ask_text(this, {QStringLiteral("Insert Symbol"), QStringLiteral("Enter a symbol or special character:"), {}});
    // A cancelled dialog or empty input inserts nothing.
    if (symbol && !symbol->isEmpty()) insert_at_caret(*symbol);
}

void WriterFrame::insert_link() {
    const auto label = ask_text(this, {QStringLiteral("Insert Link"), QStringLiteral("Link text:"), {}});
    // The label may be empty, and link_text then repeats the address; cancelling either dialog or
    // giving an empty address inserts nothing.
    if (!label) return;
    const auto address = ask_text(this, {QStringLiteral("Insert Link"), QStringLiteral("Address (https://...):"), {}});
    if (!address || address->isEmpty()) return;
    insert_at_caret(link_text(*label, *address));
}

void WriterFrame::insert_text_table() {
    const auto rows = ask_integer(this, {QStringLiteral("Insert Text Table"), QStringLiteral("Rows:"), 3, 1, 20});
    if (!rows) return;
    const auto columns =
        ask_integer(this, {QStringLiteral("Insert Text Table"), QStringLiteral("Columns:"), 3, 1, 12});
    if (!columns) return;
    // The dialog's bounds are applied again here: 1..20 rows and 1..12 columns.
    insert_at_caret(text_table(std::clamp(*rows, 1, 20), std::clamp(*columns, 1, 12)));
}

void WriterFrame::insert_image_reference() {
    const auto path = choose_open_file(
        this, {QStringLiteral("Insert Image Reference"),
               {{QStringLiteral("Images"), {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp", "*.webp"}}},
               {},
               {}});
    // Only the chosen path goes in, as text; the file itself is not read.
    if (path) insert_at_caret(QStringLiteral("[Image: ") + *path + u']');
}

void WriterFrame::insert_file_reference() {
    const auto path = choose_open_file(this, {QStringLiteral("Insert File Reference"), {}, {}, {}});
    if (path) insert_at_caret(QStringLiteral("[File: ") + *path + u']');
}

void WriterFrame::insert_datetime() {
    // currentDateTime gives local time.
    insert_at_caret(datetime_text(QDateTime::currentDateTime()));
}

void WriterFrame::insert_rule() {
    insert_at_caret(rule_text());
}

// ---- clipboard, selection, caret ------------------------------------------------

void WriterFrame::cut_text() {
    text_->cut();
}

void WriterFrame::copy_text() {
    text_->copy();
}

void WriterFrame::paste_text() {
    text_->paste();
}

void WriterFrame::select_all() {
    QTextCursor cursor(document());
    // The anchor sits at the end and the caret at the start, so the view scrolls to the top.
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
    text_->setTextCursor(cursor);
    text_->ensureCursorVisible();
}

void WriterFrame::goto_index(int position) {
    QTextCursor cursor(document());
    // The position is clamped to 0..text_length, and focus goes back to the text area.
    cursor.setPosition(std::clamp(position, 0, text_length(*document())));
    text_->setTextCursor(cursor);
    text_->ensureCursorVisible();
    text_->setFocus();
}

}  // namespace kestrova::writer
