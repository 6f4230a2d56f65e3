// The settings page: the three settings a user can change, the update and
// backup commands, and where the profile lives. Built anew on every visit;
// nothing is applied until "SAVE SETTINGS".

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <string>

#include "app/kestrova_app.h"
#include "core/profile.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/styles.h"
#include "ui/widgets.h"
#include "updates/update_manifest.h"

namespace kestrova {

namespace {

const QString SHELL_TITLE = QStringLiteral("Kestrova Suite");
constexpr std::int64_t MIN_AUTOSAVE = 10;
constexpr std::int64_t MAX_AUTOSAVE = 3600;
constexpr std::int64_t DEFAULT_AUTOSAVE = 30;

QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    set_role(line, "separator");
    line->setFixedHeight(1);
    return line;
}

QLabel* section_heading(QWidget* parent, const QString& text, std::string_view color) {
    auto* label = new QLabel(text, parent);
    label->setFont(suite_font(10, FontFace::Semibold));
    set_text_color(label, color);
    return label;
}

QPushButton* page_button(QWidget* parent, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// Reads the autosave field as whole seconds within 10 to 3600. Text that holds anything but one
// optional sign and digits gives the default 30. Values outside the range go to the nearer end:
// "-5" and "0" give 10, a 25-digit number gives 3600, and " 45 " gives 45.
std::int64_t autosave_seconds_from_text(const QString& text) {
    const std::string digits_and_sign = text.trimmed().toStdString();
    std::string_view rest = digits_and_sign;
    bool negative = false;
    // Only one leading sign is stripped; a second sign fails the digit test below and yields the
    // default.
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return DEFAULT_AUTOSAVE;
    }
    // The value is unsigned so that any digit run up to the 64-bit limit parses. Beyond that
    // limit, from_chars reports out of range, which still counts as too large.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
    // Digits too many for any integer type still say which end they lie beyond.
    const bool huge = error == std::errc::result_out_of_range || end != rest.data() + rest.size() ||
                      magnitude > static_cast<std::uint64_t>(MAX_AUTOSAVE);
    if (negative) return MIN_AUTOSAVE;  // every negative number and zero lie below the range
    if (huge) return MAX_AUTOSAVE;
    // Only 0 to 9 are changed here, raised to 10; larger values were already caught as huge.
    return std::clamp(static_cast<std::int64_t>(magnitude), MIN_AUTOSAVE, MAX_AUTOSAVE);
}

// Rebuilds the whole page from settings_, so edits left unsaved on an earlier visit are dropped.
void KestrovaApp::show_settings() {
    set_active("Settings");
    // The old page leaves the stack and is hidden at once. It is deleted only when control returns
    // to the event loop, so a handler still running on one of its widgets keeps its object.
    if (settings_page_) {
        stack_->removeWidget(settings_page_);
        settings_page_->hide();
        settings_page_->deleteLater();
    }
    auto* page = new QWidget(content_);
    page->setObjectName(QStringLiteral("settings"));
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(45, 36, 45, 36);
    box->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("Suite Settings"), page);
    set_role(title, "title");
    auto* subtitle = new QLabel(QStringLiteral("Shared local settings for every Kestrova module."), page);
    set_role(subtitle, "subtitle");
    box->addWidget(title, 0, Qt::AlignLeft);
    box->addSpacing(2);
    box->addWidget(subtitle, 0, Qt::AlignLeft);
    box->addSpacing(18);

    auto* panel = new QFrame(page);
    panel->setObjectName(QStringLiteral("settings-panel"));
    set_role(panel, "panel");
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(18, 18, 18, 18);
    inner->setSpacing(0);

    // The three page-local values.
    auto* live_spelling = new QCheckBox(QStringLiteral("Enable live Writer spell checking"), panel);
    live_spelling->setObjectName(QStringLiteral("live-spellcheck"));
    live_spelling->setAccessibleName(live_spelling->text());
    live_spelling->setChecked(settings_.live_spellcheck);
    inner->addWidget(live_spelling, 0, Qt::AlignLeft);
    inner->addSpacing(8);
    auto* interval_label = new QLabel(QStringLiteral("Autosave recovery interval (seconds)"), panel);
    set_text_color(interval_label, "muted");
    inner->addWidget(interval_label, 0, Qt::AlignLeft);
    inner->addSpacing(3);
    // Shows the stored value; what the user types is interpreted only at save time, by
    // autosave_seconds_from_text.
    auto* interval = new QLineEdit(QString::number(settings_.autosave_seconds), panel);
    interval->setObjectName(QStringLiteral("autosave-seconds"));
    interval->setAccessibleName(interval_label->text());
    interval_label->setBuddy(interval);
    // Twelve characters, plus the frame and the text margins.
    interval->setFixedWidth(QFontMetrics(interval->font()).horizontalAdvance(QLatin1Char('0')) * 12 + 12);
    inner->addWidget(interval, 0, Qt::AlignLeft);
    inner->addSpacing(12);

