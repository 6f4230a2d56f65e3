/*
 * Builds the modal "Update Available" dialog from an update result and returns the user's choice.
 * update_offer_from turns the result's optional version, message and digest into strings, empty
 * where absent, and update_address picks the address the shell opens. ask_update_available runs
 * the dialog with exec and reads choice() once it closes, unless set_update_dialog_handler has
 * installed a handler, which then answers in its place. Both functions share that handler through
 * one function-local static.
 */
#include "app/update_dialog.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/palette.h"
#include "ui/styles.h"
#include "ui/widgets.h"
#include "updates/update_checker.h"

namespace kestrova {

namespace {

constexpr int WRAP_WIDTH = 500;

// The handler is a function-local static, so it exists on first use and stays empty until
// set_update_dialog_handler stores one.
UpdateDialogHandler& handler_slot() {
    static UpdateDialogHandler handler;
    return handler;
}

QString text_of(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

// A muted, wrapped network text: as wide as it needs, at most 500 px, unless
// one word (a digest) is wider and cannot be broken.
QLabel* wrapped_label(QWidget* parent, const QString& text) {
    QLabel* label = plain_label(parent, text);
    set_text_color(label, "muted");
    label->setWordWrap(true);
    const QFontMetrics metrics(label->font());
    int widest_word = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        widest_word = std::max(widest_word, metrics.horizontalAdvance(word));
    }
    const int natural = metrics.horizontalAdvance(text);
    // Worked example: natural 800 px with widest word 120 gives max(min(500, 800), 120) + 4 = 504;
    // a lone 640 px digest whose natural width is 760 gives max(500, 640) + 4 = 644, wider than
    // WRAP_WIDTH.
    label->setFixedWidth(std::max(std::min(WRAP_WIDTH, natural), widest_word) + 4);
    return label;
}

}  // namespace

UpdateOffer update_offer_from(const UpdateResult& result) {
    return UpdateOffer{text_of(result.latest_version), text_of(result.message), text_of(result.sha256)};
}

std::string update_address(const UpdateResult& result) {
    // An empty string counts as absent, so a blank release URL falls through to the download URL;
    // when both are blank the empty result makes handle_update_result open nothing.
    if (result.release_url && !result.release_url->empty()) return *result.release_url;
    if (result.download_url && !result.download_url->empty()) return *result.download_url;
    return {};
}

UpdateAvailableDialog::UpdateAvailableDialog(QWidget* parent, const UpdateOffer& offer) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Update Available"));
    setAccessibleName(QStringLiteral("Update Available"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Not resizable: the window keeps the size of what it holds.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* panel = new QFrame(this);
    set_role(panel, "panel");
    outer->addWidget(panel);
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(22, 22, 22, 22);
    box->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("Update Available"), panel);
    set_role(title, "title");
    box->addWidget(title, 0, Qt::AlignLeft);
    box->addSpacing(8);
    QLabel* headline = plain_label(panel, QStringLiteral("Kestrova Suite %1 is now available.").arg(offer.latest_version));
    headline->setFont(suite_font(11, FontFace::Semibold));
    box->addWidget(headline, 0, Qt::AlignLeft);
    box->addSpacing(5);
    if (!offer.message.isEmpty()) {
        box->addWidget(wrapped_label(panel, offer.message), 0, Qt::AlignLeft);
        box->addSpacing(5);
    }
    if (!offer.sha256.isEmpty()) {
        box->addSpacing(4);
        box->addWidget(wrapped_label(panel, QStringLiteral("Published SHA-256: ") + offer.sha256), 0, Qt::AlignLeft);
        box->addSpacing(8);
    }
    box->addSpacing(14);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    view_ = new QPushButton(QStringLiteral("View Update"), panel);
    view_->setAccessibleName(QStringLiteral("View Update"));
    set_role(view_, "primary");
    // As the default button, View Update is what Enter presses.
    view_->setDefault(true);
    later_ = new QPushButton(QStringLiteral("Remind Me Later"), panel);
    later_->setAccessibleName(QStringLiteral("Remind Me Later"));
    row->addWidget(view_);
    row->addWidget(later_);
    row->addStretch(1);
    box->addLayout(row);
    // choice_ is set before accept(), so exec() has already returned with it recorded when
    // ask_update_available reads choice().
    connect(view_, &QPushButton::clicked, this, [this] {
        choice_ = UpdateChoice::ViewUpdate;
        accept();
    });
    connect(later_, &QPushButton::clicked, this, [this] { reject(); });
}

UpdateChoice ask_update_available(QWidget* parent, const UpdateOffer& offer) {
    // A non-empty handler answers alone: no dialog widget is built at all.
    if (const UpdateDialogHandler& handler = handler_slot()) return handler(parent, offer);
    UpdateAvailableDialog dialog(parent, offer);
    dialog.exec();
    return dialog.choice();
}

UpdateDialogHandler set_update_dialog_handler(UpdateDialogHandler handler) {
    // The old handler is moved out before the new one is stored, so handing the returned value
    // back later restores the earlier state.
    UpdateDialogHandler previous = std::move(handler_slot());
    handler_slot() = std::move(handler);
    return previous;
}

}  // namespace kestrova
