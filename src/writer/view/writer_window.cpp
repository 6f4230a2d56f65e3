#include "writer/view/writer_frame.h"

// The window around the Writer's text: the layout from the ribbon down to
// the status bar, the page on its canvas, zoom, focus mode, page margins,
// the small information dialogs and the data folder.

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/profile.h"
#include "core/settings.h"
#include "platform/desktop_opener.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/styles.h"
#include "ui/widgets.h"
#include "writer/model/tag_table.h"
#include "writer/model/text_model.h"
#include "writer/view/writer_canvas.h"
#include "writer/view/writer_ribbon.h"
#include "writer/view/writer_ruler.h"
#include "writer/view/writer_text_area.h"

namespace kestrova::writer {

namespace {

constexpr int MIN_ZOOM = 50;
constexpr int MAX_ZOOM = 200;
constexpr int ZOOM_STEP = 10;
constexpr int WHEEL_NOTCH = 120;  // angle delta of one notch of a mouse wheel
constexpr int STATUS_HEIGHT = 31;
constexpr int PAGE_TOP = 18;
constexpr int PAGE_MIN_CENTRE = 450;
constexpr int PAGE_COLUMNS = 95;
constexpr int PAGE_LINES = 55;
constexpr int PAGE_BORDER = 1;
constexpr int VERTICAL_PADDING = 60;
constexpr int MIN_MARGIN = 20;
// Kept free below and beside the page when the canvas is too small for it.
constexpr int PAGE_GAP = 18;

// The base font size for a zoom: 11 × zoom / 100, halves to even, at least 6.
int base_size_for_zoom(int zoom) {
    return std::max(6, int(std::nearbyint(11.0 * zoom / 100.0)));
}

// Ctrl + wheel over the text zooms by one step per notch; the finer steps of
// touchpads and smooth wheels add up to notches rather than each counting as one.
class WheelZoom : public QObject {
public:
    WheelZoom(WriterFrame& frame, QObject* parent) : QObject(parent), frame_(frame) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
        const int delta = wheel->angleDelta().y();
        // A turn the other way starts afresh.
        if (delta != 0 && pending_ != 0 && (delta > 0) != (pending_ > 0)) pending_ = 0;
        pending_ += delta;
        while (pending_ >= WHEEL_NOTCH) {
            pending_ -= WHEEL_NOTCH;
            frame_.set_zoom(frame_.zoom() + ZOOM_STEP);
        }
        while (pending_ <= -WHEEL_NOTCH) {
            pending_ += WHEEL_NOTCH;
            frame_.set_zoom(frame_.zoom() - ZOOM_STEP);
        }
        event->accept();
        return true;
    }

private:
    WriterFrame& frame_;
    int pending_ = 0;
};

QPushButton* zoom_button(QWidget* parent, const QString& text, const QString& name, const QString& tip) {
    auto* button = new QPushButton(text, parent);
    set_role(button, "writer-zoom-button");
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(suite_font(9));
    button->setAccessibleName(name);
    button->setToolTip(tip);
    button->setFixedWidth(QFontMetrics(button->font()).horizontalAdvance(QLatin1Char('0')) * 3 + 12);
    return button;
}

}  // namespace

WriterCanvas::WriterCanvas(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("WriterCanvas"));
    setAccessibleName(QStringLiteral("Page canvas"));
    set_role(this, "writer-canvas");
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void WriterCanvas::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (on_resized) on_resized();
}

// ---- layout -----------------------------------------------------------------------

void WriterFrame::build_window() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ribbon_ = new WriterRibbon(*this, this);
    ribbon_host_ = ribbon_;
    layout->addWidget(ribbon_);
    ruler_ = new WriterRuler(this);
    layout->addWidget(ruler_);

    auto* editor_area = new QFrame(this);
    editor_area->setObjectName(QStringLiteral("WriterEditorArea"));
    editor_area->setAccessibleName(QStringLiteral("Editor area"));
    set_role(editor_area, "writer-editor");
    auto* editor_layout = new QHBoxLayout(editor_area);
    editor_layout->setContentsMargins(0, 0, 0, 0);
    editor_layout->setSpacing(0);
    canvas_ = new WriterCanvas(editor_area);
    page_ = new QFrame(canvas_);
    page_->setObjectName(QStringLiteral("WriterPage"));
    page_->setAccessibleName(QStringLiteral("Page"));
    set_role(page_, "writer-page");
    auto* page_layout = new QVBoxLayout(page_);
    page_layout->setContentsMargins(PAGE_BORDER, PAGE_BORDER, PAGE_BORDER, PAGE_BORDER);
    text_ = new WriterTextArea(page_);
    set_role(text_, "writer-text");
    page_layout->addWidget(text_);
    // The canvas's scroll bar scrolls the text: the text area's own stays hidden.
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* scroll = new QScrollBar(Qt::Vertical, editor_area);
    scroll->setObjectName(QStringLiteral("WriterScrollBar"));
    scroll->setAccessibleName(QStringLiteral("Scroll the text"));
    QScrollBar* inner = text_->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, scroll, [scroll, inner](int minimum, int maximum) {
        scroll->setRange(minimum, maximum);
        scroll->setPageStep(inner->pageStep());
        scroll->setSingleStep(inner->singleStep());
    });
    connect(inner, &QScrollBar::valueChanged, scroll, &QScrollBar::setValue);
    connect(scroll, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    editor_layout->addWidget(canvas_, 1);
    editor_layout->addWidget(scroll);
    layout->addWidget(editor_area, 1);
    canvas_->on_resized = [this] { place_page(); };

    layout->addWidget(build_status_bar());

    auto* wheel = new WheelZoom(*this, this);
    text_->installEventFilter(wheel);
    text_->viewport()->installEventFilter(wheel);

    // Ctrl+N, Ctrl+O and Ctrl+S are the standard shortcuts of every
    // document view; Ctrl+B, Ctrl+I and Ctrl+U belong to the text area.
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] { guarded(this, message_title(), [this] { open_find(); }); });
    auto* file_menu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F), this);
    file_menu->setContext(Qt::WindowShortcut);
    connect(file_menu, &QShortcut::activated, this, [this] { ribbon_->open_file_menu(); });

    show_ribbon_tab(QStringLiteral("Home"));
}

