/*
 * Builds the suite's application style sheet and installs it together with a chosen Qt style and a
 * base font. The sheet is a text template: its {key} placeholders take palette hex values and its
 * {family} placeholder takes the suite font family. Rules for each palette key are appended so
 * that set_text_color can select a colour by key. Widgets join the sheet's selectors through two
 * dynamic properties: role, set by set_role, and fg, set by set_text_color.
 */
#include "ui/styles.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>

#include "ui/palette.h"

namespace kestrova {

namespace {

// Builds the QString from the view's explicit length, so the view does not need to be
// null-terminated; all palette keys and hex values pass through here.
QString text_of(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

// {key} stands for a palette colour, {family} for the suite face.
constexpr std::string_view SHEET_TEMPLATE = R"(
QMainWindow, QDialog, QMessageBox { background-color: {bg}; color: {text}; }
QWidget { color: {text}; }
QFrame { background-color: {bg}; }
QFrame[role="panel"] { background-color: {panel}; }
QFrame[role="card"] { background-color: {panel2}; }
QFrame[role="status"] { background-color: {bg}; }
QFrame[role="ribbon-strip"] { background-color: {panel}; border: 1px solid {line}; }
QFrame[role="separator"] { background-color: {line}; border: none; min-height: 1px; max-height: 1px; }
QFrame[role="vseparator"] { background-color: {line}; border: none; min-width: 1px; max-width: 1px; }
QLabel { background: transparent; }
QLabel[role="title"] { font: 600 27pt "{family}"; }
QLabel[role="subtitle"] { color: {copper}; font: 10pt "{family}"; }
QPushButton { background-color: {panel2}; color: {text}; padding: 7px 10px; border: 1px solid {line}; }
QPushButton:hover, QPushButton:pressed { background-color: {panel3}; }
QPushButton:disabled { color: #6f7a90; }
QPushButton[role="primary"] { background-color: {cobalt}; color: #ffffff; padding: 8px 13px; border: none; font: 600 9pt "{family}"; }
QPushButton[role="primary"]:hover, QPushButton[role="primary"]:pressed { background-color: #7da3ff; }
QPushButton[role="sidebar"] { background-color: {panel}; color: {text}; text-align: left; padding: 12px 16px; border: none; }
QPushButton[role="sidebar"]:hover, QPushButton[role="sidebar"]:checked { background-color: {panel2}; }
QPushButton[role="ribbon"] { background-color: {panel2}; color: {text}; padding: 6px 9px; border: none; }
QPushButton[role="ribbon"]:hover, QPushButton[role="ribbon"]:pressed { background-color: {panel3}; color: #ffffff; }
QPushButton[role="ribbon"]:checked { background-color: {cobalt}; color: #ffffff; }
QPushButton[role="ribbon-accent"] { background-color: {cobalt}; color: #ffffff; padding: 6px 9px; border: none; }
QPushButton[role="ribbon-accent"]:hover, QPushButton[role="ribbon-accent"]:pressed { background-color: #7da3ff; color: #ffffff; }
QLineEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit, QPlainTextEdit {
  background-color: #101827; color: {text}; border: 1px solid {line}; selection-background-color: #354b82; }
QComboBox { background-color: #101827; color: {text}; border: 1px solid {line}; padding: 3px 8px; }
QComboBox::drop-down { border: none; width: 18px; }
QComboBox::down-arrow { width: 0; height: 0; border-left: 5px solid transparent; border-right: 5px solid transparent; border-top: 6px solid {cobalt}; }
QComboBox QAbstractItemView { background-color: #101827; color: {text}; selection-background-color: #354b82; }
QTreeView, QTableView, QListView { background-color: #101827; color: {text}; border: 1px solid {line}; selection-background-color: #354b82; selection-color: {text}; }
QTreeView::item { height: 29px; }
QTreeView::item:selected, QTableView::item:selected, QListView::item:selected { background-color: #354b82; color: {text}; }
QHeaderView { background-color: {panel2}; }
QHeaderView::section { background-color: {panel2}; color: {text}; font: 600 9pt "{family}"; padding: 5px 6px; border: none; border-right: 1px solid {line}; }
QTabWidget::pane { border: none; background-color: {bg}; }
QTabBar { background-color: {bg}; }
QTabBar::tab { background-color: {panel2}; color: {muted}; padding: 7px 13px; border: none; }
QTabBar::tab:selected { background-color: {cobalt}; color: #ffffff; }
QCheckBox, QRadioButton { background-color: {panel}; color: {text}; }
QSlider:horizontal { background-color: {panel}; }
QSlider::groove:horizontal { background-color: {panel3}; height: 6px; }
QSlider::handle:horizontal { background-color: {cobalt}; width: 12px; margin: -4px 0; }
QMenuBar { background-color: {panel}; color: {text}; }
QMenuBar::item:selected { background-color: {panel2}; }
QMenu { background-color: {panel}; color: {text}; border: 1px solid {line}; }
QMenu::item { padding: 5px 24px 5px 16px; }
QMenu::item:selected { background-color: {panel2}; }
QMenu::separator { height: 1px; background-color: {line}; margin: 4px 8px; }
QScrollBar { background-color: {bg}; border: none; }
QScrollBar:horizontal { height: 12px; }
QScrollBar:vertical { width: 12px; }
QScrollBar::handle { background-color: {panel3}; border-radius: 4px; margin: 2px; }
QScrollBar::handle:hover { background-color: {line}; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QProgressBar { background-color: #101827; border: 1px solid {line}; max-height: 10px; }
QProgressBar::chunk { background-color: {cobalt}; }
QToolTip { background-color: {panel2}; color: {text}; border: 1px solid {line}; }
QFrame[role="writer-ribbon"] { background-color: #121a29; }
QFrame[role="writer-tabs"] { background-color: #111827; }
QPushButton[role="writer-file"] { background-color: #111827; color: #f4f1ea; padding: 10px 18px; border: none; }
QPushButton[role="writer-file"]:hover, QPushButton[role="writer-file"]:pressed, QPushButton[role="writer-file"]:focus { background-color: #263246; color: #ffffff; }
QPushButton[role="writer-tab"] { background-color: #111827; color: #dbe3f0; padding: 10px 16px; border: none; }
QPushButton[role="writer-tab"]:checked { background-color: #1a263a; color: #ffffff; }
QPushButton[role="writer-tab"]:hover, QPushButton[role="writer-tab"]:pressed, QPushButton[role="writer-tab"]:focus { background-color: #263246; color: #ffffff; }
QFrame[role="writer-ribbon-body"] { background-color: #172033; border: 1px solid #31405a; }
QFrame[role="writer-group"] { background-color: #172033; border: none; }
QLabel[role="writer-group-title"] { color: #8f9db3; }
QFrame[role="writer-separator"] { background-color: #2b3a52; border: none; }
QPushButton[role="writer-button"], QPushButton[role="writer-menu-button"] { background-color: #202b40; color: #f4f1ea; padding: 6px 9px; border: none; }
QPushButton[role="writer-menu-button"] { padding: 6px 10px; }
QPushButton[role="writer-button"]:hover, QPushButton[role="writer-button"]:pressed, QPushButton[role="writer-button"]:focus,
QPushButton[role="writer-menu-button"]:hover, QPushButton[role="writer-menu-button"]:pressed, QPushButton[role="writer-menu-button"]:focus { background-color: #354765; color: #ffffff; }
QPushButton[role="writer-style"], QPushButton[role="writer-style-normal"] { background-color: #202b40; color: #f4f1ea; padding: 15px 6px; border: none; }
QPushButton[role="writer-style-normal"] { background-color: #294d7b; }
QPushButton[role="writer-style"]:hover, QPushButton[role="writer-style"]:pressed, QPushButton[role="writer-style"]:focus,
QPushButton[role="writer-style-normal"]:hover, QPushButton[role="writer-style-normal"]:pressed, QPushButton[role="writer-style-normal"]:focus { background-color: #3a5d87; }
QComboBox[role="writer-combo"] { background-color: #202b40; color: #f4f1ea; border: 1px solid #40506d; padding: 4px; }
QComboBox[role="writer-combo"] QLineEdit { background-color: #202b40; color: #f4f1ea; border: none; }
QComboBox[role="writer-combo"]::down-arrow { border-top: 6px solid #9bb8e8; }
QCheckBox[role="writer-check"] { background-color: #172033; color: #f4f1ea; }
QCheckBox[role="writer-check"]::indicator { background-color: #202b40; border: 1px solid #40506d; width: 12px; height: 12px; }
QCheckBox[role="writer-check"]::indicator:checked { background-color: #5f8dff; }
QLabel[role="writer-engine"] { color: #8f9db3; }
QLabel[role="writer-formats"] { color: #aeb8ca; }
QMenu[role="writer-menu"] { background-color: #172033; color: #f4f1ea; }
QMenu[role="writer-menu"]::item:selected { background-color: #314a73; color: #ffffff; }
QWidget[role="writer-dictionary"] { background-color: #172033; }
QLabel[role="writer-dictionary-heading"] { color: #f4f1ea; }
QLabel[role="writer-dictionary-note"] { color: #aeb8ca; }
QListWidget[role="writer-dictionary-list"] { background-color: #101827; color: #f4f1ea; }
QListWidget[role="writer-dictionary-list"]::item:selected { background-color: #314a73; }
QFrame[role="writer-editor"] { background-color: #0f1724; }
QFrame[role="writer-canvas"] { background-color: #263044; }
QFrame[role="writer-page"] { background-color: #fdfcf8; border: 1px solid #d9d5ca; }
QTextEdit[role="writer-text"] { background-color: #fdfcf8; color: #202124; border: none; selection-background-color: #9dc9ff; selection-color: #202124; }
QFrame[role="writer-status"] { background-color: #111827; }
QLabel[role="writer-status-text"] { color: #f4f1ea; }
QLabel[role="writer-counts"] { color: #aeb8ca; }
QLabel[role="writer-path"] { color: #7f8ca3; }
QLabel[role="writer-zoom"] { color: #dbe3f0; }
QPushButton[role="writer-zoom-button"] { background-color: #111827; color: #f4f1ea; padding: 2px; border: none; }
QPushButton[role="writer-zoom-button"]:hover, QPushButton[role="writer-zoom-button"]:pressed, QPushButton[role="writer-zoom-button"]:focus { background-color: #263246; color: #ffffff; }
)";

}  // namespace

// The value is matched by the sheet's [role="..."] selectors. For example, set_role(frame, "card")
// on a QFrame matches QFrame[role="card"], which gets the panel2 background, #202b40 after
// substitution.
void set_role(QWidget* widget, std::string_view role) { widget->setProperty("role", text_of(role)); }

void set_text_color(QWidget* widget, std::string_view palette_key) {
    (void)COLORS.at(palette_key);  // refuse unknown keys here, not as silently unstyled text
    // The property holds the key, not the colour. set_text_color(label, "muted") sets fg="muted",
    // which the appended rule QWidget[fg="muted"] { color: #aeb8ca; } picks up.
    widget->setProperty("fg", text_of(palette_key));
}

// For example, the template line QFrame[role="card"] { background-color: {panel2}; } comes out as
// QFrame[role="card"] { background-color: #202b40; }, and QLabel[role="title"] gets font: 600 27pt
// with the chosen family in quotes.
QString suite_style_sheet() {
    // Starts from a copy of the template, so the constant itself never changes.
    QString sheet = text_of(SHEET_TEMPLATE);
    // Text colours by palette key, for set_text_color.
    for (const PaletteColor& c : COLORS) {
        // Appends one rule per palette entry, 16 in all, such as QWidget[fg="jade"] { color:
        // #55d6b0; }. The hex value is inserted directly, so these rules contain no placeholders
        // for the loop below.
        sheet += QStringLiteral("QWidget[fg=\"%1\"] { color: %2; }\n").arg(text_of(c.key), text_of(c.hex));
    }
    for (const PaletteColor& c : COLORS) {
        // Matching the full braced token keeps keys that are prefixes or endings of other keys
        // apart: "{panel}" does not occur inside "{panel2}", and "{text}" does not occur inside
        // "{paper_text}". The braces of rule bodies are followed by a space or a newline, never by
        // a key and a closing brace, so they are left untouched.
        sheet.replace(QLatin1Char('{') + text_of(c.key) + QLatin1Char('}'), text_of(c.hex));
    }
    // {family} is not a palette key, so the loop above leaves it for this step. The template
    // quotes it, so a family name with spaces such as Segoe UI stays a single font name.
    sheet.replace(QStringLiteral("{family}"), suite_font_family());
    return sheet;
}

bool configure_suite_styles(QApplication& app, std::string_view flat_theme) {
    bool found = false;
    // QStyleFactory::create returns null for a style name it does not know; in that case the
    // current style is kept.
    if (QStyle* style = QStyleFactory::create(text_of(flat_theme))) {
        QApplication::setStyle(style);  // the application takes ownership
        found = true;
    }
    // Sets the base font for every widget, 10 points in the regular face. Sheet rules that declare
    // font, such as titles, subtitles and header sections, override it for their own selectors.
    QApplication::setFont(suite_font(10));
    // The sheet is rebuilt from the template on each call.
    app.setStyleSheet(suite_style_sheet());
    // A false result reports only that the style was not found; the font and the sheet are applied
    // either way.
    return found;
}

}  // namespace kestrova
