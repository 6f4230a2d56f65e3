#pragma once
// WriterFrame: the Writer's module view. One rich-text area whose look is
// carried by named tags (writer/model), the formatting and insert commands
// as methods, the document in and out of a KestrovaDocument, and the
// changed flag, title and counts through the document session.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document_formats/document_formats.h"
#include "spellcheck/spell_service.h"
#include "session/document_session.h"
#include "ui/module_view.h"
#include "writer/model/tag_table.h"

class QFrame;
class QMenu;
class QPoint;
class QLabel;
class QTextDocument;

namespace kestrova::writer {

class MarkOverlay;
class WriterCanvas;
class WriterRibbon;
class WriterRuler;
class WriterTextArea;

class WriterFrame : public ModuleView {
public:
    WriterFrame(ModuleViewInputs inputs, QWidget* parent);
    ~WriterFrame() override;

    // Module view contract.
    void new_item() override { new_document(true); }
    bool open_file(const std::filesystem::path& path) override { return open_document(path); }
    bool confirm_close() override { return confirm_discard_or_save(); }
    void flush_pending() override;
    void suspend_timers() override;
    void resume_timers() override;
    void stop_timers() override;

    // Document workflows.
    bool new_document(bool confirm = true);
    bool open_document(const std::optional<std::filesystem::path>& path = std::nullopt);
    bool confirm_discard_or_save();
    bool save();
    bool save_as();
    bool export_pdf();
    void print_document();

    // Document state.
    KestrovaDocument serialize() const;
    void load_document(const KestrovaDocument& document, const std::optional<std::filesystem::path>& path);

    // Formatting commands.
    void toggle_tag(const QString& tag);
    void apply_font_family();
    void apply_font_size();
    void choose_color();
    void choose_highlight();
    void apply_alignment(const QString& tag);
    void apply_paragraph_style(const QString& tag);
    void increase_indent();
    void decrease_indent();
    void apply_line_spacing(const QString& value);
    void line_spacing_options();
    void apply_paragraph_spacing(bool before);
    void remove_paragraph_spacing();
    void clear_formatting();
    void format_painter();
    void toggle_bullets();
    void toggle_numbers();

    // Inserts at the caret.
    void insert_page_break();
    void insert_symbol();
    void insert_link();
    void insert_text_table();
    void insert_image_reference();
    void insert_file_reference();
    void insert_datetime();
    void insert_rule();

    // Clipboard, selection and caret.
    void cut_text();
    void copy_text();
    void paste_text();
    void select_all();
    void goto_index(int position);

    // The choices the ribbon shows and edits.
    const QString& font_family_choice() const { return font_family_choice_; }
    void set_font_family_choice(const QString& family) { font_family_choice_ = family; }
    const QString& font_size_choice() const { return font_size_choice_; }
    void set_font_size_choice(const QString& size) { font_size_choice_ = size; }
    const QString& line_spacing_choice() const { return line_spacing_choice_; }
    const QString& line_spacing_label() const { return line_spacing_label_; }
    const QStringList& format_painter_tags() const { return format_painter_tags_; }
    int zoom() const override { return zoom_; }

    // Unsaved marks ("spell_error", "search_hit"), drawn over the text.
    void set_marks(const QString& tag, std::vector<std::pair<int, int>> stretches);
    void clear_marks(const QString& tag);
    std::vector<std::pair<int, int>> marks(const QString& tag) const;
    // Called when a live spell check is due (650 ms after a change, at once
    // after a load); the spelling tools install it.
    std::function<void()> on_spell_check_due;
    static constexpr int SPELL_DELAY_MS = 650;
    static constexpr int SPELL_IMMEDIATE_MS = 25;
    bool spell_check_scheduled() const { return spell_pending_; }
    int spell_check_delay() const { return spell_delay_; }
    // Runs the pending check now, as its timer would; false when none is due.
    bool run_due_spell_check();

