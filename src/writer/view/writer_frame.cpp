/*
 * Sets up and runs the Writer view around one QTextDocument: the constructor wires the document
 * session's callbacks, the text area, the mark overlay and the spell timer, then opens an empty
 * document. Each document change arrives through contentsChange at on_contents_change, which
 * always records the edit for spelling but marks the session changed, recounts and schedules a
 * spell check only outside a load or a formatting step. serialize and load_document move the text,
 * its tag ranges and the members the editor keeps but does not use to and from a KestrovaDocument.
 * The timers can be held and resumed, but stop_timers is final: scheduling and resuming return
 * early after it.
 */
#include "writer/view/writer_frame.h"

#include <QDateTime>
#include <QFont>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/settings.h"
#include "data_boundary/text.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "writer/model/tag_document.h"
#include "writer/model/text_model.h"
#include "writer/view/mark_overlay.h"
#include "writer/view/writer_text_area.h"

namespace kestrova::writer {

namespace {

namespace fs = std::filesystem;

// The title serialize gives when the session has no path; UNSAVED is what the path line shows
// then.
const QString UNTITLED = QStringLiteral("Untitled Document");
const QString UNSAVED = QStringLiteral("Unsaved document");

QString qt_path(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Local wall-clock time, zero-padded, with no zone offset.
std::string local_timestamp() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                       t.second());
}

// Keys range_extras_ by tag, start and end joined with '\x1f', built the same way in load_document
// and serialize so a range's kept members can be found again.
std::string range_key(const std::string& tag, const std::string& start, const std::string& end) {
    return tag + '\x1f' + start + '\x1f' + end;
}

// Per line, its counts as of the line's last revision, so a keystroke
// recounts one line and not the document.
class LineCounts : public QTextBlockUserData {
public:
    // The -1 starting values never match, since loads_ starts at 0 and only grows, so
    // update_counts counts a new line on its first pass.
    int revision = -1;
    int load = -1;  // lines kept through a load count again
    std::int64_t words = 0;
    std::int64_t characters = 0;
};

}  // namespace

WriterFrame::WriterFrame(ModuleViewInputs inputs, QWidget* parent)
    : ModuleView("Writer", std::move(inputs), parent) {
    session_ = std::make_unique<DocumentSession>("Writer", DocumentSession::SnapshotMode::Periodic, RecoveryStore(),
                                                 recent());
    session_->snapshot_payload = [this] { return serialize().to_dict(); };
    // The payload is parsed back and the result dropped; only whether from_dict throws matters
    // here.
    session_->snapshot_check = [](const json::Object& payload) { (void)KestrovaDocument::from_dict(payload); };
    session_->snapshot_title = [this] { return serialize().title; };
    session_->on_title_changed = [this](const std::string& title, bool dirty) {
        update_title_indicator(QString::fromStdString(title), dirty);
    };
    session_->on_recent_changed = [this] { report_recent_changed(); };
    session_->on_status = [this](const std::string& text) { set_status(QString::fromStdString(text)); };
    // Out-of-range stored zooms are clamped, e.g. 300 becomes 200 and 20 becomes 50.
    if (settings()) zoom_ = int(std::clamp<std::int64_t>(settings()->default_zoom, 50, 200));

    setObjectName(QStringLiteral("WriterFrame"));
    setAccessibleName(QStringLiteral("Writer"));
    // Ribbon, ruler, the page on its canvas holding the text area, status bar.
    build_window();
    // Focus given to the view (the shell shows it) lands in the text.
    setFocusProxy(text_);
    text_->set_padding(page_margins_, 60);
    QTextDocument* doc = text_->document();
    doc->setDocumentMargin(0);
    // Lines run left to right, as in the rest of the suite; it also spares
    // the layout a scan of every line's text for its direction on each edit.
    QTextOption option = doc->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    doc->setDefaultTextOption(option);
    doc->setUndoRedoEnabled(true);
    // The stored zoom, without a status text.
    apply_zoom_font();

    overlay_ = new MarkOverlay(doc, table_, this);
    connect(doc, &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { on_contents_change(position, removed, added); });
    text_->on_control_key = [this](int key) {
        guarded(this, message_title(), [&] {
            toggle_tag(key == Qt::Key_B   ? QStringLiteral("fmt_bold")
                       : key == Qt::Key_I ? QStringLiteral("fmt_italic")
                                          : QStringLiteral("fmt_underline"));
        });
        return true;
    };

    text_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(text_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { guarded(this, message_title(), [&] { open_spelling_menu(point); }); });
    // With no settings at all, live checking starts on.
    live_spell_ = settings() == nullptr || settings()->live_spellcheck;
    on_spell_check_due = [this] { run_spellcheck(); };
    spell_timer_.setSingleShot(true);
    // The pending flag is cleared before the check runs, so a later resume_timers does not start
    // the same check again.
    connect(&spell_timer_, &QTimer::timeout, this, [this] {
        spell_pending_ = false;
        if (on_spell_check_due) guarded(this, message_title(), on_spell_check_due);
    });

    bind_standard_shortcuts({[this] { new_document(true); }, [this] { open_document(); }, [this] { save(); },
                             [this] { save_as(); }});
    start_file_workflows();
    // The first empty document opens without asking to save.
    new_document(false);
}

