/*
 * Runs the Slides editor: a ribbon of commands, a slide list, a live preview and a form for the
 * selected slide, all over the DeckModel in deck_. Key releases and theme choices reach
 * form_changed, which writes the form into the slide at form_index_, marks the session changed and
 * redraws. Structural commands change deck_ and shares_ at the same index, then rebuild the list
 * through refresh_slides. shares_ holds one immutable copy per slide for recovery snapshots and is
 * reset for each changed slide. Slow reads and picture encoding run behind a busy dialog.
 */
#include "slides/view/slides_frame.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <utility>

#include "core/format_registry.h"
#include "data_boundary/boundary.h"
#include "data_boundary/text.h"
#include "ooxml/pptx_deck.h"
#include "ooxml_preflight/preflight.h"
#include "save_policy/errors.h"
#include "save_policy/save_policy.h"
#include "slides/files/presentation_files.h"
#include "slides/model/errors.h"
#include "slides/model/picture.h"
#include "slides/model/themes.h"
#include "slides/view/presenter_window.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/widgets.h"

namespace kestrova::slides {

namespace fs = std::filesystem;

namespace {

const QString TITLE = QStringLiteral("Kestrova Slides");
const QString PANEL_STYLE = QStringLiteral("background: %1;");

// Conversions between UTF-8 std::string and QString, used wherever the model's text meets a
// widget.
QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

QLabel* heading(QWidget* parent, const QString& text) {
    QLabel* label = plain_label(parent, text);
    label->setFont(suite_font(10, FontFace::Semibold));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(COLORS.color("amber").name()));
    return label;
}

QLabel* field_label(QWidget* parent, const QString& text) {
    QLabel* label = plain_label(parent, text);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(COLORS.color("muted").name()));
    return label;
}

QPlainTextEdit* text_area(QWidget* parent, const QString& name, int lines) {
    auto* area = new QPlainTextEdit(parent);
    area->setAccessibleName(name);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; padding: 8px; border: none; }")
                            .arg(QString::fromLatin1(FIELD_BACKGROUND.data(), FIELD_BACKGROUND.size()),
                                 COLORS.color("text").name()));
    area->setFont(suite_font(10));
    const int line = QFontMetrics(area->font()).lineSpacing();
    // The minimum height fits `lines` lines plus the 8-pixel stylesheet padding above and below
    // and the document margin on both sides. For example, with a line spacing of 16 and a margin
    // of 4, nine lines need 9×16 + 16 + 8 = 168 pixels.
    area->setMinimumHeight(lines * line + 16 + 2 * static_cast<int>(area->document()->documentMargin()));
    return area;
}

// Two texts of a slide compared with the form's, without copying either.
bool same(const std::string& stored, const QString& shown) { return q(stored) == shown; }

// A small native deck with no picture opens in a blink; the busy dialog
// would only flash. Anything else may take seconds: a package, a converted
// format, or any picture, since even a few kilobytes of PNG can unpack to
// millions of pixels that are decoded and re-encoded. Every stored picture is
// a PNG, whose base64 starts "iVBOR"; a file with escaped characters might
// hide one, so it counts as having one.
constexpr std::uintmax_t QUICK_DECK_BYTES = 64 * 1024;

bool reads_on_worker(const fs::path& path) {
    if (needs_compatibility(path) || text::ascii_lower(path_suffix(path)) == ".pptx") return true;
    std::error_code failed;
    const std::uintmax_t size = fs::file_size(path, failed);
    // A size that cannot be read sends the file to the worker path, where the read proper reports
    // the error.
    if (failed || size >= QUICK_DECK_BYTES) return true;
    try {
        const std::string bytes = read_bounded(path, QUICK_DECK_BYTES);
        return bytes.find("iVBOR") != std::string::npos || bytes.find("\\u") != std::string::npos;
    } catch (const std::exception&) {
        // The read proper reports the failure.
        return false;
    }
}

}  // namespace

