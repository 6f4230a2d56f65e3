#pragma once
// ListFrame: what the Tasks and Contacts views share: the ribbon, a search
// field over a sorted list of the collection's items beside a detail form,
// and the status bar with the count. Items are addressed by their position
// in the collection, never by identifier: identifiers from files may repeat.

#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "organizer/view/view_parts.h"
#include "ui/module_view.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTreeView;

namespace kestrova {
class RibbonStrip;
}

namespace kestrova::organizer {

struct ListColumn {
    QString heading;
    int width;
};

struct ListLayout {
    QString ribbon_label;  // "TASKS"
    std::string_view color;  // palette key of the ribbon label and the form heading
    QString heading;       // "TASK DETAILS"
    std::vector<ListColumn> columns;
    int list_weight;
    int detail_weight;
    int detail_width;
    QString noun;  // "task": the count reads "1 task", "2 tasks"
};

class ListFrame : public ModuleView {
public:
    // Rebuilds the list from the search text and selects `select`, or the
    // current item when none is given, when it is listed. A different item
    // is loaded into the form; the current one is not, so that a search
    // keystroke keeps the form's unsaved edits.
    void refresh(std::optional<std::size_t> select = std::nullopt);

    // Positions in the collection, in list order.
    const std::vector<std::size_t>& listed() const { return model_->positions(); }
    std::optional<std::size_t> current() const { return current_; }
    QString status_text() const;
    QString count_text() const;
    QLineEdit* search_field() const { return search_; }
    QTreeView* list_view() const { return list_; }
    RibbonStrip* ribbon() const { return ribbon_; }
    QPushButton* button(const QString& text) const;

    // No timers: every action writes its collection at once.
    void flush_pending() override {}
    void suspend_timers() override {}
    void resume_timers() override {}
    void stop_timers() override {}

protected:
    ListFrame(std::string module, ModuleViewInputs inputs, QWidget* parent, ListLayout layout);
    // Empties the list first: its cells are answered by the derived view,
    // which is gone by the time the widgets are destroyed.
    ~ListFrame() override;

    virtual std::size_t item_count() const = 0;
    // Positions of the items matching the lower-cased, trimmed search text
    // (all for an empty one), in list order.
    virtual std::vector<std::size_t> ordered(const QString& needle) = 0;
    virtual QString cell(std::size_t position, int column) const = 0;
    // The title callback's text after the module name: title or name.
    virtual QString title_of(std::size_t position) const = 0;
    // Sets the form's fields from the item, or to their initial values.
    virtual void fill_form(std::size_t position) = 0;
    virtual void clear_form() = 0;

    DetailForm& form() { return *form_; }
    void add_button(const QString& text, std::function<void()> command);
    void set_status(const QString& text);
    void set_current(std::optional<std::size_t> position) { current_ = position; }

    // Makes the item current, fills the form with its stored values and
    // reports its title.
    void load_form(std::size_t position);
    // After Delete: no current item and an empty form that Save leaves
    // alone until the user types into it.
    void clear_after_delete();
    bool untouched_after_clear() const { return untouched_after_clear_; }
    // Every control of the form reports user edits through this.
    void watch_edits(QObject* control);
    // Runs a user action through the view's guard.
    void run(const std::function<void()>& action);

private:
    void on_selection();

    ListLayout layout_;
    RibbonStrip* ribbon_;
    QLineEdit* search_;
    QTreeView* list_;
    PositionListModel* model_;
    std::optional<DetailForm> form_;
    QLabel* status_;
    QLabel* count_;
    std::optional<std::size_t> current_;
    bool refreshing_ = false;
    bool filling_ = false;
    bool untouched_after_clear_ = false;
};

}  // namespace kestrova::organizer
