/*
 * Implements the Notes module view. It builds the ribbon, search field, list, field bar, editor
 * and preview, then loads the collection into notes_, which is the only copy the view edits.
 * current_ is the position shown in the editor. commit_current copies the editor into that note
 * before anything reads, lists, saves or replaces notes, and edits schedule a single-shot timed
 * save. The list order and the last search's matches are cached; forget_order must run whenever
 * notes_ changes. The relisting_ flag keeps refresh_list's own selection changes from reloading
 * the editor.
 */
#include "notes/view/notes_frame.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <functional>
#include <utility>

#include "core/atomic_write.h"
#include "core/recent_files.h"
#include "data_boundary/text.h"
#include "notes/model/errors.h"
#include "notes/model/markdown_preview.h"
#include "notes/model/note_list.h"
#include "notes/view/note_list_model.h"
#include "notes/view/preview_document.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/styles.h"
#include "ui/widgets.h"

namespace kestrova::notes {

namespace {

// The explicit length is needed because a string_view need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string utf8(const QString& text) { return text.toStdString(); }

// "Notes — {title}", the title the shell puts before its own name.
QString window_title(const QString& title) { return QStringLiteral("Notes \u2014 ") + title; }

// Applies the same empty-title default as edit_note, so the window title names the note as it
// would be stored.
QString field_title(const QLineEdit* field) {
    const QString title = field->text().trimmed();
    return title.isEmpty() ? qtext(DEFAULT_TITLE) : title;
}

}  // namespace

// build must run before load, because load fills the list model, the count and the status that
// build creates.
NotesFrame::NotesFrame(ModuleViewInputs inputs, QWidget* parent, std::filesystem::path file)
    : ModuleView("Notes", std::move(inputs), parent), store_(std::move(file)) {
    // Single-shot, and start() on a running timer restarts it, so a burst of edits yields one save
    // SAVE_DELAY_MS after the last edit.
    save_timer_.setSingleShot(true);
    save_timer_.setInterval(SAVE_DELAY_MS);
    QObject::connect(&save_timer_, &QTimer::timeout, this, [this] {
        // A timed save reports in the status line; nothing may escape a timer.
        try {
            save_notes();
        } catch (const std::exception& error) {
            set_status(QStringLiteral("Notes were not saved: ") + QString::fromUtf8(error.what()));
        }
    });
    build();
    load();
}

NotesFrame::~NotesFrame() = default;

// A bit mask of the ViewOperation flags this view handles.
unsigned NotesFrame::operations() const {
    return static_cast<unsigned>(ViewOperation::NewItem) | static_cast<unsigned>(ViewOperation::SaveNow) |
           static_cast<unsigned>(ViewOperation::RecoverRecord);
}

void NotesFrame::build() {
    setObjectName(QStringLiteral("notes-frame"));
    setAccessibleName(QStringLiteral("Notes"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    const QString title = message_title();
    RibbonStrip::Look look;
    look.label_color = "orchid";
    auto* ribbon = new RibbonStrip(this, QStringLiteral("NOTES"), look);
    // Save Now has no entry because save_notes returns bool and does not fit the void() member
    // pointer type; the loop wraps it in its own lambda.
    const std::pair<const char*, void (NotesFrame::*)()> commands[] = {
        {"New Note", &NotesFrame::new_note},
        {"Delete", &NotesFrame::delete_note},
        {"Duplicate", &NotesFrame::duplicate_note},
        {"Import Markdown", &NotesFrame::import_markdown},
        {"Export Markdown", &NotesFrame::export_markdown},
        {"Toggle Preview", &NotesFrame::toggle_preview},
        {"Save Now", nullptr},
    };
    for (const auto& [label, command] : commands) {
        std::function<void()> run = command ? std::function<void()>([this, command] { (this->*command)(); })
                                            : std::function<void()>([this] { save_notes(); });
        QPushButton* button = ribbon_button(ribbon, QString::fromLatin1(label), std::move(run), std::nullopt, false,
                                            std::nullopt, title);
        button->setAccessibleName(QString::fromLatin1(label));
        ribbon->add(button);
    }
    root->addWidget(ribbon);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setAccessibleName(QStringLiteral("Notes panes"));
    split->setChildrenCollapsible(false);
    root->addWidget(split, 1);

    // The left panel: search and list.
    auto* left = new QFrame(split);
    set_role(left, "panel");
    left->setAccessibleName(QStringLiteral("Note list panel"));
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(0);
    QLabel* search_label = plain_label(left, QStringLiteral("SEARCH"));
    search_label->setFont(suite_font(10, FontFace::Semibold));
    set_text_color(search_label, "orchid");
    search_label->setStyleSheet(QStringLiteral("background: transparent;"));
    search_label->setContentsMargins(12, 12, 0, 5);
    left_layout->addWidget(search_label);
    search_ = new QLineEdit(left);
    search_->setAccessibleName(QStringLiteral("Search notes"));
    search_->setClearButtonEnabled(true);
    // The clear button only exists once setClearButtonEnabled(true) has run, as a tool button
    // child of the field.
    for (QToolButton* clear : search_->findChildren<QToolButton*>()) {
        clear->setAccessibleName(QStringLiteral("Clear search"));
    }
    auto* search_box = new QWidget(left);
    auto* search_layout = new QVBoxLayout(search_box);
    search_layout->setContentsMargins(12, 0, 12, 8);
    search_layout->addWidget(search_);
    left_layout->addWidget(search_box);

    // The model reads notes_ by reference, so positions it lists must be reset whenever notes_
    // changes.
    list_model_ = new NoteListModel(notes_, this);
    list_ = new QListView(left);
    list_->setAccessibleName(QStringLiteral("Notes"));
    list_->setModel(list_model_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFont(suite_font(10));
    list_->setStyleSheet(QStringLiteral("QListView { background-color: #101827; color: %1; border: none; outline: 0; }"
                                        "QListView::item { padding: 3px 2px; }"
                                        "QListView::item:selected { background-color: #5a3e73; color: #ffffff; }")
                             .arg(qtext(COLORS.at("text"))));
    auto* list_box = new QWidget(left);
    auto* list_layout = new QVBoxLayout(list_box);
    list_layout->setContentsMargins(10, 10, 10, 10);
    list_layout->addWidget(list_);
    left_layout->addWidget(list_box, 1);

    // The editor area: the fields bar, then editor and preview side by side.
    auto* right = new QWidget(split);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(0);
    auto* bar = new QFrame(right);
    set_role(bar, "card");
    bar->setFixedHeight(72);
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(14, 0, 14, 0);
    bar_layout->setSpacing(10);
    title_ = new QLineEdit(bar);
    title_->setAccessibleName(QStringLiteral("Note title"));
    title_->setFont(suite_font(14, FontFace::Semibold));
    bar_layout->addWidget(title_, 1);
    // The width is the advance of '0' times the character count plus 12 pixels. With an advance of
    // 8, the notebook field gets 8 × 16 + 12 = 140 pixels.
    const auto chars_wide = [](QLineEdit* field, int chars) {
        field->setFixedWidth(QFontMetrics(field->font()).horizontalAdvance(QLatin1Char('0')) * chars + 12);
    };
    notebook_ = new QLineEdit(bar);
    notebook_->setAccessibleName(QStringLiteral("Notebook"));
    notebook_->setPlaceholderText(QStringLiteral("Notebook"));
    chars_wide(notebook_, 16);
    bar_layout->addWidget(notebook_);
    tags_ = new QLineEdit(bar);
    tags_->setAccessibleName(QStringLiteral("Tags"));
    tags_->setPlaceholderText(QStringLiteral("Tags"));
    chars_wide(tags_, 24);
    bar_layout->addWidget(tags_);
    pinned_ = new QCheckBox(QStringLiteral("Pinned"), bar);
    pinned_->setAccessibleName(QStringLiteral("Pinned"));
    // The theme's indicator is dark on the bar; draw one in the suite's colours.
    pinned_->setStyleSheet(QStringLiteral("QCheckBox { background: transparent; spacing: 7px; }"
                                          "QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %1;"
                                          " background-color: #101827; }"
                                          "QCheckBox::indicator:checked { background-color: %2; }")
                               .arg(qtext(COLORS.at("muted")), qtext(COLORS.at("orchid"))));
    bar_layout->addWidget(pinned_);
    right_layout->addWidget(bar);

    editor_split_ = new QSplitter(Qt::Horizontal, right);
    editor_split_->setAccessibleName(QStringLiteral("Editor and preview"));
    editor_split_->setChildrenCollapsible(false);
    editor_ = new QPlainTextEdit(editor_split_);
    // Focus given to the view (the shell shows it) lands in the note.
    setFocusProxy(editor_);
    editor_->setAccessibleName(QStringLiteral("Note text"));
    editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(suite_font(11));
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: #fdfcf8; color: #202124;"
                                          " selection-background-color: #9dc9ff; selection-color: #202124;"
                                          " border: none; padding: 24px 30px; }"));
    preview_ = new QTextEdit(editor_split_);
    preview_->setAccessibleName(QStringLiteral("Preview"));
    preview_->setReadOnly(true);
    preview_->setUndoRedoEnabled(false);
    preview_->setLineWrapMode(QTextEdit::WidgetWidth);
    preview_->setFrameShape(QFrame::NoFrame);
    preview_->setFont(suite_font(11));
    preview_->setStyleSheet(QStringLiteral("QTextEdit { background-color: #161d2c; color: %1; border: none;"
                                           " padding: 24px 28px; }")
                                .arg(qtext(COLORS.at("text"))));
    editor_split_->addWidget(editor_);
    editor_split_->addWidget(preview_);
    editor_split_->setStretchFactor(0, 1);
    editor_split_->setStretchFactor(1, 1);
    right_layout->addWidget(editor_split_, 1);

    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 7);
    // These are starting widths only; the stretch factors above share any later resize at 2 to 7.
    split->setSizes({270, 1040});

    auto* status_bar = new StatusBar(this);
    status_ = status_bar->add_left(QStringLiteral("Ready"));
    status_->setAccessibleName(QStringLiteral("Notes status"));
    count_ = status_bar->add_right(QStringLiteral("0 notes"), true);
    count_->setAccessibleName(QStringLiteral("Note count"));
    root->addWidget(status_bar);

    // Only the user's own edits count: loading a note writes the fields with
    // their signals held, so looking at a note never schedules a save.
    QObject::connect(editor_, &QPlainTextEdit::textChanged, this, [this] { editor_changed(); });
    // textEdited fires only for typing, unlike textChanged, so the line fields need no blocking.
    // The editor and checkbox signals also fire on programmatic changes, which is why load_note
    // and clear_editor block them.
    for (QLineEdit* field : {title_, notebook_, tags_}) {
        QObject::connect(field, &QLineEdit::textEdited, this, [this] { editor_changed(); });
    }
    QObject::connect(pinned_, &QCheckBox::toggled, this, [this] { editor_changed(); });
    // Commits first so the search reads the note as the editor shows it.
    QObject::connect(search_, &QLineEdit::textChanged, this, [this] {
        guarded(this, message_title(), [this] {
            commit_current();
            refresh_list();
        });
    });
    QObject::connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // refresh_list's model reset and reselection emit this signal; ignoring it lets
        // refresh_list decide alone whether a note is loaded.
        if (relisting_) return;
        guarded(this, message_title(), [this] { on_select(); });
    });

    StandardCommands shortcuts;
    shortcuts.new_document = [this] { guarded(this, message_title(), [this] { new_note(); }); };
    shortcuts.save = [this] { guarded(this, message_title(), [this] { save_notes(); }); };
    bind_standard_shortcuts(std::move(shortcuts));
}

