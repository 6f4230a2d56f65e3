#pragma once
// Small widgets the module views share: the flat ribbon button, the titled
// ribbon group, the ribbon strip, the one-line status bar and plain labels.

#include <QFrame>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>

class QFont;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace kestrova {

// A label that shows its text literally. Texts from files, paths or the
// network go through this (never an automatic rich-text label), so that a
// file named "<b>x</b>.kdoc" reads as just that. Without accessible_name the
// label is announced by its current text.
QLabel* plain_label(QWidget* parent, const QString& text, const QString& accessible_name = {});

// A flat push button in the ribbon look. command runs through the suite's
// guard, so an exception becomes a message box titled guard_title instead of
// ending the process. width is in characters, as wide as that many digits.
QPushButton* ribbon_button(QWidget* parent, const QString& text, std::function<void()> command,
                           std::optional<int> width = std::nullopt, bool accent = false,
                           const std::optional<QFont>& font = std::nullopt,
                           const QString& guard_title = QStringLiteral("Kestrova Suite"));

// A titled group of ribbon controls; put the controls into body().
class RibbonGroup : public QFrame {
public:
    RibbonGroup(QWidget* parent, const QString& title);
    QFrame* body() const { return body_; }
    QLabel* title_label() const { return title_; }

private:
    QFrame* body_;
    QLabel* title_;
};

// The strip across the top of a module view: a fixed height whatever it
// holds, the panel colour with a 1-px border in the line colour, controls from
// the left (add()) and the module's label at the right edge in the module's
// colour, Segoe UI Bold 14.
class RibbonStrip : public QFrame {
public:
    struct Look {
        int height = 80;
        std::string_view label_color = "cobalt";  // palette key
        int label_right_margin = 16;              // px from the right edge
        int item_horizontal_margin = 4;           // px beside each control
        int item_vertical_margin = 14;            // px above and below each control
    };
    RibbonStrip(QWidget* parent, const QString& label, const Look& look);
    // Adds a control after those added before, with the look's margins.
    void add(QWidget* control);
    QLabel* label() const { return label_; }

private:
    QHBoxLayout* items_;
    QLabel* label_;
    Look look_;
};

// A bar 30 px high whatever it holds. Its labels show plain text (they often
// hold file names and paths). Labels added later sit inward of those
// added before on the same side.
class StatusBar : public QFrame {
public:
    static constexpr int HEIGHT = 30;
    explicit StatusBar(QWidget* parent);
    QLabel* add_left(const QString& text, bool muted = false);
    QLabel* add_right(const QString& text, bool muted = false);

private:
    QLabel* make_label(const QString& text, bool muted);
    QHBoxLayout* layout_;
    int left_count_ = 0;
};

}  // namespace kestrova
