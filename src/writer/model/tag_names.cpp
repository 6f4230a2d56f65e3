/*
 * Builds and reads the tag names that carry formatting in and out of saved documents. The
 * *_tag_name helpers turn a family, colour or spacing value into a name. On load, look_from_name
 * parses such names back into a TagLook, bounding sizes and spacings and refusing unreadable
 * colours. parse_number and parse_whole accept a string only when all of it is one number, and
 * line_spacing_for gives the spacing that a multiplier stands for.
 */
#include "writer/model/tag_names.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace kestrova::writer {

namespace {

QString base_family() {
    return QString::fromUtf8(BASE_FAMILY.data(), qsizetype(BASE_FAMILY.size()));
}

bool is_ascii_alnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

std::optional<QColor> color_from_rest(QStringView rest) {
    // QColor reads the hex forms it accepts after "#", such as "ff0000" or "f00"; anything else is
    // invalid and gives nothing.
    const QColor color(QStringLiteral("#") + rest.toString());
    if (!color.isValid()) return std::nullopt;
    return color;
}

}  // namespace

bool is_saved_tag(QStringView name) {
    // Only names with one of these prefixes are saved; others, such as spell_error, stay in the
    // editor.
    static constexpr std::array<std::u16string_view, 10> families = {
        u"fmt_", u"align_", u"heading_", u"font_", u"size_", u"color_", u"highlight_", u"line_spacing_",
        u"paragraph_", u"indent_"};
    for (auto prefix : families) {
        if (name.startsWith(QStringView(prefix.data(), qsizetype(prefix.size())))) return true;
    }
    return false;
}

QString font_tag_name(const QString& family) {
    QString name = QStringLiteral("font_");
    bool in_run = false;
    // "DejaVu Sans-Mono" gives "font_DejaVu_Sans_Mono". look_from_name only turns "_" back into
    // spaces, so the hyphen returns as a space, and non-ASCII letters are lost the same way.
    for (QChar c : family) {
        if (is_ascii_alnum(c)) {
            name.append(c);
            in_run = false;
        } else if (!in_run) {
            name.append(u'_');
            in_run = true;
        }
    }
    return name;
}

QString color_tag_name(const QColor& color) {
    // HexRgb drops alpha and gives "#rrggbb"; with the "#" cut, red becomes "color_ff0000".
    return QStringLiteral("color_") + color.name(QColor::HexRgb).mid(1).toLower();
}

QString highlight_tag_name(const QColor& color) {
    return QStringLiteral("highlight_") + color.name(QColor::HexRgb).mid(1).toLower();
}

QString line_spacing_tag_name(const QString& value) {
    QString rest = value;
    // "1.5" gives "line_spacing_1_5", which look_from_name reads back by turning "_" into ".".
    rest.replace(u'.', u'_');
    return QStringLiteral("line_spacing_") + rest;
}

LineSpacing line_spacing_for(double multiplier) {
    // nearbyint rounds halves to the even neighbour in the default mode.
    const double between = std::nearbyint((multiplier - 1.0) * 14.0);
    LineSpacing spacing;
    spacing.between = between > 0 ? int(between) : 0;
    spacing.below = std::max(2, spacing.between / 2);
    return spacing;
}

TagLook line_spacing_look(double multiplier) {
    const LineSpacing spacing = line_spacing_for(multiplier);
    TagLook look;
    // block_format reads spacing2 as line distance and spacing3 as the bottom margin.
    look.spacing2 = spacing.between;
    look.spacing3 = spacing.below;
    return look;
}

TagLook paragraph_before_look() {
    TagLook look;
    look.spacing1 = 10;
    return look;
}

TagLook paragraph_after_look() {
    TagLook look;
    look.spacing3 = 10;
    return look;
}

TagLook indent_look() {
    TagLook look;
    // With equal first-line and other-line margins, block_format gives a left margin of 40 and no
    // first-line indent.
    look.lmargin1 = 40;
    look.lmargin2 = 40;
    look.rmargin = 10;
    return look;
}