// The preview canvas: paints the current slide, redrawn on every resize.
class SlideCanvas : public QWidget {
public:
    SlideCanvas(QWidget* parent, std::function<void(QPainter&, QSize)> paint) : QWidget(parent), paint_(std::move(paint)) {
        setAccessibleName(QStringLiteral("Slide preview"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(200, 150);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(QStringLiteral("#2a3140")));
        // The widget is opaque, so Qt does not clear it: the dark fill comes first, then the
        // callback draws the slide over it.
        paint_(painter, size());
    }

private:
    std::function<void(QPainter&, QSize)> paint_;
};

SlidesFrame::SlidesFrame(ModuleViewInputs inputs, QWidget* parent, RecoveryStore store)
    : ModuleView("Slides", inputs, parent),
      session_("Slides", DocumentSession::SnapshotMode::Coalesced, std::move(store), inputs.recent, this) {
    session_.untitled_title = deck_.title;
    // The session asks for a fresh builder for each snapshot; snapshot_builder runs here on the UI
    // thread.
    session_.snapshot_payload_builder = [this] { return snapshot_builder(); };
    // What the loader accepts: a snapshot it would refuse is never written.
    session_.snapshot_check = [](const json::Object& payload) { DeckModel::from_dict(json::Value(payload)).check_limits(); };
    session_.snapshot_title = [this] { return deck_.title; };
    session_.on_title_changed = [this](const std::string& name, bool dirty) {
        report_title(QStringLiteral("Slides — ") + q(name), dirty);
    };
    session_.on_recent_changed = [this] { report_recent_changed(); };
    session_.on_status = [this](const std::string& text) { set_status(q(text)); };
    build();
    // Focus given to the view (the shell shows it) lands where typing starts.
    setFocusProxy(title_);
    // build() has created list_ and the form by now, which refresh_slides needs; slide 0 is loaded
    // into the form.
    refresh_slides(0);
    bind_standard_shortcuts({[this] { new_deck(); }, [this] { open_deck(); }, [this] { save(); }, [this] { save_as(); }});
}

SlidesFrame::~SlidesFrame() {
    // Deleted here, before the members: otherwise the presenter, a child widget, would be
    // destroyed only by the QObject base destructor, after the deck_ that it reads.
    if (presenter_) delete presenter_.data();
}

// The shell commands this view answers to, as a bit mask of ViewOperation flags.
unsigned SlidesFrame::operations() const {
    return static_cast<unsigned>(ViewOperation::NewItem) | static_cast<unsigned>(ViewOperation::OpenFile) |
           static_cast<unsigned>(ViewOperation::ConfirmClose) | static_cast<unsigned>(ViewOperation::RecoverRecord);
}

void SlidesFrame::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    RibbonStrip::Look look;
    look.height = 92;
    look.label_color = "amber";
    look.item_horizontal_margin = 3;
    look.item_vertical_margin = 17;
    auto* ribbon = new RibbonStrip(this, QStringLiteral("SLIDES"), look);
    const auto button = [&](const QString& text, std::function<void()> command) {
        QPushButton* b = ribbon_button(ribbon, text, std::move(command), std::nullopt, false, std::nullopt, TITLE);
        b->setAccessibleName(text);
        ribbon->add(b);
    };
    button(QStringLiteral("New"), [this] { new_deck(); });
    button(QStringLiteral("Open"), [this] { open_deck(); });
    button(QStringLiteral("Save"), [this] { save(); });
    button(QStringLiteral("Save As"), [this] { save_as(); });
    button(QStringLiteral("Add Slide"), [this] { add_slide(); });
    button(QStringLiteral("Duplicate"), [this] { duplicate_slide(); });
    button(QStringLiteral("Delete"), [this] { delete_slide(); });
    button(QStringLiteral("Move Up"), [this] { move_slide(-1); });
    button(QStringLiteral("Move Down"), [this] { move_slide(+1); });
    button(QStringLiteral("Add Image"), [this] { add_image(); });
    button(QStringLiteral("Present"), [this] { present(); });
    button(QStringLiteral("Export PPTX"), [this] { export_pptx(); });
    layout->addWidget(ribbon);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setAccessibleName(QStringLiteral("Slides panes"));
    splitter->setChildrenCollapsible(false);
    const QString panel = PANEL_STYLE.arg(COLORS.color("panel").name());

