// The tag layer on its own: priorities, fonts taken whole, redefinition,
// bounded looks from files, and text documents in and out with their ranges.

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gui_environment.h"
#include "writer/model/tag_document.h"
#include "writer/model/tag_names.h"
#include "writer/model/tag_table.h"

namespace kestrova::writer {
namespace {

// Turns each name into an id through table.ensure and builds a set from them, so the ids match the
// table that later formats the set.
TagSet set_of(TagTable& table, std::initializer_list<const char*> names) {
    std::vector<TagId> ids;
    for (const char* name : names) ids.push_back(table.ensure(QString::fromLatin1(name)));
    return tagset::from_ids(ids);
}

KestrovaDocument doc(std::string text, std::vector<TagRange> tags) {
    KestrovaDocument d;
    d.text = std::move(text);
    d.tags = std::move(tags);
    return d;
}

TEST(TagSet, KeepsIdsSortedAndUnique) {
    // Duplicates and order in the input go away: {70000, 3, 3, 12} becomes {3, 12, 70000}, and ids
    // above the 16-bit range are kept.
    TagSet set = tagset::from_ids({70000, 3, 3, 12});
    EXPECT_EQ(tagset::ids(set), (std::vector<TagId>{3, 12, 70000}));
    set = tagset::with(set, 5);
    set = tagset::without(set, 12);
    EXPECT_EQ(tagset::ids(set), (std::vector<TagId>{3, 5, 70000}));
    EXPECT_TRUE(tagset::contains(set, 70000));
    EXPECT_FALSE(tagset::contains(set, 12));
}

TEST(TagTable, PriorityFollowsFirstDefinitionAndFontsAreWhole) {
    TagTable table;
    // Start tags come in the table's order, before anything used later.
    EXPECT_LT(*table.find("fmt_bold"), *table.find("fmt_italic"));
    EXPECT_LT(*table.find("heading_3"), *table.find("spell_error"));
    // size_14 is not among the start tags, so configuring it here gives it a priority above
    // spell_error.
    table.configure("size_14", *look_from_name("size_14"));
    EXPECT_GT(*table.find("size_14"), *table.find("spell_error"));

    // Bold and a size tag: the size tag is higher and its font is used whole.
    const QTextCharFormat bold_sized = table.char_format(set_of(table, {"fmt_bold", "size_14"}));
    EXPECT_EQ(bold_sized.fontPointSize(), 14);
    // Normal weight shows that bold's font setting was replaced entirely, not merged with the
    // size.
    EXPECT_EQ(bold_sized.fontWeight(), QFont::Normal);
    // Bold and italic are both fonts: italic (defined later) wins, not bold.
    const QTextCharFormat bold_italic = table.char_format(set_of(table, {"fmt_bold", "fmt_italic"}));
    EXPECT_TRUE(bold_italic.fontItalic());
    EXPECT_EQ(bold_italic.fontWeight(), QFont::Normal);
    // Options other than the font merge: underline and colour both show.
    table.configure("color_ff0000", *look_from_name("color_ff0000"));
    const QTextCharFormat mixed = table.char_format(set_of(table, {"fmt_underline", "color_ff0000", "fmt_bold"}));
    EXPECT_TRUE(mixed.fontUnderline());
    EXPECT_EQ(mixed.foreground().color(), QColor(0xff, 0, 0));
    // Bold is still applied because neither colour nor underline carries a font of its own.
    EXPECT_EQ(mixed.fontWeight(), QFont::Bold);
    // A redefinition keeps the priority.
    const TagId size_id = *table.find("size_14");
    // Redefining with a different size must reuse the same id; the check at the end shows the new
    // 20 pt size is what gets drawn.
    table.configure("size_14", TagLook{.font = TagFont{"Segoe UI", 20}});
    EXPECT_EQ(*table.find("size_14"), size_id);
    EXPECT_EQ(table.char_format(set_of(table, {"size_14"})).fontPointSize(), 20);
}

TEST(TagTable, OverlayKeepsPrioritiesAgainstTagsUnderIt) {
    TagTable table;
    const TagId spell = *table.find("spell_error");
    // Under plain or bold text the spelling look shows whole.
    const QTextCharFormat plain = table.overlay_format(spell, set_of(table, {"fmt_bold"}));
    EXPECT_TRUE(plain.fontUnderline());
    // spell_error outranks fmt_bold, so both its underline and its colour appear over bold text.
    EXPECT_EQ(plain.foreground().color(), QColor(0xc9, 0x23, 0x3f));
    // A colour tag defined later outranks it: its colour stays.
    table.configure("color_00ff00", *look_from_name("color_00ff00"));
    const QTextCharFormat coloured = table.overlay_format(spell, set_of(table, {"color_00ff00"}));
    EXPECT_TRUE(coloured.fontUnderline());
    // The overlay leaves the foreground unset rather than painting spell_error's colour, since the
    // later colour tag ranks higher; its underline still shows.
    EXPECT_FALSE(coloured.hasProperty(QTextFormat::ForegroundBrush));
}

TEST(TagTable, ParagraphLooksComeFromTags) {
    TagTable table;
    const QTextBlockFormat base = table.block_format({});
    // An empty set still yields the base paragraph margins and line height.
    EXPECT_EQ(base.topMargin(), 2);
    EXPECT_EQ(base.bottomMargin(), 4);
    EXPECT_EQ(base.lineHeight(), 2);
    EXPECT_EQ(table.block_format(set_of(table, {"align_center"})).alignment(), Qt::AlignHCenter);
    // align_justify is expected to come out as left alignment.
    EXPECT_EQ(table.block_format(set_of(table, {"align_justify"})).alignment(), Qt::AlignLeft);
    const QTextBlockFormat heading = table.block_format(set_of(table, {"heading_1"}));
    EXPECT_EQ(heading.topMargin(), 10);
    EXPECT_EQ(heading.bottomMargin(), 8);
    table.configure("indent_40", indent_look());
    const QTextBlockFormat indent = table.block_format(set_of(table, {"indent_40"}));
    EXPECT_EQ(indent.leftMargin(), 40);
    // indent_40 moves the whole paragraph: left margin 40 with no first-line indent, plus a right
    // margin of 10.
    EXPECT_EQ(indent.textIndent(), 0);
    EXPECT_EQ(indent.rightMargin(), 10);
}

TEST(TagNames, LookupsAndNames) {
    EXPECT_EQ(font_tag_name("Times New Roman"), "font_Times_New_Roman");
    // Spaces and '-' become '_' and the non-ASCII letter is dropped, which is why the name ends in
    // "_".
    EXPECT_EQ(font_tag_name("Noto  Sans-CJK é"), "font_Noto_Sans_CJK_");
    EXPECT_EQ(color_tag_name(QColor(0xff, 0, 0)), "color_ff0000");
    EXPECT_EQ(highlight_tag_name(QColor(0xff, 0xf0, 0x8a)), "highlight_fff08a");
    EXPECT_EQ(line_spacing_tag_name("2.0"), "line_spacing_2_0");
    EXPECT_EQ(shortest_number(2.0), "2");
    EXPECT_EQ(shortest_number(1.25), "1.25");
    for (const char* name : {"fmt_bold", "align_left", "heading_2", "font_Arial", "size_9", "color_000000",
                             "highlight_ffffff", "line_spacing_1_0", "paragraph_after_10", "indent_40"})
        EXPECT_TRUE(is_saved_tag(QString::fromLatin1(name))) << name;
    // Names outside the saved families, including near misses like "bold" and "Font_x" that differ
    // only in case or prefix, are not saved.
    for (const char* name : {"spell_error", "search_hit", "sel", "bold", "Font_x"})
        EXPECT_FALSE(is_saved_tag(QString::fromLatin1(name))) << name;
}

TEST(TagNames, LineSpacingTable) {
    struct Row {
        double multiplier;
        int between;
        int below;
    };
    // Each row pairs a multiplier with its expected space between lines and below the paragraph;
    // 0.8 yields the same numbers as 1.0 here, and the unusual 1.25 and 4.0 are included alongside
    // the common steps.
    for (const Row& row : {Row{1.0, 0, 2}, Row{1.15, 2, 2}, Row{1.5, 7, 3}, Row{2.0, 14, 7}, Row{2.5, 21, 10},
                           Row{3.0, 28, 14}, Row{0.8, 0, 2}, Row{1.25, 4, 2}, Row{4.0, 42, 21}}) {
        const LineSpacing spacing = line_spacing_for(row.multiplier);
        EXPECT_EQ(spacing.between, row.between) << row.multiplier;
        EXPECT_EQ(spacing.below, row.below) << row.multiplier;
    }
}

TEST(TagNames, BoundedLooksFromFiles) {
    // Out of bounds or unreadable: the name gives no look of its own.
    for (const char* name : {"size_0", "size_145", "size_2000000000", "size_99999999999999999999", "size_abc",
                             "size_", "size_-3", "line_spacing_nan", "line_spacing_inf", "line_spacing_5_0",
                             "line_spacing_0_1", "line_spacing_1e308", "line_spacing_", "color_zz", "color_",
                             "highlight_red", "fmt_bold", "heading_1", "unknown"})
        EXPECT_FALSE(look_from_name(QString::fromLatin1(name))) << name;
    // Together with size_0 and size_145 above, this puts the accepted sizes at 1 through 144.
    EXPECT_EQ(look_from_name("size_144")->font->size, 144);
    EXPECT_EQ(look_from_name("size_1")->font->size, 1);
    EXPECT_EQ(look_from_name("line_spacing_2")->spacing2, 14);
    EXPECT_EQ(look_from_name("line_spacing_0_8")->spacing3, 2);
    EXPECT_EQ(look_from_name("color_ff0000")->foreground, QColor(0xff, 0, 0));
    EXPECT_EQ(look_from_name("highlight_fff08a")->background, QColor(0xff, 0xf0, 0x8a));
    EXPECT_EQ(look_from_name("font_Times_New_Roman")->font->family, "Times New Roman");
    // Any indent_ number gives the fixed 40 left margin; 99 is not used as a width.
    EXPECT_EQ(look_from_name("indent_99")->lmargin1, 40);
    EXPECT_EQ(look_from_name("paragraph_before_10")->spacing1, 10);
    // paragraph_before accepts 10 but not 20, so only certain values carry a look.
    EXPECT_FALSE(look_from_name("paragraph_before_20"));

    // A family the system lacks is drawn in the base family, its name kept.
    TagTable table;
    table.configure("font_No_Such_Family_xyz", *look_from_name("font_No_Such_Family_xyz"));
    const QTextCharFormat format = table.char_format(set_of(table, {"font_No_Such_Family_xyz"}));
    // Drawn in "Segoe UI", while the look still keeps the family with underscores turned back into
    // spaces.
    EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{"Segoe UI"});
    EXPECT_EQ(table.look(*table.find("font_No_Such_Family_xyz")).font->family, "No Such Family xyz");
}

// One load-and-collect case; name labels failures through SCOPED_TRACE.
struct RoundTrip {
    const char* name;
    KestrovaDocument input;
    std::string text;                 // after loading
    std::vector<TagRange> expected;   // serialized back
};

TEST(TagDocument, LoadAndCollectRoundTrips) {
    const std::vector<RoundTrip> cases = {
        {"bold on b", doc("ab", {{"fmt_bold", "1.1", "1.2", {}}}), "ab", {{"fmt_bold", "1.1", "1.2", {}}}},
        {"touching stretches are one", doc("abc", {{"fmt_bold", "1.0", "1.1", {}}, {"fmt_bold", "1.1", "1.3", {}}}),
         "abc", {{"fmt_bold", "1.0", "1.3", {}}}},
        {"overlapping stretches are one",
         doc("abcdef", {{"fmt_italic", "1.0", "1.4", {}}, {"fmt_italic", "1.2", "1.6", {}}}), "abcdef",
         {{"fmt_italic", "1.0", "1.6", {}}}},
        {"heading to line end", doc("Title\nbody", {{"heading_1", "1.0", "1.end", {}}}), "Title\nbody",
         {{"heading_1", "1.0", "1.5", {}}}},
        {"line and its break", doc("ab\ncd", {{"fmt_bold", "1.0", "2.0", {}}}), "ab\ncd",
         {{"fmt_bold", "1.0", "2.0", {}}}},
        {"beyond the text is its end", doc("ab\ncd", {{"fmt_bold", "2.1", "9999.0", {}}}), "ab\ncd",
         {{"fmt_bold", "2.1", "2.2", {}}}},
        {"column beyond the line is its end", doc("ab\ncd", {{"fmt_bold", "1.1", "1.99", {}}}), "ab\ncd",
         {{"fmt_bold", "1.1", "1.2", {}}}},
        {"unreadable and reversed ranges skipped",
         doc("abc", {{"fmt_bold", "x.y", "1.2", {}}, {"fmt_bold", "1.2", "1.1", {}}, {"fmt_bold", "1.0", "abc", {}},
                     {"fmt_bold", "-1.0", "1.1", {}}, {"fmt_underline", "1.0", "1.1", {}}}),
         "abc", {{"fmt_underline", "1.0", "1.1", {}}}},
        {"priority order, not stored order",
         doc("abc", {{"color_ff0000", "1.0", "1.1", {}}, {"fmt_bold", "1.1", "1.2", {}}}), "abc",
         {{"fmt_bold", "1.1", "1.2", {}}, {"color_ff0000", "1.0", "1.1", {}}}},
        {"unsaved names applied, not written",
         doc("abc", {{"spell_error", "1.0", "1.2", {}}, {"search_hit", "1.0", "1.1", {}}, {"mystery", "1.0", "1.3", {}}}),
         "abc", {}},
        {"every saved family",
         doc("0123456789abc",
             {{"fmt_italic", "1.0", "1.1", {}},          {"align_center", "1.1", "1.2", {}},
              {"heading_2", "1.2", "1.3", {}},           {"font_Georgia", "1.3", "1.4", {}},
              {"size_14", "1.4", "1.5", {}},             {"color_ff0000", "1.5", "1.6", {}},
              {"highlight_fff08a", "1.6", "1.7", {}},    {"line_spacing_1_5", "1.7", "1.8", {}},
              {"paragraph_before_10", "1.8", "1.9", {}}, {"indent_40", "1.9", "1.10", {}},
              {"size_abc", "1.10", "1.11", {}},          {"line_spacing_9", "1.11", "1.12", {}}}),
         "0123456789abc",
         {{"fmt_italic", "1.0", "1.1", {}},
          {"align_center", "1.1", "1.2", {}},
          {"heading_2", "1.2", "1.3", {}},
          {"font_Georgia", "1.3", "1.4", {}},
          {"size_14", "1.4", "1.5", {}},
          {"color_ff0000", "1.5", "1.6", {}},
          {"highlight_fff08a", "1.6", "1.7", {}},
          {"line_spacing_1_5", "1.7", "1.8", {}},
          {"paragraph_before_10", "1.8", "1.9", {}},
          {"indent_40", "1.9", "1.10", {}},
          {"size_abc", "1.10", "1.11", {}},
          {"line_spacing_9", "1.11", "1.12", {}}}},
        {"CR LF is one line end", doc("a\r\nb", {{"fmt_bold", "2.0", "2.1", {}}, {"fmt_italic", "1.0", "1.2", {}}}),
         "a\nb", {{"fmt_bold", "2.0", "2.1", {}}, {"fmt_italic", "1.0", "1.1", {}}}},
        {"lone CR and U+2029 are line ends",
         doc("a\rb\u2029c", {{"fmt_bold", "1.2", "1.3", {}}, {"fmt_underline", "1.4", "1.5", {}}}), "a\nb\nc",
         {{"fmt_bold", "2.0", "2.1", {}}, {"fmt_underline", "3.0", "3.1", {}}}},
        {"no-break space, U+2028 and form feed kept",
         doc("a\u00a0b\u2028c\n\f\nd", {{"fmt_bold", "1.4", "1.5", {}}}), "a\u00a0b\u2028c\n\f\nd",
         {{"fmt_bold", "1.4", "1.5", {}}}},
        {"columns count UTF-16 units", doc("\U0001F600b\nc", {{"fmt_bold", "1.2", "1.3", {}}}), "\U0001F600b\nc",
         {{"fmt_bold", "1.2", "1.3", {}}}},
    };
    // Each case gets a fresh table and document so tag ids and text from one case cannot leak into
    // the next.
    for (const RoundTrip& row : cases) {
        SCOPED_TRACE(row.name);
        TagTable table;
        QTextDocument document;
        load_into(document, table, row.input);
        EXPECT_EQ(document_text(document).toStdString(), row.text);
        EXPECT_EQ(collect_ranges(document, table), row.expected);
        // Loading must leave neither an undo step nor a modified flag, so a freshly opened file
        // does not look edited.
        EXPECT_FALSE(document.isUndoAvailable());
        EXPECT_FALSE(document.isModified());
    }
}

TEST(TagDocument, LoadedLooksAreDrawn) {
    TagTable table;
    QTextDocument document;
    load_into(document, table,
              doc("Head\nbody text\nsize_2000000000",
                  {{"heading_1", "1.0", "1.end", {}},
                   {"fmt_bold", "2.0", "2.4", {}},
                   {"align_right", "2.0", "2.1", {}},
                   {"size_2000000000", "3.0", "3.end", {}}}));
    const QTextBlock head = document.findBlockByNumber(0);
    // heading_1 gives 24 pt text and the 10 pt top margin also checked in
    // ParagraphLooksComeFromTags.
    EXPECT_EQ(head.begin().fragment().charFormat().fontPointSize(), 24);
    EXPECT_EQ(head.blockFormat().topMargin(), 10);
    const QTextBlock body = document.findBlockByNumber(1);
    // align_right covers only "b" (2.0 to 2.1) yet sets the whole paragraph's alignment.
    EXPECT_EQ(body.blockFormat().alignment(), Qt::AlignRight);
    EXPECT_EQ(body.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    // The crafted size is applied as a name without a look: no giant glyphs.
    const QTextBlock crafted = document.findBlockByNumber(2);
    EXPECT_FALSE(crafted.begin().fragment().charFormat().hasProperty(QTextFormat::FontPointSize));
    // The out-of-range size name is still kept and written back out, last in priority order.
    EXPECT_EQ(collect_ranges(document, table).back().tag, "size_2000000000");
}

TEST(TagDocument, ChangeAndRestyle) {
    TagTable table;
    QTextDocument document;
    load_into(document, table, doc("one\ntwo\nthree", {}));
    table.configure("size_14", TagLook{.font = TagFont{"Segoe UI", 14}});
    const TagId size = *table.find("size_14");
    // from and to are document positions. In "one\ntwo\nthree", 0 to 2 is "on", 8 to 10 is "th"
    // and 3 to 4 is the first line break.
    auto add = [&](int from, int to) {
        change_tags(document, table, from, to, [&](const TagSet& tags) { return tagset::with(tags, size); });
    };
    add(0, 2);
    add(8, 10);
    // The line break is a character with its own tags.
    EXPECT_TRUE(tagset::contains(tags_at(document, 1), size));
    EXPECT_FALSE(tagset::contains(tags_at(document, 3), size));
    change_tags(document, table, 3, 4, [&](const TagSet& tags) { return tagset::with(tags, size); });
    EXPECT_TRUE(tagset::contains(tags_at(document, 3), size));
    // Redefining the name changes every stretch at once.
    table.configure("size_14", TagLook{.font = TagFont{"Segoe UI", 30}});
    // restyle is called after configure; the test expects every stretch carrying size to show the
    // new 30 pt.
    restyle(document, table, size);
    for (int at : {0, 1, 8, 9}) {
        QTextCursor cursor(&document);
        // The cursor reports the format of the character before its position, so at + 1 reads the
        // character at "at".
        cursor.setPosition(at + 1);
        EXPECT_EQ(cursor.charFormat().fontPointSize(), 30) << at;
    }
    // The untagged "e" at 1.2 keeps 1.0 to 1.2 apart from 1.3 to 2.0, which is the first line
    // break; "th" is 3.0 to 3.2.
    EXPECT_EQ(collect_ranges(document, table),
              (std::vector<TagRange>{{"size_14", "1.0", "1.2", {}}, {"size_14", "1.3", "2.0", {}},
                                     {"size_14", "3.0", "3.2", {}}}));
}

TEST(TagDocument, ManyRangesAndNamesLoadInOneStep) {
    // 250,000 ranges over distinct names, most families unknown to the system.
    std::string text(5000, 'x');
    KestrovaDocument input;
    input.text = text;
    for (int i = 0; i < 250000; ++i) {
        // at runs from 0 to 4998, so every range ends at 4999 at most and stays inside the
        // 5000-character line.
        const int at = i % 4999;
        input.tags.push_back({"font_Family_" + std::to_string(i), "1." + std::to_string(at),
                              "1." + std::to_string(at + 1), {}});
    }
    TagTable table;
    QTextDocument document;
    const auto applied = load_into(document, table, input);
    EXPECT_EQ(applied.size(), 250000u);
    // The table is expected to hold one entry per distinct name on top of 14 more, and every range
    // comes back out.
    EXPECT_EQ(table.size(), 14u + 250000u);
    EXPECT_EQ(collect_ranges(document, table).size(), 250000u);
}

}  // namespace
}  // namespace kestrova::writer