void NotesFrame::set_status(const QString& text) { status_->setText(text); }

// Clearing last_search_ as well ensures the next refresh never narrows from matches taken under an
// old order.
void NotesFrame::forget_order() {
    order_.reset();
    last_search_.clear();
    last_matches_.clear();
}

QString NotesFrame::status_text() const { return status_->text(); }

QString NotesFrame::count_text() const { return count_->text(); }

bool NotesFrame::preview_visible() const { return !preview_->isHidden(); }

// notes_ is replaced wholesale, so current_ and the cached order are reset before any list or save
// touches them.
void NotesFrame::load() {
    NotesLoad loaded = store_.load();
    notes_ = std::move(loaded.notes);
    forget_order();
    load_error_ = std::move(loaded.error);
    current_.reset();
    // The welcome note is added only when no file existed and writing is allowed. An existing but
    // empty or refused collection stays empty and is never overwritten here.
    if (notes_.empty() && !loaded.existed && !loaded.read_only) {
        // Saved before any note is in the editor, so nothing is committed into it.
        notes_.push_back(welcome_note());
        save_notes();
    }
    if (!notes_.empty()) {
        // Because current_ is empty, refresh_list loads position 0 into the editor, unless the
        // current search hides it.
        refresh_list(std::size_t{0});
        // A newer collection is shown read-only; say so, since it is never saved.
        if (store_.read_only() && load_error_) set_status(qtext(*load_error_));
    } else {
        current_.reset();
        list_model_->set_positions({});
        clear_editor();
        count_->setText(qtext(notes::count_text(0)));
        set_status(qtext(notes_messages::NOT_LOADED));
    }
}