    auto* left = new QFrame(splitter);
    left->setStyleSheet(QStringLiteral("QFrame { %1 }").arg(panel));
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(0);
    QLabel* list_heading = heading(left, QStringLiteral("SLIDES"));
    list_heading->setContentsMargins(12, 12, 0, 6);
    left_layout->addWidget(list_heading);
    list_ = new QListWidget(left);
    list_->setAccessibleName(QStringLiteral("Slide list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFont(suite_font(10));
    list_->setStyleSheet(QStringLiteral("QListWidget { background: #101827; color: %1; border: none; outline: none; }"
                                        "QListWidget::item:selected { background: #5b4770; color: #ffffff; }")
                             .arg(COLORS.color("text").name()));
    auto* list_box = new QVBoxLayout();
    list_box->setContentsMargins(10, 0, 10, 10);
    list_box->addWidget(list_);
    left_layout->addLayout(list_box);
    // Row -1 (list cleared, no selection) is ignored. Any other row loads that slide into the form
    // inside guarded, which reports exceptions under TITLE.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) guarded(this, TITLE, [&] { slide_selected(row); });
    });

    canvas_ = new SlideCanvas(splitter, [this](QPainter& painter, QSize size) {
        // The preview draws the slide at form_index_, clamped to the last slide in case the deck
        // shrank before the form was reloaded.
        paint_preview(painter, size, deck_.slide(std::min(form_index_, deck_.slides().size() - 1)), pictures_);
    });

    auto* right = new QFrame(splitter);
    right->setStyleSheet(QStringLiteral("QFrame { %1 }").arg(panel));
    auto* form = new QVBoxLayout(right);
    form->setContentsMargins(12, 12, 12, 12);
    form->setSpacing(0);
    QLabel* form_heading = heading(right, QStringLiteral("SLIDE CONTENT"));
    form_heading->setContentsMargins(0, 0, 0, 5);
    form->addWidget(form_heading);
    const auto field = [&](const QString& label, QWidget* widget, int stretch = 0) {
        form->addWidget(field_label(right, label));
        form->addSpacing(2);
        form->addWidget(widget, stretch);
        form->addSpacing(8);
    };
    title_ = new QLineEdit(right);
    title_->setAccessibleName(QStringLiteral("Title"));
    // The loader's limit; a longer title could never be saved or recovered.
    title_->setMaxLength(static_cast<int>(MAX_SLIDE_TITLE));
    field(QStringLiteral("Title"), title_);
    body_ = text_area(right, QStringLiteral("Body"), 9);
    field(QStringLiteral("Body"), body_);
    theme_ = new QComboBox(right);
    theme_->setAccessibleName(QStringLiteral("Theme"));
    theme_->setEditable(false);
    for (const Theme& theme : THEMES) theme_->addItem(QString::fromLatin1(theme.name.data(), static_cast<int>(theme.name.size())));
    field(QStringLiteral("Theme"), theme_);
    notes_ = text_area(right, QStringLiteral("Speaker notes"), 8);
    field(QStringLiteral("Speaker notes"), notes_, 1);
    // Typing in these fields reaches form_changed through eventFilter on each key release; no
    // text-change signals are connected.
    for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(body_), static_cast<QWidget*>(notes_)}) {
        w->installEventFilter(this);
    }
    // QComboBox::activated fires only on a user's choice, not on load_form's setCurrentText, so
    // filling the form does not trigger a write.
    connect(theme_, &QComboBox::activated, this, [this](int) { guarded(this, TITLE, [&] { form_changed(); }); });

    splitter->addWidget(left);
    splitter->addWidget(canvas_);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 5);
    splitter->setStretchFactor(2, 2);
    // These are the starting widths of list, preview and form; the stretch factors 1:5:2 share
    // later resizes.
    splitter->setSizes({210, 600, 300});
    layout->addWidget(splitter, 1);

    auto* bar = new StatusBar(this);
    status_ = bar->add_left(QStringLiteral("Ready"));
    status_->setAccessibleName(QStringLiteral("Status"));
    position_ = bar->add_right(QStringLiteral("Slide 1 of 1"), true);
    position_->setAccessibleName(QStringLiteral("Slide position"));
    layout->addWidget(bar);
}