QWidget* WriterFrame::build_status_bar() {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("WriterStatusBar"));
    bar->setAccessibleName(QStringLiteral("Writer status bar"));
    set_role(bar, "writer-status");
    bar->setFixedHeight(STATUS_HEIGHT);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(0);
    const auto label = [bar](const QString& text, const QString& name, const char* role, int points, int padding) {
        QLabel* made = plain_label(bar, text, name);
        set_role(made, role);
        made->setFont(suite_font(points));
        made->setContentsMargins(padding, 0, padding, 0);
        return made;
    };
    status_ = label(QStringLiteral("Ready"), QStringLiteral("Status"), "writer-status-text", 9, 10);
    counts_ = label(QStringLiteral("0 words | 0 characters"), QStringLiteral("Counts"), "writer-counts", 9, 20);
    path_ = label(QStringLiteral("Unsaved document"), QStringLiteral("Document path"), "writer-path", 8, 12);
    // A long status or path is cut short rather than widening the window.
    for (QLabel* each : {status_, path_}) each->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_->setMinimumWidth(120);
    // The status says what just happened: it gets the larger share.
    row->addWidget(status_, 3);
    row->addWidget(counts_);
    row->addWidget(path_, 2);
    QPushButton* minus = zoom_button(bar, QStringLiteral("\u2212"), QStringLiteral("Zoom out"),
                                     QStringLiteral("Zoom out (Ctrl+mouse wheel)"));
    zoom_label_ = label(QStringLiteral("%1%").arg(zoom_), QStringLiteral("Zoom"), "writer-zoom", 9, 0);
    zoom_label_->setAlignment(Qt::AlignCenter);
    zoom_label_->setFixedWidth(QFontMetrics(zoom_label_->font()).horizontalAdvance(QLatin1Char('0')) * 7);
    QPushButton* plus = zoom_button(bar, QStringLiteral("+"), QStringLiteral("Zoom in"),
                                    QStringLiteral("Zoom in (Ctrl+mouse wheel)"));
    connect(minus, &QPushButton::clicked, this, [this] { set_zoom(zoom_ - ZOOM_STEP); });
    connect(plus, &QPushButton::clicked, this, [this] { set_zoom(zoom_ + ZOOM_STEP); });
    row->addWidget(minus);
    row->addWidget(zoom_label_);
    row->addWidget(plus);
    return bar;
}

// ---- ribbon tabs and ruler ------------------------------------------------------------

void WriterFrame::show_ribbon_tab(const QString& name) {
    ribbon_->show_tab(name);
}

QString WriterFrame::active_ribbon_tab() const {
    return ribbon_->active_tab();
}

void WriterFrame::toggle_ruler() {
    ruler_visible_ = !ruler_visible_;
    // The layout keeps it directly above the editor area.
    ruler_->setVisible(ruler_visible_ && !focus_mode_);
}

// ---- zoom and the page ----------------------------------------------------------------

void WriterFrame::set_zoom(int value) {
    zoom_ = std::clamp(value, MIN_ZOOM, MAX_ZOOM);
    zoom_label_->setText(QStringLiteral("%1%").arg(zoom_));
    set_status(QStringLiteral("Zoom %1%").arg(zoom_));
    // A wheel spun fast gives many steps in one turn of the event loop: lay
    // the text out once, for the last.
    if (zoom_pending_) return;
    zoom_pending_ = true;
    QTimer::singleShot(0, this, [this] { apply_zoom_font(); });
}

void WriterFrame::apply_zoom_font() {
    zoom_pending_ = false;
    QString family = font_family_choice_.trimmed();
    if (family.isEmpty()) family = QString::fromUtf8(BASE_FAMILY.data(), qsizetype(BASE_FAMILY.size()));
    QFont base(family);
    base.setPointSize(base_size_for_zoom(zoom_));
    // Only the base font: tags with a font of their own keep their size. The
    // widget's font is the document's default; set both so neither lags.
    text_->setFont(base);
    if (document()->defaultFont() != base) document()->setDefaultFont(base);
    place_page();
}