// Refreshes the list with the current search and selects a note. It narrows the search instead of
// scanning every note when the new needle contains the last one. For example, after "at" matched
// 40 notes, "cat" re-searches only those 40, since any text containing "cat" contains "at".
void NotesFrame::refresh_list(std::optional<std::size_t> position) {
    relisting_ = true;
    if (!order_) order_ = list_order(notes_);
    const std::string search = utf8(search_->text());
    std::string needle = lower_text(text::trim_unicode(search));
    const bool narrower = !last_search_.empty() && needle.find(last_search_) != std::string::npos;
    // matching trims and lower-cases the raw search again itself, giving the same needle.
    last_matches_ = matching(notes_, narrower ? last_matches_ : *order_, search);
    last_search_ = std::move(needle);
    list_model_->set_positions(last_search_.empty() ? *order_ : last_matches_);
    // An explicit position wins; otherwise the current note is reselected if it is still listed.
    // If it is not, the selection is cleared but the editor keeps that note and current_.
    const std::optional<std::size_t> target = position ? position : current_;
    const int row = target ? list_model_->row_of(*target) : -1;
    if (row >= 0) {
        const QModelIndex index = list_model_->index(row);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
        // The editor already holds the current note, committed just before:
        // loading it again would only reset its cursor and undo history.
        if (target != current_) load_note(*target);
    } else {
        list_->selectionModel()->clearSelection();
    }
    // The count shows the whole collection, not just the matches.
    count_->setText(qtext(notes::count_text(notes_.size())));
    relisting_ = false;
}