QWidget* SlidesFrame::canvas() const { return canvas_; }
QString SlidesFrame::status_text() const { return status_->text(); }
QString SlidesFrame::position_text() const { return position_->text(); }
void SlidesFrame::set_status(const QString& text) { status_->setText(text); }
void SlidesFrame::error(const QString& text) { show_message(MessageKind::Error, this, TITLE, text); }

bool SlidesFrame::eventFilter(QObject* watched, QEvent* event) {
    // Every key release, even one that changed nothing, runs form_changed, which itself ignores
    // keys that left the texts as stored. The event is passed on, never consumed.
    if (event->type() == QEvent::KeyRelease && (watched == title_ || watched == body_ || watched == notes_)) {
        guarded(this, TITLE, [&] { form_changed(); });
    }
    return ModuleView::eventFilter(watched, event);
}

std::size_t SlidesFrame::current_index() const {
    const int row = list_->currentRow();
    // No current row, or one past the deck, maps to slide 0.
    if (row < 0 || static_cast<std::size_t>(row) >= deck_.slides().size()) return 0;
    return static_cast<std::size_t>(row);
}

const SlideModel& SlidesFrame::current_slide() const { return deck_.slide(current_index()); }

void SlidesFrame::set_position() {
    position_->setText(QStringLiteral("Slide %1 of %2").arg(current_index() + 1).arg(deck_.slides().size()));
}

void SlidesFrame::refresh_slides(std::optional<std::size_t> select) {
    const std::size_t count = deck_.slides().size();
    // select defaults to 0 and is clamped to the last slide; select 7 on a five-slide deck picks
    // index 4.
    const std::size_t index = std::min(select.value_or(0), count - 1);
    {
        // Rebuilding fires selection signals; the form is loaded once below.
        const QSignalBlocker block(list_);
        list_->clear();
        for (std::size_t i = 0; i < count; ++i) list_->addItem(slide_label(i, deck_.slide(i)));
        list_->setCurrentRow(static_cast<int>(index));
    }
    // The blocker hid the list's row change, so the form is loaded here exactly once, with the
    // final index.
    load_form(index);
    set_position();
    session_.report_title();
    // The presenter clamps its own index in case the deck got shorter.
    if (presenter_) presenter_->deck_changed();
}

void SlidesFrame::slide_selected(int row) {
    if (static_cast<std::size_t>(row) >= deck_.slides().size()) return;
    load_form(static_cast<std::size_t>(row));
    set_position();
}

void SlidesFrame::load_form(std::size_t index) {
    // While this is set, form_changed returns at once, so filling the form never writes back into
    // the slide.
    loading_form_ = true;
    form_index_ = index;
    const SlideModel& slide = deck_.slide(index);
    title_->setText(q(slide.title));
    body_->setPlainText(q(slide.body));
    notes_->setPlainText(q(slide.notes));
    // An unknown theme name shows as Midnight in the chooser. The slide keeps its own name until
    // form_changed next writes the chooser's text into it.
    const std::string_view theme = is_known_theme(slide.theme) ? std::string_view(slide.theme) : DEFAULT_THEME;
    theme_->setCurrentText(QString::fromUtf8(theme.data(), static_cast<int>(theme.size())));
    loading_form_ = false;
    render_slide();
}

void SlidesFrame::render_slide() { canvas_->update(); }

