#include "ui/widgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/styles.h"

namespace kestrova {

QPushButton* ribbon_button(QWidget* parent, const QString& text, std::function<void()> command,
                           std::optional<int> width, bool accent, const std::optional<QFont>& font,
                           const QString& guard_title) {
    auto* button = new QPushButton(text, parent);
    set_role(button, accent ? "ribbon-accent" : "ribbon");
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(font ? *font : suite_font(9));
    if (width) {
        // Horizontal padding of 9 px on each side comes on top of the characters.
        const int chars = QFontMetrics(button->font()).horizontalAdvance(QLatin1Char('0')) * *width;
        button->setFixedWidth(chars + 18);
    }
    if (command) {
        QObject::connect(button, &QPushButton::clicked, button, [button, command = std::move(command), guard_title] {
            guarded(button->window(), guard_title, command);
        });
    }
    return button;
}

RibbonGroup::RibbonGroup(QWidget* parent, const QString& title) : QFrame(parent) {
    set_role(this, "panel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);
    body_ = new QFrame(this);
    set_role(body_, "panel");
    auto* body_box = new QWidget(this);
    auto* body_layout = new QVBoxLayout(body_box);
    body_layout->setContentsMargins(7, 8, 7, 1);
    body_layout->addWidget(body_);
    layout->addWidget(body_box, 1);
    title_ = new QLabel(title, this);
    set_text_color(title_, "muted");
    title_->setFont(suite_font(8));
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    layout->addWidget(title_);
}

StatusBar::StatusBar(QWidget* parent) : QFrame(parent) {
    set_role(this, "status");
    setFixedHeight(HEIGHT);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addStretch(1);
}

// Each label sits in a box that gives it 10 px on both sides (style sheets
// own the labels' own margins).
QLabel* StatusBar::make_label(const QString& text, bool muted) {
    auto* box = new QWidget(this);
    auto* box_layout = new QHBoxLayout(box);
    box_layout->setContentsMargins(10, 0, 10, 0);
    auto* label = new QLabel(text, box);
    box_layout->addWidget(label);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    set_text_color(label, muted ? "muted" : "text");
    label->setFont(suite_font(9));
    // Larger fonts are clipped rather than allowed to grow the bar.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    return label;
}

QLabel* StatusBar::add_left(const QString& text, bool muted) {
    QLabel* label = make_label(text, muted);
    layout_->insertWidget(left_count_++, label->parentWidget());
    return label;
}

QLabel* StatusBar::add_right(const QString& text, bool muted) {
    QLabel* label = make_label(text, muted);
    // Right after the stretch, so that earlier right-hand labels stay outermost.
    layout_->insertWidget(left_count_ + 1, label->parentWidget());
    return label;
}

}  // namespace kestrova