    // The spacings 12 + 8 above and 8 + 4 below each separator put 20 px above the line and 12 px
    // between it and the heading.
    inner->addSpacing(8);
    inner->addWidget(separator(panel));
    inner->addSpacing(8);
    inner->addSpacing(4);
    inner->addWidget(section_heading(panel, QStringLiteral("UPDATES"), "copper"), 0, Qt::AlignLeft);
    inner->addSpacing(5);
    auto* auto_updates =
        new QCheckBox(QStringLiteral("Automatically check for Kestrova updates once a week"), panel);
    auto_updates->setObjectName(QStringLiteral("auto-check-updates"));
    auto_updates->setAccessibleName(auto_updates->text());
    auto_updates->setChecked(settings_.auto_check_updates);
    inner->addWidget(auto_updates, 0, Qt::AlignLeft);
    inner->addSpacing(7);
    QLabel* metadata = plain_label(panel, QStringLiteral("Official update metadata: ") + QString::fromStdString(MANIFEST_URL));
    set_text_color(metadata, "muted");
    inner->addWidget(metadata, 0, Qt::AlignLeft);
    inner->addSpacing(8);
    QPushButton* check_now = page_button(panel, QStringLiteral("Check for Updates Now"));
    // Each button on this page runs its command through act, the guard that shows any exception
    // the command lets out.
    connect(check_now, &QPushButton::clicked, this, [this] { act([this] { check_for_updates_now(); }); });
    inner->addWidget(check_now, 0, Qt::AlignLeft);
    inner->addSpacing(12);

    inner->addSpacing(8);
    inner->addWidget(separator(panel));
    inner->addSpacing(8);
    inner->addSpacing(4);
    inner->addWidget(section_heading(panel, QStringLiteral("LOCAL PROFILE BACKUP"), "cobalt"), 0, Qt::AlignLeft);
    inner->addSpacing(5);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    QPushButton* create = page_button(panel, QStringLiteral("Create Backup..."));
    connect(create, &QPushButton::clicked, this, [this] { act([this] { create_profile_backup(); }); });
    QPushButton* restore = page_button(panel, QStringLiteral("Restore Backup..."));
    connect(restore, &QPushButton::clicked, this, [this] { act([this] { restore_profile_backup(); }); });
    row->addWidget(create);
    row->addWidget(restore);
    row->addStretch(1);
    inner->addLayout(row);
    inner->addSpacing(8);
    auto* restore_note = new QLabel(
        QStringLiteral("Restore validates into staging before replacing the local profile and then closes Kestrova."),
        panel);
    set_text_color(restore_note, "muted");
    inner->addWidget(restore_note, 0, Qt::AlignLeft);
    inner->addSpacing(12);
    // A path: shown literally, whatever its characters.
    QLabel* data_folder = plain_label(panel, QStringLiteral("Local data: ") + QString::fromStdString(data_root().string()));
    set_text_color(data_folder, "muted");
    inner->addWidget(data_folder, 0, Qt::AlignLeft);
    inner->addSpacing(12);
    QPushButton* save = page_button(panel, QStringLiteral("SAVE SETTINGS"));
    save->setObjectName(QStringLiteral("save-settings"));
    set_role(save, "primary");
    // The checkbox and field pointers are captured by value. They belong to this page, and the
    // connection goes away when the button is destroyed with the page.
    connect(save, &QPushButton::clicked, this, [this, live_spelling, auto_updates, interval] {
        act([&] { save_settings(live_spelling->isChecked(), auto_updates->isChecked(), interval->text()); });
    });
    inner->addWidget(save, 0, Qt::AlignLeft);
    // The panel's 18 px bottom margin gives the space below the button.

    box->addWidget(panel);
    box->addStretch(1);

    // Remembered so that the next visit can remove this page before building a new one.
    settings_page_ = page;
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    setWindowTitle(QStringLiteral("Settings \u2014 Kestrova Suite"));
}

// All three values are written into settings_ before saving. If saving fails they stay changed in
// memory, but the update switch and the Writer are left untouched.
void KestrovaApp::save_settings(bool live_spellcheck, bool auto_check_updates, const QString& autosave_text) {
    settings_.live_spellcheck = live_spellcheck;
    settings_.auto_check_updates = auto_check_updates;
    settings_.autosave_seconds = autosave_seconds_from_text(autosave_text);
    // A write failure leaves through the slot's guard, which shows it.
    if (!settings_.save()) {
        show_message(MessageKind::Warning, this, SHELL_TITLE,
                     QStringLiteral("These settings are read-only because the stored settings need a newer Kestrova "
                                    "build or repair. The original file was preserved."));
        return;
    }
    // The hook may be unset. A throw from it turns the outcome into a warning only, and the saved
    // settings stand.
    if (hooks_.store_update_switch) {
        try {
            hooks_.store_update_switch(auto_check_updates);
        } catch (...) {
            show_message(MessageKind::Warning, this, SHELL_TITLE,
                         QStringLiteral("The preference was saved, but Kestrova could not update its non-critical "
                                        "update-check state right now."));
        }
    }
    // The Writer takes the switch from the shared settings, applies it and stores it.
    if (ModuleView* writer = view("Writer"); writer && writer->has(ViewOperation::LiveSpellcheck)) {
        writer->toggle_live_spellcheck();
    }
    // This note also follows a failed update-switch store, after that warning.
    show_message(MessageKind::Information, this, SHELL_TITLE, QStringLiteral("Settings saved locally."));
}

}  // namespace kestrova