void SlidesFrame::form_changed() {
    // Writing is skipped while load_form fills the fields, and when form_index_ no longer names a
    // slide.
    if (loading_form_ || form_index_ >= deck_.slides().size()) return;
    SlideModel& slide = deck_.slide(form_index_);
    const QString title = title_->text();
    const QString body = body_->toPlainText();
    const QString notes = notes_->toPlainText();
    const QString theme = theme_->currentText();
    // A key that changed nothing (arrows, copy) leaves the deck clean.
    if (same(slide.title, title) && same(slide.body, body) && same(slide.notes, notes) && same(slide.theme, theme)) return;
    std::string new_body = s(body);
    std::string new_notes = s(notes);
    // character_count measures characters, not bytes. If the body or notes go over MAX_SLIDE_TEXT,
    // load_form restores every field from the slide, so the title edit is dropped too.
    if (character_count(new_body) > MAX_SLIDE_TEXT || character_count(new_notes) > MAX_SLIDE_TEXT) {
        // Beyond what a stored deck may hold: the slide keeps its text.
        show_message(MessageKind::Warning, this, TITLE,
                     QStringLiteral("A slide's body and speaker notes can hold at most 4,000,000 characters each."));
        load_form(form_index_);
        return;
    }
    slide.title = s(title);
    slide.body = std::move(new_body);
    slide.notes = std::move(new_notes);
    slide.theme = s(theme);
    // Drops the slide's shared copy, so the next snapshot copies this slide afresh.
    slide_changed(form_index_);
    // Only this row's label is rewritten. The row is selected again with signals blocked, so
    // slide_selected does not reload the form in the middle of an edit.
    if (QListWidgetItem* item = list_->item(static_cast<int>(form_index_))) item->setText(slide_label(form_index_, slide));
    {
        const QSignalBlocker block(list_);
        list_->setCurrentRow(static_cast<int>(form_index_));
    }
    render_slide();
    session_.mark_changed();
    // The presenter reads deck_ directly, so a repaint is enough to show the edit.
    if (presenter_) presenter_->update();
}

bool SlidesFrame::at_slide_limit() {
    // Returns true, after telling the user, when the deck already holds MAX_SLIDES; add and
    // duplicate then do nothing.
    if (deck_.slides().size() < MAX_SLIDES) return false;
    show_message(MessageKind::Information, this, TITLE, QStringLiteral("A presentation can hold at most 10,000 slides."));
    return true;
}

void SlidesFrame::structure_changed(std::size_t select) {
    session_.mark_changed();
    refresh_slides(select);
}

void SlidesFrame::add_slide() {
    if (at_slide_limit()) return;
    const std::size_t index = form_index_;
    SlideModel slide;
    // The new blank slide takes the current slide's theme and goes right after it. shares_ gets a
    // null entry at the same position, so both stay aligned by index.
    slide.theme = deck_.slide(index).theme;
    deck_.slides().insert(deck_.slides().begin() + static_cast<std::ptrdiff_t>(index + 1), std::move(slide));
    shares_.insert(shares_.begin() + static_cast<std::ptrdiff_t>(index + 1), nullptr);
    structure_changed(index + 1);
}

void SlidesFrame::duplicate_slide() {
    if (at_slide_limit()) return;
    const std::size_t index = form_index_;
    // Through the stored form, so the copy passes every load check.
    SlideModel copy = SlideModel::from_dict(json::Value(deck_.slide(index).to_dict()));
    // The copy is inserted after its source, with a null share, and selected.
    copy.title += " Copy";
    deck_.slides().insert(deck_.slides().begin() + static_cast<std::ptrdiff_t>(index + 1), std::move(copy));
    shares_.insert(shares_.begin() + static_cast<std::ptrdiff_t>(index + 1), nullptr);
    structure_changed(index + 1);
}

void SlidesFrame::delete_slide() {
    // This command never removes the only slide; with one left it just informs the user.
    if (deck_.slides().size() <= 1) {
        show_message(MessageKind::Information, this, TITLE, q(std::string(slides_messages::LAST_SLIDE)));
        return;
    }
    if (!ask_yes_no(this, TITLE, QStringLiteral("Delete the selected slide?"))) return;
    const std::size_t index = form_index_;
    deck_.remove_slide(index);
    if (index < shares_.size()) shares_.erase(shares_.begin() + static_cast<std::ptrdiff_t>(index));
    // Selection moves to the previous slide, or stays at 0 when the first slide was removed.
    structure_changed(index == 0 ? 0 : index - 1);
}

