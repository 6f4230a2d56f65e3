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

QLabel* plain_label(QWidget* parent, const QString& text, const QString& accessible_name) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setText(text);
    // Without a name of its own a label is announced by its current text.
    if (!accessible_name.isEmpty()) label->setAccessibleName(accessible_name);
    return label;
}

QPushButton* ribbon_button(QWidget* parent, const QString& text, std::function<void()> command,
                           std::optional<int> width, bool accent, const std::optional<QFont>& font,
                           const QString& guard_title) {
    auto* button = new QPushButton(text, parent);
    set_role(button, accent ? "ribbon-accent" : "ribbon");
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(font ? *font : suite_font(9));
    // Reached with Tab, but a click leaves the keyboard where the user was
    // typing: clicking a command and typing on must not type into the ribbon.
    button->setFocusPolicy(Qt::TabFocus);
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
    title_ = plain_label(this, title);
    set_text_color(title_, "muted");
    title_->setFont(suite_font(8));
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    layout->addWidget(title_);
}

RibbonStrip::RibbonStrip(QWidget* parent, const QString& label, const Look& look) : QFrame(parent), look_(look) {
    set_role(this, "ribbon-strip");
    setFrameShape(QFrame::NoFrame);  // the style sheet draws the 1-px border
    setFixedHeight(look.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label.isEmpty() ? QStringLiteral("Ribbon") : label + QStringLiteral(" ribbon"));
    auto* layout = new QHBoxLayout(this);
    // The style sheet's 1-px border already insets the contents.
    layout->setContentsMargins(0, 0, look.label_right_margin, 0);
    layout->setSpacing(0);
    items_ = new QHBoxLayout;
    items_->setContentsMargins(0, 0, 0, 0);
    items_->setSpacing(0);
    layout->addLayout(items_);
    layout->addStretch(1);
    label_ = plain_label(this, label);
    set_text_color(label_, look.label_color);
    label_->setFont(suite_font(14, FontFace::Bold));
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(label_);
}

void RibbonStrip::add(QWidget* control) {
    // A box gives each control its margins, whatever its own style says.
    auto* box = new QWidget(this);
    auto* box_layout = new QHBoxLayout(box);
    box_layout->setContentsMargins(look_.item_horizontal_margin, look_.item_vertical_margin,
                                   look_.item_horizontal_margin, look_.item_vertical_margin);
    control->setParent(box);
    box_layout->addWidget(control);
    items_->addWidget(box);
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
    auto* label = plain_label(box, text);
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
