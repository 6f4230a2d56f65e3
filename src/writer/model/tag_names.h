#pragma once
// The tag vocabulary: which names are saved, the names the commands build,
// and the look a name gives when a document is loaded.

#include <QColor>
#include <QString>
#include <QStringView>

#include <optional>

#include "writer/model/tag_table.h"

namespace kestrova::writer {

// Names of the ten families written to documents.
bool is_saved_tag(QStringView name);

// "font_" and the family with each run of characters other than ASCII
// letters and digits made one "_".
QString font_tag_name(const QString& family);
// "color_ff0000" / "highlight_fff08a" from a colour.
QString color_tag_name(const QColor& color);
QString highlight_tag_name(const QColor& color);
// "line_spacing_" and the value text with "." made "_".
QString line_spacing_tag_name(const QString& value);

// Space between wrapped lines and below for a line-spacing multiplier:
// between = max(0, (m - 1) × 14 rounded half to even), below = max(2, between / 2).
struct LineSpacing {
    int between = 0;
    int below = 2;
};
LineSpacing line_spacing_for(double multiplier);
TagLook line_spacing_look(double multiplier);
// A multiplier the look accepts from a file: finite, 0.8 to 4.0.
inline constexpr double MIN_LINE_SPACING = 0.8;
inline constexpr double MAX_LINE_SPACING = 4.0;
// Font sizes a size tag from a file may ask for.
inline constexpr int MIN_FILE_FONT_SIZE = 1;
inline constexpr int MAX_FILE_FONT_SIZE = 144;

TagLook paragraph_before_look();
TagLook paragraph_after_look();
TagLook indent_look();

// The look a loaded name gives its tag, or nothing when the name has no
// look of its own to give (predefined and unknown names, and sizes,
// colours and spacings that cannot be read or are out of bounds).
std::optional<TagLook> look_from_name(const QString& name);

// A number in its shortest general form: 2.0 as "2", 1.25 as "1.25".
QString shortest_number(double value);
// A decimal number written with "." (locale-independent); nothing when the
// whole text is not one.
std::optional<double> parse_number(QStringView text);
// A whole number (optional sign, ASCII digits only) that fits in an int.
std::optional<int> parse_whole(QStringView text);

}  // namespace kestrova::writer