WriterFrame::~WriterFrame() {
    // The children go after the members: nothing of theirs may reach the tag
    // table or the session once those are gone.
    spell_timer_.stop();
    autosave_timer_.stop();
    // F11 lives on the main window, which may outlive the view.
    delete focus_key_.data();
    // Cut before the overlay goes, so later document changes during teardown cannot reach
    // on_contents_change.
    disconnect(document(), nullptr, this, nullptr);
    // The overlay was given table_ at construction and is deleted here, before table_ is destroyed
    // as a member.
    delete overlay_;
    overlay_ = nullptr;
}

unsigned WriterFrame::operations() const {
    return unsigned(ViewOperation::NewItem) | unsigned(ViewOperation::OpenFile) |
           unsigned(ViewOperation::ConfirmClose) | unsigned(ViewOperation::RecoverRecord) |
           unsigned(ViewOperation::Zoom) | unsigned(ViewOperation::LiveSpellcheck);
}

QTextDocument* WriterFrame::document() const {
    return text_->document();
}

QString WriterFrame::plain_text() const {
    return document_text(*document());
}

void WriterFrame::set_status(const QString& text) {
    status_->setText(text);
}

QString WriterFrame::status_text() const {
    return status_->text();
}

QString WriterFrame::counts_text() const {
    return counts_->text();
}

QString WriterFrame::path_text() const {
    return path_->text();
}

// ---- timers -------------------------------------------------------------

void WriterFrame::schedule_spell_check(int delay_ms) {
    // Once stopped, no spell check is scheduled again.
    if (timers_stopped_) return;
    spell_pending_ = true;
    spell_delay_ = delay_ms;
    // While held, only the pending flag and delay are kept; resume_timers starts the timer with
    // them.
    if (!timers_held_) spell_timer_.start(delay_ms);
}

void WriterFrame::flush_pending() {
    session_->flush_snapshots();
}

// Reversible pause: resume_timers undoes it, unless stop_timers ran in between.
void WriterFrame::suspend_timers() {
    session_->hold_snapshots();
    timers_held_ = true;
    spell_timer_.stop();
    autosave_timer_.stop();
}

void WriterFrame::resume_timers() {
    if (timers_stopped_) return;
    session_->release_snapshots();
    timers_held_ = false;
    if (spell_pending_) spell_timer_.start(spell_delay_);
    schedule_autosave();
}

void WriterFrame::stop_timers() {
    session_->stop_snapshots();
    timers_stopped_ = true;
    spell_pending_ = false;
    spell_timer_.stop();
    autosave_timer_.stop();
}

// ---- changes, counts and title --------------------------------------------

void WriterFrame::on_contents_change(int position, int removed, int added) {
    // The edit counter and the spelling span follow every change, loads and formatting included,
    // so a check knows its results are stale.
    ++text_edits_;
    note_spell_edit(position, removed, added);
    // A load or a formatting step is not typing: no changed flag, recount or check from here.
    if (loading_ || formatting_depth_ > 0) return;
    // Typing, deleting, pasting, undo and redo: the text changed.
    session_->mark_changed();
    update_counts();
    schedule_spellcheck(false);
}

// Sums cached per-line counts and recounts only changed lines. Example: three lines of 2, 0 and 5
// characters give 7, plus 2 line breaks, 9 characters.
void WriterFrame::update_counts() {
    TextCounts total;
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        auto* cached = static_cast<LineCounts*>(block.userData());
        // A line is recounted when it has no cache, its revision moved, or its cache is from
        // before the latest load.
        if (!cached || cached->revision != block.revision() || cached->load != loads_) {
            if (!cached) {
                cached = new LineCounts;
                block.setUserData(cached);
            }
            const TextCounts counts = count_text(block.text());
            cached->revision = block.revision();
            cached->load = loads_;
            cached->words = counts.words;
            cached->characters = counts.characters;
        }
        total.words += cached->words;
        total.characters += cached->characters;
        ++lines;
    }
    // The line breaks between lines are characters too.
    total.characters += std::max(0, lines - 1);
    counts_->setText(writer::counts_text(total));
}