    // Spelling tools.
    bool live_spellcheck() const override;
    void toggle_live_spellcheck() override;
    // (Re)starts the spell timer: 25 ms when immediate, else 650 ms; nothing
    // while live checking is off.
    void schedule_spellcheck(bool immediate = false);
    // Checks the whole text, marks what is misspelt and gives the count.
    int run_spellcheck();
    // Checks, then reports the count and the unique misspelt words.
    void check_document_spelling();
    // Selects the misspelt word after the caret (wrapping), checking again
    // first when the text changed since the last check.
    void next_misspelling();
    const std::vector<spellcheck::Misspelling>& last_misspellings() const { return last_misspellings_; }
    // Made on first use: loading the dictionaries must not slow the view's start.
    spellcheck::SpellService& spell_service();

    // The right-click menu for the text position `position`: suggestions,
    // add and ignore over a misspelt word (the spelling service's word
    // there), else Cut, Copy and Paste. The caller owns it.
    QMenu* spelling_menu(int position);
    // Opens it at a point of the text area's viewport.
    void open_spelling_menu(const QPoint& point);
    // Replaces [start, end) with the suggestion, keeping an initial capital.
    void replace_spelling(int start, int end, const QString& suggestion);
    void add_word_to_dictionary(const QString& word);
    // Opens a new non-modal window listing the personal words, to add and remove.
    QWidget* manage_personal_dictionary();

    // Find and replace. open_find shows the non-modal dialog (or raises it);
    // its buttons call these with the entries' texts. Matching ignores case
    // and the replacement is taken literally.
    void open_find();
    QWidget* find_window() const;
    // Marks the next match from the caret (wrapping); false when none.
    bool find_next(const QString& find);
    // Replaces the current hit if it still reads as the find text, then finds the next.
    void replace_current(const QString& find, const QString& replacement);
    // Replaces every match in one undo step; gives the count.
    int replace_all(const QString& find, const QString& replacement);

    // Parts the ribbon and the tools build on.
    WriterTextArea* text_area() const { return text_; }
    QTextDocument* document() const;
    DocumentSession& session() { return *session_; }
    const TagTable& tag_table() const { return table_; }
    QFrame* ribbon_host() const { return ribbon_host_; }
    void set_status(const QString& text);
    QString status_text() const;
    QString counts_text() const;
    QString path_text() const;
    // The text as the document holds it (line breaks as LF).
    QString plain_text() const;

    // ---- The window around the text: ribbon, ruler, page, zoom, focus mode.
    // Shows a ribbon tab ("Home", "Insert", "Layout", "Review", "View",
    // "Help"), building its groups afresh.
    void show_ribbon_tab(const QString& name);
    QString active_ribbon_tab() const;
    void toggle_ruler();
    bool ruler_visible() const { return ruler_visible_; }
    // Zooms the base font, 50..200 %. The label and the status change at
    // once; the font follows in the same event-loop turn, once for any
    // number of changes in that turn.
    void set_zoom(int value);
    // Hides the ribbon and the ruler, or shows them again; F11 on the window
    // toggles from the first time on.
    void toggle_focus_mode();
    bool focus_mode() const { return focus_mode_; }
    // The left and right padding of the text: at least 20 pixels.
    void set_page_margins(int pixels);
    int page_margins() const { return page_margins_; }
    void show_word_count();
    void show_shortcuts();
    void show_writer_about();
    void open_writer_data_folder();
    // The ribbon's live spell box: stores the switch in the settings, then
    // applies it as the settings page does.
    void set_live_spellcheck(bool on);
    // "Words: …", "Characters: …", "Paragraph lines: …" on three lines.
    QString word_count_text() const;
    // Moves the caret without scrolling or taking the focus.
    void move_caret_quietly(int position);
    WriterRibbon* ribbon() const { return ribbon_; }
    WriterRuler* ruler() const { return ruler_; }
    WriterCanvas* canvas() const { return canvas_; }
    QFrame* page() const { return page_; }
    QLabel* zoom_label() const { return zoom_label_; }

protected:
    unsigned operations() const override;

private:
    // The window's layout, the status bar and the page on its canvas.
    void build_window();
    QWidget* build_status_bar();
    void apply_zoom_font();
    void place_page();

    // Target stretches, as [start, end) offsets.
    std::pair<int, int> selection_or_line() const;
    std::pair<int, int> paragraphs() const;
    std::pair<int, int> selected_lines() const;

    // Formatting runs under this guard: Qt reports it as an equal-length
    // replacement, which must not count as typing.
    void formatting(const std::function<void()>& change);
    TagId define(const QString& name, const TagLook& look);
    void add_tag(const QString& name, int from, int to);
    void remove_tags(int from, int to, const std::function<bool(const QString&)>& which);
    void formatting_changed();

