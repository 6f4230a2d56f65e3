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
#include "organizer/view/collection_frame.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace kestrova::organizer {

// The drop-downs' values, in their order.
const QStringList& task_priorities();
const QStringList& task_statuses();
// "Critical" 0, "High" 1, "Normal" 2, "Low" 3, any other text 9.
int priority_rank(const std::string& priority);

// What search and sort look at, lower-cased once per change of the tasks.
struct TaskKeys {
    QString haystack;
    bool completed;
    std::string due;
    int rank;
    std::string title;
};

class TasksFrame : public CollectionFrame<Task, TaskKeys> {
public:
    // `file` is the profile's tasks file unless given.
    TasksFrame(ModuleViewInputs inputs, QWidget* parent, Clock today = system_clock(),
               std::optional<std::filesystem::path> file = std::nullopt);

    void new_task();
    void save_current();
    void toggle_complete();
    void delete_task();

    void new_item() override { new_task(); }

    QLineEdit* title_field() const { return title_; }
    QLineEdit* due_field() const { return due_; }
    QComboBox* priority_box() const { return priority_; }
    QComboBox* status_box() const { return status_; }
    QLineEdit* project_field() const { return project_; }
    QPlainTextEdit* notes_area() const { return notes_; }

protected:
    TaskKeys keys_of(const Task& task) const override;
    bool before(const TaskKeys& a, const TaskKeys& b) const override;
    QString cell(std::size_t position, int column) const override;
    QString title_of(std::size_t position) const override;
    void fill_form(std::size_t position) override;
    void clear_form() override;

private:
    void focus_title();

    Clock today_;
    QLineEdit* title_;
    QLineEdit* due_;
    QComboBox* priority_;
    QComboBox* status_;
    QLineEdit* project_;
    QPlainTextEdit* notes_;
};

}  // namespace kestrova::organizer