// Follows the user's selection: the edits in the old note are committed before the new one
// replaces the editor. Committing never moves notes within notes_, so the position read from the
// model stays valid.
void NotesFrame::on_select() {
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return;
    const int row = selected.front().row();
    const std::vector<std::size_t>& positions = list_model_->positions();
    if (row < 0 || static_cast<std::size_t>(row) >= positions.size()) return;
    const std::size_t position = positions[static_cast<std::size_t>(row)];
    if (current_ == position) return;
    commit_current();
    load_note(position);
}

void NotesFrame::load_note(std::size_t position) {
    // A stale position is ignored and leaves current_ unchanged.
    if (position >= notes_.size()) return;
    current_ = position;
    const Note& note = notes_[position];
    {
        const QSignalBlocker title_block(title_);
        const QSignalBlocker notebook_block(notebook_);
        const QSignalBlocker tags_block(tags_);
        const QSignalBlocker pinned_block(pinned_);
        const QSignalBlocker editor_block(editor_);
        title_->setText(qtext(note.title));
        notebook_->setText(qtext(note.notebook));
        tags_->setText(qtext(note.tags));
        pinned_->setChecked(note.pinned);
        editor_->setPlainText(qtext(note.body));
    }
    render_preview();
    set_status(QStringLiteral("Editing ") + qtext(note.title));
    // Passes false, where editor_changed passes true after an edit.
    report_title(window_title(qtext(note.title)), false);
}

// Empties the fields silently but leaves current_ alone; callers reset it themselves where no note
// should be current.
void NotesFrame::clear_editor() {
    const QSignalBlocker title_block(title_);
    const QSignalBlocker notebook_block(notebook_);
    const QSignalBlocker tags_block(tags_);
    const QSignalBlocker pinned_block(pinned_);
    const QSignalBlocker editor_block(editor_);
    title_->clear();
    notebook_->clear();
    tags_->clear();
    pinned_->setChecked(false);
    editor_->clear();
    render_preview();
}

// Returns true only when edit_note reports a real change. The cached order is then dropped, since
// pin, title, tags or updated_at may have moved the note or changed its search text.
bool NotesFrame::commit_current() {
    if (!current_ || *current_ >= notes_.size()) return false;
    NoteFields fields;
    fields.title = utf8(title_->text());
    fields.notebook = utf8(notebook_->text());
    fields.tags = utf8(tags_->text());
    fields.pinned = pinned_->isChecked();
    fields.body = utf8(editor_->toPlainText());
    if (!edit_note(notes_[*current_], fields)) return false;
    forget_order();
    return true;
}