    void insert_at_caret(const QString& text);
    void on_contents_change(int position, int removed, int added);
    void update_counts();
    void update_title_indicator(const QString& title, bool dirty);
    void update_path_line();
    void schedule_spell_check(int delay_ms);
    void cancel_spell_check();
    bool write_to(const std::filesystem::path& path);

    std::unique_ptr<DocumentSession> session_;
    TagTable table_;
    WriterTextArea* text_ = nullptr;
    MarkOverlay* overlay_ = nullptr;
    QFrame* ribbon_host_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* path_ = nullptr;
    QTimer spell_timer_;
    bool timers_held_ = false;
    bool timers_stopped_ = false;
    bool spell_pending_ = false;
    int spell_delay_ = 0;

    int formatting_depth_ = 0;
    bool loading_ = false;
    int loads_ = 0;
    int zoom_ = 100;
    QString font_family_choice_ = QStringLiteral("Segoe UI");
    QString font_size_choice_ = QStringLiteral("11");
    QString line_spacing_choice_ = QStringLiteral("1.15");
    QString line_spacing_label_ = QStringLiteral("\u2195  1.15");
    QStringList format_painter_tags_;

    // What the loaded document held that the editor does not use, written
    // back by serialize: unknown top-level members, the metadata, and the
    // unknown members of ranges by (tag, start, end) as saved.
    json::Object loaded_extra_;
    json::Object loaded_metadata_;
    std::map<std::string, json::Object> range_extras_;

    // Spelling: each line's misspellings (offsets within the line) by its
    // text, so a check after a keystroke only checks the lines that changed.
    // Dropped when the personal words change.
    std::unique_ptr<spellcheck::SpellService> spell_service_;
    std::vector<spellcheck::Misspelling> last_misspellings_;
    std::map<std::u16string, std::vector<spellcheck::Misspelling>> line_cache_;
    std::uint64_t cache_generation_ = 0;
    bool live_spell_ = true;
    // Counts text changes; last_misspellings_ holds for text_edits_ == checked_edits_.
    std::uint64_t text_edits_ = 0;
    std::uint64_t checked_edits_ = 0;
    // What changed since the last check, so the next one re-checks only
    // those lines: the span [spell_dirty_from_, spell_dirty_to_] in current
    // offsets (from -1: nothing), the length then, and whether the marks and
    // last_misspellings_ still stand for the whole text less that span.
    void note_spell_edit(int position, int removed, int added);
    int spell_dirty_from_ = -1;
    int spell_dirty_to_ = -1;
    int checked_length_ = 0;
    int checked_loads_ = -1;
    bool spell_whole_ = true;
    std::size_t lines_checked_ = 0;

public:
    // How many lines the last check looked at (all of them, or the edited ones).
    std::size_t spell_lines_checked() const { return lines_checked_; }

private:
    QPointer<QWidget> find_window_;

    // ---- file workflows (writer_workflows.cpp) ----
public:
    void recover_record(const RecoveryRecord& record) override;
    // One autosave round: a recovery snapshot when the document is changed,
    // then the next round, max(10, autosave_seconds) seconds on.
    void autosave();
    bool autosave_scheduled() const { return autosave_timer_.isActive(); }
    int autosave_interval_ms() const { return autosave_timer_.interval(); }

private:
    void start_file_workflows();
    void schedule_autosave();
    // The document of `path` by its extension; nothing when the user
    // cancelled a conversion. Slow readings run behind the busy dialog.
    std::optional<std::pair<KestrovaDocument, std::string>> read_file(const std::filesystem::path& path);
    QTimer autosave_timer_;
    // The window around the text.
    WriterRibbon* ribbon_ = nullptr;
    WriterRuler* ruler_ = nullptr;
    WriterCanvas* canvas_ = nullptr;
    QFrame* page_ = nullptr;
    QLabel* zoom_label_ = nullptr;
    bool ruler_visible_ = true;
    bool focus_mode_ = false;
    bool zoom_pending_ = false;
    int page_margins_ = 72;
    QPointer<QObject> focus_key_;
};

}  // namespace kestrova::writer