void WriterFrame::update_title_indicator(const QString& title, bool dirty) {
    // A changed document shows as "* " before the title.
    set_status(dirty ? QStringLiteral("* ") + title : title);
    report_title(title, dirty);
}

void WriterFrame::update_path_line() {
    const auto& path = session_->current_path();
    path_->setText(path ? qt_path(*path) : UNSAVED);
}

// ---- document state -------------------------------------------------------

KestrovaDocument WriterFrame::serialize() const {
    // Starts from the loaded document's unknown members and metadata so a save writes them back.
    KestrovaDocument out;
    out.extra = loaded_extra_;
    out.tags = collect_ranges(*document(), table_);
    if (!range_extras_.empty()) {
        for (TagRange& range : out.tags) {
            // Kept range members are matched by the tag, start and end strings that collect_ranges
            // gives; a range whose bounds changed loses them.
            const auto it = range_extras_.find(range_key(range.tag, range.start, range.end));
            if (it != range_extras_.end()) range.extra = it->second;
        }
    }
    const auto& path = session_->current_path();
    // The file's stem, e.g. "report.txt" gives "report".
    out.title = path ? path->stem().string() : UNTITLED.toStdString();
    out.text = plain_text().toStdString();
    out.metadata = loaded_metadata_;
    // saved_at and zoom always overwrite any values carried from the loaded metadata.
    out.metadata.set("saved_at", json::Value(local_timestamp()));
    out.metadata.set("zoom", json::Value(zoom_));
    out.format_version = NATIVE_FORMAT_VERSION;
    return out;
}

void WriterFrame::load_document(const KestrovaDocument& source, const std::optional<fs::path>& path) {
    // Old marks hold offsets into the old text, so they are dropped first.
    overlay_->forget_all();
    loading_ = true;
    // A new load number makes update_counts recount even lines whose revision did not change.
    ++loads_;
    std::vector<std::optional<std::pair<int, int>>> applied;
    // The caret waits at the start while the text goes in before it, so
    // that placing it needs no layout beyond the first line.
    QTextCursor caret = text_->textCursor();
    caret.movePosition(QTextCursor::Start);
    caret.setKeepPositionOnInsert(true);
    text_->setTextCursor(caret);
    // With no page size the layout ignores the change; giving the size back
    // lays the new text out as a whole, lazily, a screenful first.
    const QSizeF page = document()->pageSize();
    // The original page size is put back on both the failure and the success path.
    document()->setPageSize(QSizeF(0, 0));
    try {
        applied = load_into(*document(), table_, source);
    } catch (...) {
        document()->setPageSize(page);
        loading_ = false;
        throw;
    }
    document()->setPageSize(page);
    loading_ = false;
    loaded_extra_ = source.extra;
    loaded_metadata_ = source.metadata;
    range_extras_.clear();
    const LineIndex lines(plain_text());
    // applied runs parallel to source.tags; an empty entry is a range that was not applied and
    // keeps no members.
    for (std::size_t i = 0; i < source.tags.size(); ++i) {
        if (!applied[i] || source.tags[i].extra.empty()) continue;
        // Offsets are turned into position strings over the new text so the key matches what
        // serialize finds later.
        range_extras_[range_key(source.tags[i].tag, format_position(applied[i]->first, lines),
                                format_position(applied[i]->second, lines))] = source.tags[i].extra;
    }
    // The caret lands at the start of the newly loaded text.
    caret = QTextCursor(document());
    text_->setTextCursor(caret);
    session_->loaded(path);
    update_path_line();
    update_counts();
    // After a load, the spell check runs almost at once rather than after the typing delay.
    schedule_spellcheck(true);
}

// ---- marks ----------------------------------------------------------------

void WriterFrame::set_marks(const QString& tag, std::vector<std::pair<int, int>> stretches) {
    // The tag is created on first use, so marks can be set for names the table did not hold.
    const TagId id = table_.find(tag) ? *table_.find(tag) : table_.ensure(tag);
    // The search hit's background is set on each call, whatever the table held for it.
    if (tag == u"search_hit") {
        TagLook look;
        look.background = QColor(0xff, 0xe2, 0x8a);
        table_.configure(tag, look);
    }
    overlay_->set_marks(id, std::move(stretches));
}

std::vector<std::pair<int, int>> WriterFrame::marks(const QString& tag) const {
    const auto id = table_.find(tag);
    // An unknown tag has no marks.
    return id ? overlay_->marks(*id) : std::vector<std::pair<int, int>>{};
}

void WriterFrame::clear_marks(const QString& tag) {
    // Unknown tags are left alone and not created.
    if (const auto id = table_.find(tag)) overlay_->clear_marks(*id);
}

}  // namespace kestrova::writer
