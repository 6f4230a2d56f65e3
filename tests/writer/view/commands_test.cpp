// The formatting, list and insert commands on the three target stretches,
// and the edge cases of each.

#include <array>
#include <functional>

#include "writer_fixture.h"

namespace kestrova::writer::view_test {
namespace {

// "one two" / "three": line 1 is 0..7 with its break at 7, line 2 is 8..13.
constexpr const char* TEXT = "one two\nthree";

// anchor and position are offsets into TEXT handed to select; equal values leave a caret with no
// selection.
struct Target {
    const char* name;
    int anchor;
    int position;  // equal: a caret
};

// run issues the command on the frame. expected holds the tag ranges after it, one entry for each
// target in the order of the targets array below.
struct CommandRow {
    const char* name;
    std::function<void(WriterFrame&)> run;
    // Expected ranges for caret on line 1, selection 4..6, caret on the last line.
    std::array<std::vector<TagRange>, 3> expected;
};

TEST_F(WriterTest, CommandsOnTheirTargetStretches) {
    const std::array<Target, 3> targets = {Target{"caret on line 1", 2, 2}, Target{"selection", 4, 6},
                                          Target{"caret on last line", 10, 10}};
    // Tag names come from the command's value. "1.5" becomes line_spacing_1_5, and " DejaVu Serif
    // " is trimmed with its inner space turned into an underscore. Space after gives
    // paragraph_after_10, and one indent step gives indent_40.
    const std::vector<CommandRow> rows = {
        {"bold", [](WriterFrame& v) { v.toggle_tag("fmt_bold"); },
         {R({{"fmt_bold", "1.0", "2.0"}}), R({{"fmt_bold", "1.4", "1.6"}}), R({{"fmt_bold", "2.0", "2.5"}})}},
        {"strike", [](WriterFrame& v) { v.toggle_tag("fmt_strike"); },
         {R({{"fmt_strike", "1.0", "2.0"}}), R({{"fmt_strike", "1.4", "1.6"}}), R({{"fmt_strike", "2.0", "2.5"}})}},
        {"center", [](WriterFrame& v) { v.apply_alignment("align_center"); },
         {R({{"align_center", "1.0", "2.0"}}), R({{"align_center", "1.4", "1.6"}}),
          R({{"align_center", "2.0", "2.5"}})}},
        // Paragraph styles take whole lines, even from a selection.
        {"heading 2", [](WriterFrame& v) { v.apply_paragraph_style("heading_2"); },
         {R({{"heading_2", "1.0", "2.0"}}), R({{"heading_2", "1.0", "2.0"}}), R({{"heading_2", "2.0", "2.5"}})}},
        {"indent", [](WriterFrame& v) { v.increase_indent(); },
         {R({{"indent_40", "1.0", "2.0"}}), R({{"indent_40", "1.4", "1.6"}}), R({{"indent_40", "2.0", "2.5"}})}},
        {"line spacing", [](WriterFrame& v) { v.apply_line_spacing("1.5"); },
         {R({{"line_spacing_1_5", "1.0", "2.0"}}), R({{"line_spacing_1_5", "1.4", "1.6"}}),
          R({{"line_spacing_1_5", "2.0", "2.5"}})}},
        {"space after", [](WriterFrame& v) { v.apply_paragraph_spacing(false); },
         {R({{"paragraph_after_10", "1.0", "2.0"}}), R({{"paragraph_after_10", "1.4", "1.6"}}),
          R({{"paragraph_after_10", "2.0", "2.5"}})}},
        {"size", [](WriterFrame& v) { v.set_font_size_choice("20"); v.apply_font_size(); },
         {R({{"size_20", "1.0", "2.0"}}), R({{"size_20", "1.4", "1.6"}}), R({{"size_20", "2.0", "2.5"}})}},
        {"family", [](WriterFrame& v) { v.set_font_family_choice(" DejaVu Serif "); v.apply_font_family(); },
         {R({{"font_DejaVu_Serif", "1.0", "2.0"}}), R({{"font_DejaVu_Serif", "1.4", "1.6"}}),
          R({{"font_DejaVu_Serif", "2.0", "2.5"}})}},
        {"colour", [](WriterFrame& v) { v.choose_color(); },
         {R({{"color_ff0000", "1.0", "2.0"}}), R({{"color_ff0000", "1.4", "1.6"}}),
          R({{"color_ff0000", "2.0", "2.5"}})}},
    };
    // The colour chooser answers red for the whole table, which gives color_ff0000 in the colour
    // row.
    color = QColor(0xff, 0, 0);
    for (const CommandRow& row : rows) {
        for (std::size_t t = 0; t < targets.size(); ++t) {
            SCOPED_TRACE(std::string(row.name) + ", " + targets[t].name);
            // Reloading for every command and target leaves no tag from the previous run behind.
            load(TEXT);
            select(targets[t].anchor, targets[t].position);
            row.run(*view);
            // Each command marks the session dirty, yet it changes tags only and never the text.
            EXPECT_EQ(ranges(), row.expected[t]);
            EXPECT_TRUE(view->session().dirty());
            EXPECT_EQ(text(), TEXT);
        }
    }
}

TEST_F(WriterTest, ToggleRemovesWhenTheFirstCharacterHasTheTag) {
    // At a caret, the second toggle finds the line already bold and takes the tag off again.
    load(TEXT);
    caret(2);
    view->toggle_tag("fmt_bold");
    view->toggle_tag("fmt_bold");
    EXPECT_TRUE(ranges().empty());

    load(TEXT, R({{"fmt_bold", "1.0", "1.2"}}));
    // The first selected character, at offset 1, is bold, so the toggle removes bold from 1..6 and
    // keeps only 1.0..1.1 of the old stretch.
    select(1, 6);
    view->toggle_tag("fmt_bold");
    EXPECT_EQ(ranges(), R({{"fmt_bold", "1.0", "1.1"}}));
    // Clear formatting removes the saved families only.
    load(TEXT, R({{"fmt_bold", "1.0", "1.3"}, {"spell_error", "1.0", "1.3"}, {"size_14", "1.0", "1.2"}}));
    caret(1);
    // Bold and size are cleared while spell_error is still found at offset 0, even though ranges()
    // now lists nothing, so clearing spares that tag.
    view->clear_formatting();
    EXPECT_TRUE(ranges().empty());
    EXPECT_TRUE(tagset::contains(tags_at(*view->document(), 0), *view->tag_table().find("spell_error")));
}

TEST_F(WriterTest, SizeAndFamilyChoices) {
    load(TEXT);
    caret(0);
    // "200" is above the largest size and is clamped to size_144.
    view->set_font_size_choice("200");
    view->apply_font_size();
    EXPECT_EQ(ranges(), R({{"size_144", "1.0", "2.0"}}));
    // Text that is not a number resets the choice to 11 and applies size_11 next to the earlier
    // size_144, which stays in place.
    view->set_font_size_choice("abc");
    view->apply_font_size();
    EXPECT_EQ(view->font_size_choice(), "11");
    EXPECT_EQ(ranges(), R({{"size_144", "1.0", "2.0"}, {"size_11", "1.0", "2.0"}}));

    // A size defined with one family, then again with another: every stretch follows.
    load(TEXT);
    view->set_font_family_choice("DejaVu Serif");
    view->set_font_size_choice("14");
    caret(0);
    view->apply_font_size();
    view->set_font_family_choice("DejaVu Sans Mono");
    caret(10);
    view->apply_font_size();
    for (int at : {0, 9}) {
        QTextCursor cursor(view->document());
        // A cursor's charFormat is that of the character before it, hence at + 1.
        cursor.setPosition(at + 1);
        EXPECT_EQ(cursor.charFormat().fontFamilies().toStringList(), QStringList{"DejaVu Sans Mono"}) << at;
    }
}

TEST_F(WriterTest, ColourAndHighlightChoosers) {
    load(TEXT);
    caret(0);
    // No colour means the chooser was cancelled, so neither command sets a tag and the session
    // stays clean.
    color = std::nullopt;
    view->choose_color();
    view->choose_highlight();
    EXPECT_TRUE(ranges().empty());
    EXPECT_FALSE(view->session().dirty());
    // color_initial holds the colour the last chooser, the highlight one, opened with.
    EXPECT_EQ(color_initial, QColor(0xff, 0xf0, 0x8a));
    color = QColor(0x12, 0xab, 0xef);
    view->choose_highlight();
    // Highlight tags are named by the chosen colour in hex, and at a caret they cover the whole
    // first line.
    EXPECT_EQ(ranges(), R({{"highlight_12abef", "1.0", "2.0"}}));
    QTextCursor cursor(view->document());
    cursor.setPosition(1);
    // The tag's background really reaches the text format of the first character.
    EXPECT_EQ(cursor.charFormat().background().color(), QColor(0x12, 0xab, 0xef));
}

TEST_F(WriterTest, ParagraphStylesIndentsAndSpacing) {
    load("a\nb\nc");
    select(0, 3);
    view->apply_paragraph_style("heading_1");  // the ribbon's "Title"
    EXPECT_EQ(ranges(), R({{"heading_1", "1.0", "3.0"}}));
    // A new paragraph style replaces the old one over the same lines, and "normal" removes the
    // style tags altogether.
    view->apply_paragraph_style("heading_3");
    EXPECT_EQ(ranges(), R({{"heading_3", "1.0", "3.0"}}));
    view->apply_paragraph_style("normal");
    EXPECT_TRUE(ranges().empty());

    // Indents do not accumulate, and decrease removes every indent tag.
    load("a\nb", R({{"indent_99", "1.0", "1.1"}}));
    caret(0);
    // The old indent_99 is replaced, and the second increase still gives indent_40, a left margin
    // of 40 rather than 80.
    view->increase_indent();
    view->increase_indent();
    EXPECT_EQ(ranges(), R({{"indent_40", "1.0", "2.0"}}));
    EXPECT_EQ(view->document()->firstBlock().blockFormat().leftMargin(), 40);
    view->decrease_indent();
    EXPECT_TRUE(ranges().empty());
    EXPECT_EQ(view->document()->firstBlock().blockFormat().leftMargin(), 0);

    // Space before and after are independent; removing takes both.
    view->apply_paragraph_spacing(true);
    EXPECT_EQ(view->status_text(), "Paragraph spacing added");
    view->apply_paragraph_spacing(false);
    EXPECT_EQ(view->document()->firstBlock().blockFormat().topMargin(), 10);
    EXPECT_EQ(view->document()->firstBlock().blockFormat().bottomMargin(), 10);
    // One removal takes off both spacing tags.
    view->remove_paragraph_spacing();
    EXPECT_EQ(view->status_text(), "Extra paragraph spacing removed");
    EXPECT_TRUE(ranges().empty());
}

TEST_F(WriterTest, LineSpacingChoicesAndPrompt) {
    load("a\nb");
    caret(0);
    // The value "2.0" keeps its written form in the tag name, the status and the ribbon label.
    view->apply_line_spacing("2.0");
    EXPECT_EQ(ranges(), R({{"line_spacing_2_0", "1.0", "2.0"}}));
    EXPECT_EQ(view->status_text(), "Line spacing set to 2.0");
    EXPECT_EQ(view->line_spacing_label(), QStringLiteral("\u2195  2.0"));
    EXPECT_EQ(view->document()->firstBlock().blockFormat().lineHeight(), 14);
    // The prompt starts at the choice; 2.0 typed there is written shortest.
    decimal = 2.0;
    view->line_spacing_options();
    EXPECT_EQ(decimal_initial, 2.0);
    // The typed 2.0 is written as "2", and its tag replaces line_spacing_2_0.
    EXPECT_EQ(ranges(), R({{"line_spacing_2", "1.0", "2.0"}}));
    EXPECT_EQ(view->line_spacing_choice(), "2");
    decimal = std::nullopt;
    // A cancelled prompt leaves the tags and the choice as they were.
    view->line_spacing_options();
    EXPECT_EQ(ranges(), R({{"line_spacing_2", "1.0", "2.0"}}));
    // A value that is not a number falls back to 1.15.
    view->apply_line_spacing("wide");
    EXPECT_EQ(ranges(), R({{"line_spacing_1_15", "1.0", "2.0"}}));
    EXPECT_EQ(view->line_spacing_choice(), "1.15");
}

TEST_F(WriterTest, FormatPainterInTwoClicks) {
    static const QString armed = QStringLiteral("Format Painter armed \u2014 select target text and click again");
    // Bold covers "bold" at 6..10, and spell_error covers its first two letters.
    load("plain bold", R({{"fmt_bold", "1.6", "1.10"}, {"spell_error", "1.6", "1.8"}}));
    caret(1);
    // At caret 1 the text is plain: the status says armed, but no tags are picked up, so the next
    // call picks up again.
    view->format_painter();
    EXPECT_EQ(view->status_text(), armed);
    EXPECT_TRUE(view->format_painter_tags().isEmpty());  // nothing picked up: not armed
    caret(7);
    // At offset 7 only fmt_bold is picked up, and spell_error is left out.
    view->format_painter();
    EXPECT_EQ(view->format_painter_tags(), QStringList{"fmt_bold"});
    caret(2);
    // A bare caret is not a target: the status asks for a selection and the picked-up tags are
    // kept for a later try.
    view->format_painter();
    EXPECT_EQ(view->status_text(), "Select target text before applying Format Painter");
    EXPECT_EQ(view->format_painter_tags(), QStringList{"fmt_bold"});
    select(0, 3);
    // The selection gets bold and the painter is emptied, back at its first step.
    view->format_painter();
    EXPECT_EQ(view->status_text(), "Formatting applied");
    EXPECT_TRUE(view->format_painter_tags().isEmpty());
    EXPECT_EQ(ranges(), R({{"fmt_bold", "1.0", "1.3"}, {"fmt_bold", "1.6", "1.10"}}));
}

TEST_F(WriterTest, ListsNumberEveryLineVisited) {
    // "a" ends at 1, "2. b" spans 2..6 and "c" sits at 7, so 0..8 covers all three lines.
    load("a\n2. b\nc");
    select(0, 8);
    view->toggle_numbers();
    EXPECT_EQ(text(), "1. a\nb\n3. c");
    load(QStringLiteral("\u2022 x\ny").toStdString());
    // 1..4 spans both lines: the bulleted one loses its bullet and the plain one gains one.
    select(1, 4);
    view->toggle_bullets();
    EXPECT_EQ(text(), "x\n\u2022 y");
    EXPECT_TRUE(view->session().dirty());
    // Without a selection, the caret's line alone; its tags stay on its text.
    load("a\nbold", R({{"fmt_bold", "2.0", "2.4"}}));
    caret(3);
    view->toggle_bullets();
    EXPECT_EQ(text(), "a\n\u2022 bold");
    // The bold stretch grows from 2.0..2.4 to 2.0..2.6, so it also covers the two prefix
    // characters.
    EXPECT_EQ(ranges(), R({{"fmt_bold", "2.0", "2.6"}}));
}

TEST_F(WriterTest, InsertsAtTheCaret) {
    load("ab");
    select(0, 1);  // a selection is not replaced: the table goes in at the caret
    // The two prompts answer 1 and 2, the same table as text_table(1, 2). With the selection 0..1
    // the caret sits at 1.
    integers = {1, 2};
    view->insert_text_table();
    EXPECT_EQ(text(), "a+--------------+--------------+\n|              |              |\n"
                      "+--------------+--------------+\nb");
    // The first prompt allows 1..20, and the second allows at most 12 and starts at 3.
    EXPECT_EQ(integer_limits[0].minimum, 1);
    EXPECT_EQ(integer_limits[0].maximum, 20);
    EXPECT_EQ(integer_limits[1].maximum, 12);
    EXPECT_EQ(integer_limits[1].initial, 3);

    // setup primes the prompt and chooser answers. An empty inserted means nothing goes in and the
    // session stays clean.
    struct Row {
        const char* name;
        std::function<void()> setup;
        std::function<void(WriterFrame&)> run;
        QString inserted;
    };
    // An empty symbol or an empty address inserts nothing, while an empty link text falls back to
    // the address. With only one table answer queued, no table goes in. Image and file references
    // wrap the chosen path in brackets and keep its spaces.
    const std::vector<Row> rows = {
        {"page break", [] {}, [](WriterFrame& v) { v.insert_page_break(); }, QStringLiteral("\n\f\n")},
        {"rule", [] {}, [](WriterFrame& v) { v.insert_rule(); }, u'\n' + QString(62, QChar(0x2500)) + u'\n'},
        {"symbol", [this] { texts = {QStringLiteral("\u00a7")}; }, [](WriterFrame& v) { v.insert_symbol(); },
         QStringLiteral("\u00a7")},
        {"empty symbol", [this] { texts = {QString()}; }, [](WriterFrame& v) { v.insert_symbol(); }, QString()},
        {"link", [this] { texts = {"Docs", "https://x.example"}; }, [](WriterFrame& v) { v.insert_link(); },
         "Docs <https://x.example>"},
        {"link without text", [this] { texts = {"", "https://x.example"}; }, [](WriterFrame& v) { v.insert_link(); },
         "https://x.example <https://x.example>"},
        {"link without address", [this] { texts = {"Docs", ""}; }, [](WriterFrame& v) { v.insert_link(); }, ""},
        {"cancelled table", [this] { integers = {2}; }, [](WriterFrame& v) { v.insert_text_table(); }, ""},
        {"image", [this] { open_answer = "/p/a b.png"; }, [](WriterFrame& v) { v.insert_image_reference(); },
         "[Image: /p/a b.png]"},
        {"file", [this] { open_answer = "/p/x.pdf"; }, [](WriterFrame& v) { v.insert_file_reference(); },
         "[File: /p/x.pdf]"},
        {"cancelled file", [this] { open_answer = std::nullopt; }, [](WriterFrame& v) { v.insert_file_reference(); },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every case starts from "ab" with the caret between the letters, so the inserted text is
        // found between them.
        load("ab");
        caret(1);
        row.setup();
        row.run(*view);
        EXPECT_EQ(text(), u'a' + row.inserted + u'b');
        EXPECT_EQ(view->session().dirty(), !row.inserted.isEmpty());
    }
}

TEST_F(WriterTest, DateIsEnglishWhateverTheLocale) {
    const QLocale previous;
    // The default locale is switched to German only around the insert and restored before the text
    // is checked, so later tests see the old default.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    load("");
    view->insert_datetime();
    QLocale::setDefault(previous);
    // English month names and a 12-hour clock from 01 to 12 must appear whatever the locale.
    static const QRegularExpression pattern(
        "^(January|February|March|April|May|June|July|August|September|October|November|December) "
        "\\d\\d, \\d{4} (0[1-9]|1[0-2]):[0-5]\\d (AM|PM)$");
    EXPECT_TRUE(pattern.match(text()).hasMatch()) << text().toStdString();
}

TEST_F(WriterTest, ClipboardSelectionAndCaret) {
    load("ab\ncd", R({{"fmt_bold", "1.0", "1.2"}}));
    // The clipboard takes ownership of the QMimeData. Its HTML carries a 40pt green span that the
    // paste must ignore.
    auto* mime = new QMimeData;
    mime->setText("XY");
    mime->setHtml("<span style='font-size:40pt;color:#00ff00'>XY</span>");
    QGuiApplication::clipboard()->setMimeData(mime);
    caret(1);
    // Offset 1 lies inside the bold stretch 0..2.
    view->paste_text();
    // Plain text only; it takes the tags at the caret, as typing does.
    EXPECT_EQ(text(), "aXYb\ncd");
    // The pasted "XY" takes on bold, so the stretch now ends at 4.
    EXPECT_EQ(ranges(), R({{"fmt_bold", "1.0", "1.4"}}));
    QTextCursor cursor(view->document());
    cursor.setPosition(3);
    // Offset 3 is the "Y", and it does not take the HTML's green.
    EXPECT_FALSE(cursor.charFormat().foreground().color() == QColor(0, 0xff, 0));

    view->select_all();
    // All seven characters are selected, and the cursor ends at the start with the anchor at the
    // end.
    EXPECT_EQ(view->text_area()->textCursor().selectedText().size(), 7);
    EXPECT_EQ(view->text_area()->textCursor().position(), 0);
    view->cut_text();
    EXPECT_EQ(text(), "");
    // The cut text went to the clipboard, so pasting brings it back.
    view->paste_text();
    EXPECT_EQ(text(), "aXYb\ncd");
    QGuiApplication::clipboard()->clear();
    view->paste_text();  // nothing to paste: nothing happens
    EXPECT_EQ(text(), "aXYb\ncd");
    view->goto_index(5);
    EXPECT_EQ(view->text_area()->textCursor().position(), 5);
    // An index past the end is clamped to the end, 7.
    view->goto_index(999);
    EXPECT_EQ(view->text_area()->textCursor().position(), 7);
}

}  // namespace
}  // namespace kestrova::writer::view_test
