#pragma once
// NotesFrame: the Notes module view. One collection of Markdown notes from
// the profile, listed with search and pins, edited beside a live preview and
// saved 750 ms after the last edit.

#include <QString>
#include <QTimer>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/collection_store.h"
#include "notes/model/markdown_preview.h"
#include "notes/model/note.h"
#include "notes/model/notes_store.h"
#include "ui/module_view.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QSplitter;
class QTextEdit;

namespace kestrova::notes {

class NoteListModel;

// Milliseconds from the last edit to the delayed save.
inline constexpr int SAVE_DELAY_MS = 750;

class NotesFrame : public ModuleView {
public:
    NotesFrame(ModuleViewInputs inputs, QWidget* parent,
               std::filesystem::path file = profile_path(NOTES_FILE_NAME));
    ~NotesFrame() override;

    // The module view contract.
    void new_item() override { new_note(); }
    void save_now() override { save_notes(); }
    void recover_record(const RecoveryRecord& record) override;
    void flush_pending() override;
    void suspend_timers() override;
    void resume_timers() override;
    void stop_timers() override;

    // Commits the editor and writes the collection; true when written.
    bool save_notes();
    // Restarts the delayed save (nothing while read-only).
    void schedule_save();
    // Rebuilds the list for the search text and selects the note at
    // `position` (the current note when absent) when it is listed.
    void refresh_list(std::optional<std::size_t> position = std::nullopt);

    // The ribbon's commands.
    void new_note();
    void delete_note();
    void duplicate_note();
    void import_markdown();
    void export_markdown();
    void toggle_preview();

    // State, for the shell's tests and the view's own.
    const std::vector<Note>& notes() const { return notes_; }
    std::optional<std::size_t> current_position() const { return current_; }
    bool read_only() const { return store_.read_only(); }
    const std::optional<std::string>& load_error() const { return load_error_; }
    bool save_pending() const { return save_timer_.isActive() || held_save_; }
    QString status_text() const;
    QString count_text() const;
    bool preview_visible() const;
    // How often the preview was rebuilt (each rebuild follows a text change).
    int preview_renders() const { return preview_renders_; }

    QLineEdit* search_field() const { return search_; }
    QListView* note_list() const { return list_; }
    QLineEdit* title_field() const { return title_; }
    QLineEdit* notebook_field() const { return notebook_; }
    QLineEdit* tags_field() const { return tags_; }
    QCheckBox* pinned_box() const { return pinned_; }
    QPlainTextEdit* editor() const { return editor_; }
    QTextEdit* preview() const { return preview_; }

protected:
    unsigned operations() const override;

private:
    void build();
    void load();
    void on_select();
    void load_note(std::size_t position);
    void clear_editor();
    // Copies the editor into the current note; true when it changed.
    bool commit_current();
    void editor_changed();
    void request_preview();
    void render_preview();
    CollectionSave write_collection();
    // Adds a note and saves; a note that would take notes.json over its limit
    // is taken out again and the refusal shown. True when kept.
    bool add_and_save(Note note, bool load_it);
    void set_status(const QString& text);
    // Drops the kept list order and search matches after any change of notes.
    void forget_order();
    void add_recent(const std::filesystem::path& path);

    NotesStore store_;
    std::vector<Note> notes_;
    std::optional<std::size_t> current_;
    std::optional<std::string> load_error_;
    // Every position in list order, kept between search keystrokes; dropped
    // whenever a note is added, removed or changed.
    std::optional<std::vector<std::size_t>> order_;
    // The last search (lower-cased) and its matches in list order: a longer
    // search that contains it only needs to look among those.
    std::string last_search_;
    std::vector<std::size_t> last_matches_;

    QTimer save_timer_;
    bool timers_held_ = false;
    bool timers_stopped_ = false;
    bool held_save_ = false;
    bool relisting_ = false;
    bool preview_requested_ = false;
    std::optional<QString> rendered_text_;
    std::vector<PreviewLine> rendered_lines_;
    int preview_renders_ = 0;

    NoteListModel* list_model_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLineEdit* notebook_ = nullptr;
    QLineEdit* tags_ = nullptr;
    QCheckBox* pinned_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QTextEdit* preview_ = nullptr;
    QSplitter* editor_split_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* count_ = nullptr;
};

}  // namespace kestrova::notes