// With no current note, typing goes nowhere: nothing renders, saves or marks the title.
void NotesFrame::editor_changed() {
    if (!current_) return;
    request_preview();
    schedule_save();
    report_title(window_title(field_title(title_)), true);
}

void NotesFrame::request_preview() {
    // Keys typed in one turn of the event loop render once, after them.
    if (preview_requested_) return;
    preview_requested_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            preview_requested_ = false;
            render_preview();
        },
        Qt::QueuedConnection);
}

void NotesFrame::render_preview() {
    // A hidden preview is skipped; toggle_preview renders when it is shown again.
    if (preview_->isHidden()) return;
    QString text = editor_->toPlainText();
    // Text equal to the last rendered text is not rendered again, which also covers reselecting
    // the same note. The previous lines are passed alongside the new ones so update_preview can
    // work from both.
    if (rendered_text_ && *rendered_text_ == text) return;
    std::vector<PreviewLine> lines = render_markdown(utf8(text));
    update_preview(*preview_->document(), rendered_lines_, lines);
    rendered_lines_ = std::move(lines);
    rendered_text_ = std::move(text);
    ++preview_renders_;
}

void NotesFrame::schedule_save() {
    // A read-only collection or stopped timers never save by timer. While timers are held, the
    // request is only remembered for resume_timers.
    if (store_.read_only() || timers_stopped_) return;
    if (timers_held_) {
        held_save_ = true;
        return;
    }
    save_timer_.start();
}

CollectionSave NotesFrame::write_collection() {
    // Stopping the timer first means a save already due does not run again right after this one.
    save_timer_.stop();
    held_save_ = false;
    // A read-only collection is not committed into, so what the editor shows stays out of notes_.
    if (!store_.read_only()) commit_current();
    CollectionSave result = store_.save(notes_);
    if (!result.status.empty()) set_status(qtext(result.status));
    return result;
}

// Any status from the store has already been shown by write_collection; only the written flag is
// returned.
bool NotesFrame::save_notes() { return write_collection().written; }

// Appends a note and saves at once. With load_it false, the editor stays on the previous note
// through the save, and refresh_list(added) then loads the new note only if the search lists it.
// If the store refuses the file as too large, the note is removed again, the previous note or an
// empty editor is restored, and a warning is shown.
bool NotesFrame::add_and_save(Note note, bool load_it) {
    const std::optional<std::size_t> previous = current_;
    notes_.push_back(std::move(note));
    forget_order();
    const std::size_t added = notes_.size() - 1;
    if (load_it) load_note(added);
    const CollectionSave saved = write_collection();
    if (saved.too_large) {
        notes_.pop_back();
        forget_order();
        if (load_it) {
            current_ = previous;
            if (previous) load_note(*previous);
            else clear_editor();
        }
        refresh_list();
        // The store's error is preferred, with its status as the fallback text.
        show_message(MessageKind::Warning, this, message_title(), qtext(saved.error.value_or(saved.status)));
        return false;
    }
    refresh_list(added);
    return true;
}

void NotesFrame::new_note() {
    // Without this commit, add_and_save would load the new note over the editor and the old note's
    // unsaved edits would be lost.
    commit_current();
    TextPrompt prompt;
    prompt.title = QStringLiteral("New note");
    prompt.label = QStringLiteral("Title:");
    prompt.initial = qtext(NEW_NOTE_TITLE);
    const std::optional<QString> answer = ask_text(this, prompt);
    // A cancelled prompt or empty answer still makes a note, titled "New Note".
    const QString title = answer && !answer->isEmpty() ? *answer : qtext(NEW_NOTE_TITLE);
    if (add_and_save(Note::create(utf8(title)), true)) editor_->setFocus(Qt::OtherFocusReason);
}

void NotesFrame::delete_note() {
    if (!current_ || *current_ >= notes_.size()) return;
    const QString question = QStringLiteral("Delete \"%1\"?").arg(qtext(notes_[*current_].title));
    if (!ask_yes_no(this, message_title(), question)) return;
    // Only the note at this place goes: stored identifiers need not be unique.
    notes_.erase(notes_.begin() + static_cast<std::ptrdiff_t>(*current_));
    // An empty collection gets a fresh note, so the editor always has one to show.
    if (notes_.empty()) notes_.push_back(Note::create());
    forget_order();
    // The deleted note's editor content is dropped, never committed elsewhere.
    current_.reset();
    load_note(0);
    // Saved after load_note(0), so the commit inside the save finds fields equal to note 0 and
    // changes nothing.
    save_notes();
    refresh_list(std::size_t{0});
}

