#pragma once
// Small widgets the module views share: the flat ribbon button, the titled
// ribbon group and the one-line status bar.

#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

class QFont;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace kestrova {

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

// A bar 30 px high whatever it holds. Labels added later sit inward of those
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
