#pragma once
// The Slides module: the slide list, a live preview, the form that edits the
// current slide, the slide commands, the presenter and every file workflow,
// with the file and recovery bookkeeping in the shared document session.

#include <QPointer>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/recovery_store.h"
#include "session/document_session.h"
#include "slides/model/deck_model.h"
#include "slides/view/presenter_window.h"
#include "slides/view/slide_painter.h"
#include "ui/module_view.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace kestrova::slides {

class SlideCanvas;

class SlidesFrame : public ModuleView {
public:
    SlidesFrame(ModuleViewInputs inputs, QWidget* parent, RecoveryStore store = RecoveryStore());
    ~SlidesFrame() override;

    // File workflows; each returns whether it went through.
    bool new_deck();
    bool open_deck(std::optional<std::filesystem::path> path = std::nullopt);
    bool save();
    bool save_as();
    bool export_pptx();
    bool confirm_discard();

    // Slide commands.
    void add_slide();
    void duplicate_slide();
    void delete_slide();
    void move_slide(int delta);
    void add_image();
    void present();

    void refresh_slides(std::optional<std::size_t> select = std::nullopt);
    void load_form(std::size_t index);
    void render_slide();
    // The slide selected in the list, or the first without a selection.
    std::size_t current_index() const;
    const SlideModel& current_slide() const;

    // The module view contract.
    void new_item() override { new_deck(); }
    bool open_file(const std::filesystem::path& path) override { return open_deck(path); }
    bool confirm_close() override { return confirm_discard(); }
    void recover_record(const RecoveryRecord& record) override;
    void flush_pending() override;
    void suspend_timers() override;
    void resume_timers() override;
    void stop_timers() override;

    // For tests and benchmarks.
    const DeckModel& deck() const { return deck_; }
    DocumentSession& session() { return session_; }
    QListWidget* slide_list() const { return list_; }
    QLineEdit* title_entry() const { return title_; }
    QPlainTextEdit* body_edit() const { return body_; }
    QPlainTextEdit* notes_edit() const { return notes_; }
    QComboBox* theme_box() const { return theme_; }
    QWidget* canvas() const;
    QString status_text() const;
    QString position_text() const;
    PresenterWindow* presenter() const { return presenter_; }
    const PictureCache& pictures() const { return pictures_; }

protected:
    unsigned operations() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void form_changed();
    void slide_selected(int row);
    // A deck change that moves or adds slides: dirty, snapshot, list rebuilt.
    void structure_changed(std::size_t select);
    bool write(const std::filesystem::path& destination);
    std::optional<std::filesystem::path> ask_destination(bool pptx_only);
    void replace_deck(DeckModel deck);
    void set_status(const QString& text);
    void set_position();
    void error(const QString& text);
    bool at_slide_limit();

    // Snapshot shares of the slides: a slide is copied again only after it
    // changed (null entries), so a snapshot costs the user-interface thread
    // one slide's copy and the writer thread makes the payload.
    std::function<json::Object()> snapshot_builder();
    void slide_changed(std::size_t index);

    DeckModel deck_;
    std::vector<std::shared_ptr<const SlideModel>> shares_;
    DocumentSession session_;
    PictureCache pictures_;
    std::size_t form_index_ = 0;  // the slide whose texts the form shows
    bool loading_form_ = false;

    QListWidget* list_ = nullptr;
    SlideCanvas* canvas_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QComboBox* theme_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* position_ = nullptr;
    QPointer<PresenterWindow> presenter_;
};

}  // namespace kestrova::slides