void NotesFrame::duplicate_note() {
    if (!current_ || *current_ >= notes_.size()) return;
    // The copy holds what the editor shows, typed a moment ago or not.
    if (commit_current()) schedule_save();
    add_and_save(notes::duplicate_note(notes_[*current_]), false);
}

void NotesFrame::import_markdown() {
    FileRequest request;
    request.title = QStringLiteral("Import Markdown");
    request.types = {{QStringLiteral("Markdown and text"), {QStringLiteral("*.md"), QStringLiteral("*.txt")}}};
    const std::optional<QString> chosen = choose_open_file(this, request);
    if (!chosen) return;
    const std::filesystem::path path(chosen->toStdString());
    if (commit_current()) schedule_save();
    // import_note throws for an unreadable or oversize file before anything is added. The file
    // enters the recent list only after the note was saved.
    if (!add_and_save(import_note(path), false)) return;
    add_recent(path);
}

void NotesFrame::export_markdown() {
    if (!current_ || *current_ >= notes_.size()) return;
    // The file holds what the editor shows, typed a moment ago or not.
    if (commit_current()) schedule_save();
    const Note& note = notes_[*current_];
    FileRequest request;
    request.title = QStringLiteral("Export Markdown");
    request.types = {{QStringLiteral("Markdown"), {QStringLiteral("*.md")}},
                     {QStringLiteral("Text"), {QStringLiteral("*.txt")}}};
    request.initial_path = qtext(export_file_name(note.title));
    request.default_suffix = QStringLiteral(".md");
    const std::optional<QString> chosen = choose_save_file(this, request);
    if (!chosen) return;
    const std::filesystem::path path(chosen->toStdString());
    // Writes the committed body, the same text the editor shows after the commit above.
    atomic_write_text(path, notes_[*current_].body);
    set_status(QStringLiteral("Exported ") + QString::fromStdString(path.filename().string()));
    add_recent(path);
}

void NotesFrame::toggle_preview() {
    // Flips visibility. Renders skipped while hidden are caught up here, on show.
    preview_->setVisible(preview_->isHidden());
    if (!preview_->isHidden()) render_preview();
}

void NotesFrame::add_recent(const std::filesystem::path& path) {
    if (RecentFiles* list = recent()) list->add(path, "Notes");
}

void NotesFrame::recover_record(const RecoveryRecord& record) {
    // Returns with nothing changed for another module's record. A bad payload throws inside
    // recover, before notes_ is touched.
    std::optional<std::vector<Note>> recovered = store_.recover(record);
    if (!recovered) return;
    // Drops a pending save of the old collection. current_ is reset before any save can commit the
    // old editor into the recovered notes.
    save_timer_.stop();
    held_save_ = false;
    notes_ = std::move(*recovered);
    forget_order();
    current_.reset();
    load_error_.reset();
    if (!notes_.empty()) {
        refresh_list(std::size_t{0});
    } else {
        list_model_->set_positions({});
        clear_editor();
        count_->setText(qtext(notes::count_text(0)));
    }
    set_status(qtext(notes_messages::RECOVERED));
    // Loading a note no longer saves, so the recovered collection is written
    // by a save of its own.
    schedule_save();
}

void NotesFrame::flush_pending() {
    // Saves at once only when save_pending() reports an outstanding save.
    if (save_pending()) save_notes();
}

void NotesFrame::suspend_timers() {
    if (timers_stopped_) return;
    timers_held_ = true;
    // A running timer is turned into held_save_, so the save is not lost while held.
    if (save_timer_.isActive()) {
        save_timer_.stop();
        held_save_ = true;
    }
}

void NotesFrame::resume_timers() {
    if (timers_stopped_ || !timers_held_) return;
    timers_held_ = false;
    if (held_save_) {
        held_save_ = false;
        // Restarts with the full delay, not with the time that was left.
        save_timer_.start();
    }
}

void NotesFrame::stop_timers() {
    // Permanent: afterwards schedule_save, suspend_timers and resume_timers do nothing.
    timers_stopped_ = true;
    timers_held_ = false;
    held_save_ = false;
    save_timer_.stop();
}

ModuleView* make_view(const std::string&, ModuleViewInputs inputs, QWidget* parent) {
    // The module name is ignored; the frame uses its default notes file.
    return new NotesFrame(std::move(inputs), parent);
}

}  // namespace kestrova::notes