std::optional<double> parse_number(QStringView text) {
    // The emptiness check also keeps the *begin read below in bounds.
    if (text.isEmpty() || text.size() > 64) return std::nullopt;
    std::string ascii;
    for (QChar c : text) {
        if (c.unicode() > 0x7f) return std::nullopt;
        ascii.push_back(char(c.unicode()));
    }
    const char* begin = ascii.data();
    // from_chars takes no "+", so one leading "+" is skipped by hand; "+" alone then leaves
    // nothing to parse and fails.
    if (*begin == '+') ++begin;
    double value = 0;
    const auto [end, error] = std::from_chars(begin, ascii.data() + ascii.size(), value);
    // The whole text must be consumed, so "1.5x" fails; from_chars also accepts "inf" and "nan",
    // which callers must check for.
    if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

std::optional<int> parse_whole(QStringView text) {
    // A value outside int makes from_chars report an error, and "12.0" fails because the dot is
    // left unread.
    if (text.isEmpty() || text.size() > 16) return std::nullopt;
    std::string ascii;
    for (QChar c : text) {
        if (c.unicode() > 0x7f) return std::nullopt;
        ascii.push_back(char(c.unicode()));
    }
    const char* begin = ascii.data();
    if (*begin == '+') ++begin;
    int value = 0;
    const auto [end, error] = std::from_chars(begin, ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

QString shortest_number(double value) {
    std::array<char, 64> buffer{};
    // Without a format, to_chars writes the shortest text that reads back to the same double; on
    // failure the result is "0".
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc()) return QStringLiteral("0");
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

std::optional<TagLook> look_from_name(const QString& name) {
    if (name.startsWith(u"size_")) {
        // "size_12" gives the base family at 12 points; "size_0", "size_200" and "size_1.5" give
        // nothing.
        const auto size = parse_whole(QStringView(name).mid(5));
        // A crafted size must not ask the toolkit for giant glyphs.
        if (!size || *size < MIN_FILE_FONT_SIZE || *size > MAX_FILE_FONT_SIZE) return std::nullopt;
        TagLook look;
        // Looks take a font whole when they merge, so whichever of a size_ tag and a font_ tag
        // ranks higher sets both the family and the size.
        look.font = TagFont{base_family(), *size};
        return look;
    }
    if (name.startsWith(u"color_")) {
        const auto color = color_from_rest(QStringView(name).mid(6));
        if (!color) return std::nullopt;
        TagLook look;
        look.foreground = color;
        return look;
    }
    if (name.startsWith(u"font_")) {
        // The family is not checked here; an unknown one is replaced by the base family when the
        // format is built.
        QString family = name.mid(5);
        family.replace(u'_', u' ');
        TagLook look;
        look.font = TagFont{family, BASE_SIZE};
        return look;
    }
    if (name.startsWith(u"highlight_")) {
        const auto color = color_from_rest(QStringView(name).mid(10));
        if (!color) return std::nullopt;
        TagLook look;
        look.background = color;
        return look;
    }
    if (name.startsWith(u"line_spacing_")) {
        QString number = name.mid(13);
        number.replace(u'_', u'.');
        // "line_spacing_1_5" reads as 1.5; "line_spacing_inf" parses but fails the finiteness
        // check.
        const auto multiplier = parse_number(number);
        if (!multiplier || !std::isfinite(*multiplier) || *multiplier < MIN_LINE_SPACING ||
            *multiplier > MAX_LINE_SPACING)
            return std::nullopt;
        return line_spacing_look(*multiplier);
    }
    // Only these exact names have a paragraph look; any other paragraph_ name gets none.
    if (name == u"paragraph_before_10") return paragraph_before_look();
    if (name == u"paragraph_after_10") return paragraph_after_look();
    // Every indent_ name gets the same indent, whatever follows the prefix.
    if (name.startsWith(u"indent_")) return indent_look();
    // fmt_, align_ and heading_ names end here, so their built-in looks in the table stay as they
    // are.
    return std::nullopt;
}

}  // namespace kestrova::writer