void SlidesFrame::move_slide(int delta) {
    const std::size_t index = form_index_;
    const auto target = static_cast<std::ptrdiff_t>(index) + delta;
    // delta comes from the ribbon as -1 or +1, and a move past either end does nothing. For
    // example, Move Up on slide 0 gives target -1 and returns.
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(deck_.slides().size())) return;
    std::swap(deck_.slide(index), deck_.slide(static_cast<std::size_t>(target)));
    // shares_ is swapped only while it matches the deck in length; otherwise snapshot_builder
    // rebuilds it anyway.
    if (shares_.size() == deck_.slides().size()) std::swap(shares_[index], shares_[static_cast<std::size_t>(target)]);
    structure_changed(static_cast<std::size_t>(target));
}

void SlidesFrame::add_image() {
    const std::optional<QString> chosen =
        choose_open_file(this, {QStringLiteral("Add Image"),
                                {{QStringLiteral("Images"),
                                  {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp", "*.webp"}}},
                                {},
                                {}});
    if (!chosen) return;
    const std::size_t index = form_index_;
    const fs::path source(s(*chosen));
    try {
        // Decoding and re-encoding a photo takes seconds: on a worker behind
        // the busy dialog, with snapshots held; the slide changes here after.
        std::optional<NormalizedImage> normalized;
        {
            TimersSuspended held({this});
            BusyRequest request;
            request.title = TITLE;
            request.text = QStringLiteral("Adding %1…").arg(q(source.filename().string()));
            run_busy(this, request,
                     [&] { normalized = normalize_image_bytes(read_bounded(source, MAX_IMAGE_BYTES)); });
        }
        // With no result from the busy run, the slide is left exactly as it was.
        if (!normalized) return;
        const NormalizedImage& image = *normalized;
        SlideModel& slide = deck_.slide(index);
        // The old picture and media type are kept so the slide can be restored if the size check
        // below fails.
        std::string old_data = std::exchange(slide.image_data, image.image_data);
        std::string old_type = std::exchange(slide.image_media_type, image.media_type);
        // A deck past its file limit could be neither saved nor recovered.
        try {
            // The whole deck is serialised to measure it. Any exception here, including the
            // limit's own, restores the old picture and rethrows to the outer catch, which shows
            // the message.
            const std::size_t size = deck_json(deck_).size();
            if (size > DECK_FILE_LIMIT) {
                throw InvalidValueError("The presentation would exceed its 128 MiB limit with this picture.");
            }
        } catch (...) {
            slide.image_data = std::move(old_data);
            slide.image_media_type = std::move(old_type);
            throw;
        }
    } catch (const std::exception& e) {
        error(QStringLiteral("Could not add the image.\n\n") + q(e.what()));
        return;
    }
    // Only after the picture is accepted are the share dropped, the preview redrawn and the
    // session marked changed.
    slide_changed(index);
    render_slide();
    session_.mark_changed();
}

void SlidesFrame::present() {
    // There is one presenter at a time: a second Present raises the open window instead of making
    // another.
    if (presenter_) {
        presenter_->raise();
        presenter_->activateWindow();
        return;
    }
    // The presenter starts at the selected slide and reads deck_ through a pointer.
    // WA_DeleteOnClose deletes the window when it is closed.
    presenter_ = new PresenterWindow(this, &deck_, current_index());
    presenter_->setAttribute(Qt::WA_DeleteOnClose);
    presenter_->show();
    presenter_->activateWindow();
    presenter_->setFocus();
}

bool SlidesFrame::confirm_discard() {
    // Returns true when the caller may drop the deck: it is clean, the user chose No, or the save
    // succeeded. Cancel or a failed save gives false.
    if (!session_.dirty()) return true;
    switch (ask_yes_no_cancel(this, TITLE, QStringLiteral("Save presentation changes?"))) {
        case Answer::Cancel:
            return false;
        case Answer::No:
            return true;
        case Answer::Yes:
            return save();
    }
    return false;
}

void SlidesFrame::replace_deck(DeckModel deck) {
    deck_ = std::move(deck);
    // Shared now, while opening, rather than on the first keystroke.
    shares_.clear();
    shares_.reserve(deck_.slides().size());
    for (const SlideModel& slide : deck_.slides()) shares_.push_back(std::make_shared<const SlideModel>(slide));
    session_.untitled_title = deck_.title;
}

bool SlidesFrame::new_deck() {
    if (!confirm_discard()) return false;
    // The current deck is replaced only after the user has settled unsaved changes.
    replace_deck(DeckModel());
    session_.start_new();
    refresh_slides(0);
    set_status(QStringLiteral("Ready"));
    title_->setFocus();
    return true;
}

bool SlidesFrame::open_deck(std::optional<fs::path> path) {
    if (!confirm_discard()) return false;
    if (!path) {
        const std::optional<QString> chosen = choose_open_file(
            this, {QStringLiteral("Open Presentation"),
                   {{QStringLiteral("Kestrova presentation"), {"*.kdeck"}},
                    {QStringLiteral("PowerPoint/OpenDocument"), {"*.pptx", "*.ppt", "*.pptm", "*.pps", "*.ppsx", "*.odp", "*.otp"}},
                    {QStringLiteral("Legacy/other presentations"), {"*.sxi", "*.key"}},
                    {QStringLiteral("All files"), {"*.*"}}},
                   {},
                   {}});
        if (!chosen) return false;
        path = fs::path(s(*chosen));
    }
    std::optional<OpenedDeck> opened;
    try {
        const fs::path source = *path;
        // Small plain decks are read on this thread, and their exceptions land in the catch below.
        if (!reads_on_worker(source)) {
            opened = open_presentation(source);
        } else {
            // Reading re-encodes every picture and LibreOffice takes seconds:
            // the work runs on a worker behind the busy dialog so the window
            // stays painted, and snapshots wait meanwhile. Only the finished
            // deck reaches the view, back on this thread.
            TimersSuspended held({this});
            const bool converts = needs_compatibility(source);
            BusyRequest request;
            request.title = TITLE;
            request.text = (converts ? QStringLiteral("Converting %1…") : QStringLiteral("Opening %1…"))
                               .arg(q(source.filename().string()));
            // A read cannot be stopped part-way; a cancelled one may finish,
            // and its deck is dropped so the current one stays.
            std::atomic<bool> cancelled{false};
            // Converted files offer no cancel button. For other reads, cancelling sets the flag,
            // which is checked once the run returns.
            if (!converts) request.cancel = [&cancelled] { cancelled.store(true); };
            const BusyOutcome outcome = run_busy(this, request, [&] { opened = open_presentation(source); });
            // A cancel, or a run that produced no deck, keeps the current deck and returns false
            // without a message.
            if (outcome == BusyOutcome::Cancelled || cancelled.load() || !opened) return false;
        }
    } catch (const std::exception& e) {
        error(QStringLiteral("Could not open presentation.\n\n") + q(e.what()));
        return false;
    }
    // The deck is replaced only after a successful read, so any failure leaves the editor as it
    // was.
    replace_deck(std::move(opened->deck));
    session_.opened(*path);
    refresh_slides(0);
    if (!opened->note.empty()) set_status(q(opened->note));
    title_->setFocus();
    return true;
}

void SlidesFrame::recover_record(const RecoveryRecord& record) {
    // Records of other modules are ignored. from_dict is outside any catch here, so its errors
    // reach the caller before the deck is touched.
    if (record.module != "Slides" || !confirm_discard()) return;
    DeckModel deck = DeckModel::from_dict(json::Value(record.payload));
    replace_deck(std::move(deck));
    session_.recovered(record);
    refresh_slides(0);
    title_->setFocus();
}

std::optional<fs::path> SlidesFrame::ask_destination(bool pptx_only) {
    FileRequest request;
    request.title = pptx_only ? QStringLiteral("Export PPTX") : QStringLiteral("Save Presentation As");
    if (pptx_only) {
        request.types = {{QStringLiteral("PowerPoint"), {"*.pptx"}}};
        request.default_suffix = QStringLiteral(".pptx");
    } else {
        request.types = {{QStringLiteral("Kestrova presentation"), {"*.kdeck"}}, {QStringLiteral("PowerPoint"), {"*.pptx"}}};
        request.default_suffix = QStringLiteral(".kdeck");
    }
    // The suggested name is the current file's stem, or the deck title for an unsaved deck, plus
    // the default suffix. A deck saved as talk.kdeck suggests talk.pptx for export.
    const std::string stem = session_.current_path() ? session_.current_path()->stem().string() : deck_.title;
    request.initial_path = q(stem) + request.default_suffix;
    const std::optional<QString> chosen = choose_save_file(this, request);
    if (!chosen) return std::nullopt;
    return fs::path(s(*chosen));
}

bool SlidesFrame::write(const fs::path& destination) {
    fs::path written;
    try {
        // The format is the file's that is written: a link's target, not its name.
        if (text::ascii_lower(path_suffix(canonical_path(destination))) == ".pptx") {
            const DeckModel& deck = deck_;
            // PPTX goes through ooxml::write_pptx into the path the session hands over, under the
            // archive byte limit. The native format is the deck's JSON, under DECK_FILE_LIMIT.
            written = session_.write_with(destination, [&deck](const fs::path& temp) { ooxml::write_pptx(temp, deck); },
                                          DEFAULT_LIMITS.max_archive_bytes, false);
        } else {
            written = session_.write(destination, [this] { return deck_json(deck_); }, DECK_FILE_LIMIT, false);
        }
    } catch (const SavePolicyError& e) {
        show_message(MessageKind::Warning, this, TITLE, q(e.what()));
        return false;
    } catch (const std::exception& e) {
        error(QStringLiteral("Could not save presentation.\n\n") + q(e.what()));
        return false;
    }
    // The status names the path the session reports as written.
    session_.saved(written);
    set_status(QStringLiteral("Saved %1").arg(q(written.filename().string())));
    return true;
}

bool SlidesFrame::save() {
    // A deck imported from another format never overwrites its source: the user is offered Save
    // As, and declining returns false with the deck unsaved.
    if (session_.protected_import_source()) {
        if (!ask_yes_no(this, QStringLiteral("Original File Protected"),
                        QStringLiteral("This presentation was imported from another format. Kestrova will not overwrite "
                                       "the original because unsupported content could be lost.\n\nSave a new copy instead?"))) {
            return false;
        }
        return save_as();
    }
    // An unsaved deck has no path, so Save becomes Save As.
    if (!session_.current_path()) return save_as();
    return write(*session_.current_path());
}

bool SlidesFrame::save_as() {
    const std::optional<fs::path> destination = ask_destination(false);
    return destination && write(*destination);
}

bool SlidesFrame::export_pptx() {
    // Export goes through the same write as Save As, so session_.saved is called with the exported
    // .pptx.
    const std::optional<fs::path> destination = ask_destination(true);
    return destination && write(*destination);
}

void SlidesFrame::slide_changed(std::size_t index) {
    // Indices outside shares_ are ignored; snapshot_builder refills shares_ when its length no
    // longer matches.
    if (index < shares_.size()) shares_[index].reset();
}

std::function<json::Object()> SlidesFrame::snapshot_builder() {
    // If shares_ is out of step, say five entries for six slides, every entry is reset and every
    // slide is copied.
    if (shares_.size() != deck_.slides().size()) shares_.assign(deck_.slides().size(), nullptr);
    for (std::size_t i = 0; i < shares_.size(); ++i) {
        if (!shares_[i]) shares_[i] = std::make_shared<const SlideModel>(deck_.slide(i));
    }
    // The builder captures only shared slide copies and deck-level fields, not deck_, so it builds
    // the snapshot from the state at this moment. Unchanged slides reuse the copies from earlier
    // snapshots.
    return [shares = shares_, title = deck_.title, extra = deck_.extra, version = deck_.format_version] {
        DeckModel deck;
        deck.title = title;
        deck.extra = extra;
        deck.format_version = version;
        std::vector<SlideModel> slides;
        slides.reserve(shares.size());
        for (const auto& share : shares) slides.push_back(*share);
        deck.set_slides(std::move(slides));
        return deck.to_dict();
    };
}

// The shell's timer hooks map onto the session's snapshot controls: flush, hold, release and stop.
void SlidesFrame::flush_pending() { session_.flush_snapshots(); }
void SlidesFrame::suspend_timers() { session_.hold_snapshots(); }
void SlidesFrame::resume_timers() { session_.release_snapshots(); }
void SlidesFrame::stop_timers() { session_.stop_snapshots(); }

}  // namespace kestrova::slides
