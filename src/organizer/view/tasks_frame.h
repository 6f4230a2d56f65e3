#pragma once
// TasksFrame: the Tasks view, a searchable task list sorted by completion,
// due date, priority and title, beside the task's detail form.

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "organizer/model/collection.h"
#include "organizer/view/list_frame.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace kestrova::organizer {

// The drop-downs' values, in their order.
const QStringList& task_priorities();
const QStringList& task_statuses();
// "Critical" 0, "High" 1, "Normal" 2, "Low" 3, any other text 9.
int priority_rank(const std::string& priority);

class TasksFrame : public ListFrame {
public:
    // `file` is the profile's tasks file unless given.
    TasksFrame(ModuleViewInputs inputs, QWidget* parent, Clock today = system_clock(),
               std::optional<std::filesystem::path> file = std::nullopt);

    void load();
    bool save_all();
    TaskCollection& collection() { return collection_; }
    const Task& get(std::size_t position) const { return collection_.items().at(position); }

    void new_task();
    void save_current();
    void toggle_complete();
    void delete_task();

    void new_item() override { new_task(); }
    void recover_record(const RecoveryRecord& record) override;

    QLineEdit* title_field() const { return title_; }
    QLineEdit* due_field() const { return due_; }
    QComboBox* priority_box() const { return priority_; }
    QComboBox* status_box() const { return status_; }
    QLineEdit* project_field() const { return project_; }
    QPlainTextEdit* notes_area() const { return notes_; }

protected:
    unsigned operations() const override;
    std::size_t item_count() const override { return collection_.items().size(); }
    std::vector<std::size_t> ordered(const QString& needle) override;
    QString cell(std::size_t position, int column) const override;
    QString title_of(std::size_t position) const override;
    void fill_form(std::size_t position) override;
    void clear_form() override;

private:
    // What search and sort look at, lower-cased once per change of the items.
    struct Keys {
        QString haystack;
        bool completed;
        std::string due;
        int rank;
        std::string title;
    };
    void items_changed() { keys_stale_ = true; }
    void focus_title();

    Clock today_;
    TaskCollection collection_;
    std::vector<Keys> keys_;
    // Every position in list order: the order does not depend on the search,
    // so a keystroke only filters.
    std::vector<std::size_t> sorted_;
    bool keys_stale_ = true;
    QLineEdit* title_;
    QLineEdit* due_;
    QComboBox* priority_;
    QComboBox* status_;
    QLineEdit* project_;
    QPlainTextEdit* notes_;
};

}  // namespace kestrova::organizer