void WriterFrame::place_page() {
    if (!canvas_ || !page_) return;
    const QFontMetrics metrics(document()->defaultFont());
    const int natural_width = metrics.averageCharWidth() * PAGE_COLUMNS + 2 * page_margins_ + 2 * PAGE_BORDER;
    const int natural_height = metrics.lineSpacing() * PAGE_LINES + 2 * VERTICAL_PADDING + 2 * PAGE_BORDER;
    const int canvas_width = canvas_->width();
    const int centre = std::max(canvas_width / 2, PAGE_MIN_CENTRE);
    // The page never reaches past the canvas: the caret and the ends of the
    // lines stay in sight, and the text scrolls inside the page.
    const int room_width = 2 * std::min(centre - PAGE_GAP, canvas_width - PAGE_GAP - centre);
    const int room_height = canvas_->height() - PAGE_TOP - PAGE_GAP;
    const int least_width = 2 * page_margins_ + 2 * PAGE_BORDER + 80;
    const int least_height = 2 * VERTICAL_PADDING + 2 * PAGE_BORDER + metrics.lineSpacing();
    const int width = std::max(least_width, std::min(natural_width, room_width));
    const int height = std::max(least_height, std::min(natural_height, room_height));
    page_->setGeometry(centre - width / 2, PAGE_TOP, width, height);
}

// ---- focus mode and margins -------------------------------------------------------------

void WriterFrame::toggle_focus_mode() {
    if (!focus_mode_) {
        focus_mode_ = true;
        ribbon_->hide();
        ruler_->hide();
        set_status(QStringLiteral("Focus mode \u2014 press View > Focus Mode after restoring the ribbon with F11"));
        // One F11 for the window's life: a second shortcut on the same key
        // would make both ambiguous, and neither would fire.
        if (!focus_key_) {
            auto* key = new QShortcut(QKeySequence(Qt::Key_F11), window());
            key->setContext(Qt::WindowShortcut);
            connect(key, &QShortcut::activated, this,
                    [this] { guarded(this, message_title(), [this] { toggle_focus_mode(); }); });
            focus_key_ = key;
        }
        return;
    }
    focus_mode_ = false;
    ribbon_->show();
    if (ruler_visible_) ruler_->show();
    set_status(QStringLiteral("Focus mode closed"));
}

void WriterFrame::set_page_margins(int pixels) {
    page_margins_ = std::max(MIN_MARGIN, pixels);
    text_->set_padding(page_margins_, VERTICAL_PADDING);
    place_page();
    set_status(QStringLiteral("Page margins set to %1px").arg(pixels));
}

void WriterFrame::move_caret_quietly(int position) {
    QScrollBar* vertical = text_->verticalScrollBar();
    QScrollBar* horizontal = text_->horizontalScrollBar();
    const int top = vertical->value();
    const int left = horizontal->value();
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(position, 0, int(plain_text().size())));
    // Setting the cursor scrolls it into view; the view stays where it was.
    text_->setTextCursor(cursor);
    vertical->setValue(top);
    horizontal->setValue(left);
}

void WriterFrame::set_live_spellcheck(bool on) {
    if (settings()) settings()->live_spellcheck = on;
    toggle_live_spellcheck();
}

// ---- information dialogs and the data folder ----------------------------------------------

QString WriterFrame::word_count_text() const {
    const QString text = plain_text();
    const TextCounts counts = count_text(text);
    const std::int64_t lines = std::int64_t(text.count(QLatin1Char('\n'))) + 1;
    return QStringLiteral("Words: %1\nCharacters: %2\nParagraph lines: %3")
        .arg(with_thousands(counts.words), with_thousands(counts.characters), with_thousands(lines));
}

void WriterFrame::show_word_count() {
    show_message(MessageKind::Information, this, QStringLiteral("Word Count"), word_count_text());
}

void WriterFrame::show_shortcuts() {
    show_message(MessageKind::Information, this, QStringLiteral("Writer Shortcuts"),
                 QStringLiteral("Ctrl+N  New\nCtrl+O  Open\nCtrl+S  Save\nCtrl+F  Find\nCtrl+B  Bold\n"
                                "Ctrl+I  Italic\nCtrl+U  Underline\nCtrl+mouse wheel  Zoom"));
}

void WriterFrame::show_writer_about() {
    show_message(MessageKind::Information, this, QStringLiteral("About Kestrova Writer"),
                 QStringLiteral("Kestrova Writer %1\n\nClean grouped ribbon, offline spell checking with personal "
                                "dictionary, paragraph spacing, recovery, DOCX workflows, and PDF export.")
                     .arg(QString::fromUtf8(APP_VERSION.data(), qsizetype(APP_VERSION.size()))));
}

void WriterFrame::open_writer_data_folder() {
    const std::filesystem::path root = data_root();
    std::error_code error;
    std::filesystem::create_directories(root, error);
    if (error) {
        throw std::runtime_error("The data folder could not be created: " + root.string() + " (" + error.message() +
                                 ")");
    }
    platform::desktop_opener().open_folder(root);
}

}  // namespace kestrova::writer
