#pragma once
// The suite styles: one application-wide style sheet; widgets pick their look
// through the "role" and "fg" properties instead of carrying their own sheets.

#include <QString>

#include <string_view>

class QApplication;
class QWidget;

namespace kestrova {

// Roles the style sheet knows: "panel", "card", "status", "ribbon-strip" (frames); "title",
// "subtitle" (labels); "sidebar", "primary", "ribbon", "ribbon-accent"
// (buttons); "separator" and "vseparator" (one-pixel lines across and down);
// and the Writer's own fixed look, the roles beginning "writer-" (its ribbon,
// ruler, canvas, page, text and status bar).
// Set before the widget is shown.
void set_role(QWidget* widget, std::string_view role);
// Text colour by palette key, e.g. "muted" or "copper", for labels.
void set_text_color(QWidget* widget, std::string_view palette_key);

// The complete style sheet for the current font family.
QString suite_style_sheet();

// Switches to the flat built-in theme when it exists (going on with the
// current one otherwise), sets the suite font and applies the style sheet.
// Returns whether the flat theme was found.
bool configure_suite_styles(QApplication& app, std::string_view flat_theme = "Fusion");

}  // namespace kestrova
