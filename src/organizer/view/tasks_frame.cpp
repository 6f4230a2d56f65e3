#include "organizer/view/tasks_frame.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <tuple>

#include "core/recovery_store.h"
#include "core/uuid.h"
#include "organizer/model/messages.h"
#include "ui/dialogs.h"

namespace kestrova::organizer {

namespace {

ListLayout tasks_layout() {
    return ListLayout{QStringLiteral("TASKS"),
                      "cobalt",
                      QStringLiteral("TASK DETAILS"),
                      {{QStringLiteral("Due"), 95},
                       {QStringLiteral("Priority"), 80},
                       {QStringLiteral("Status"), 90},
                       {QStringLiteral("Project"), 130},
                       {QStringLiteral("Task"), 360}},
                      5,
                      2,
                      340,
                      QStringLiteral("task")};
}

QString or_dash(const std::string& text) { return text.empty() ? QStringLiteral("-") : qtext(text); }

}  // namespace

const QStringList& task_priorities() {
    static const QStringList values{QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("High"),
                                    QStringLiteral("Critical")};
    return values;
}

const QStringList& task_statuses() {
    static const QStringList values{QStringLiteral("Open"), QStringLiteral("In Progress"), QStringLiteral("Waiting"),
                                    QStringLiteral("Completed")};
    return values;
}

int priority_rank(const std::string& priority) {
    if (priority == "Critical") return 0;
    if (priority == "High") return 1;
    if (priority == "Normal") return 2;
    if (priority == "Low") return 3;
    return 9;
}

TasksFrame::TasksFrame(ModuleViewInputs inputs, QWidget* parent, Clock today,
                       std::optional<std::filesystem::path> file)
    : ListFrame("Tasks", std::move(inputs), parent, tasks_layout()),
      today_(today ? std::move(today) : system_clock()),
      collection_(file ? *file : default_file<Task>()) {
    add_button(QStringLiteral("New Task"), [this] { new_task(); });
    add_button(QStringLiteral("Save"), [this] { save_current(); });
    add_button(QStringLiteral("Complete / Reopen"), [this] { toggle_complete(); });
    add_button(QStringLiteral("Delete"), [this] { delete_task(); });

    title_ = form().add_line(QStringLiteral("Title"));
    due_ = form().add_line(QStringLiteral("Due YYYY-MM-DD"));
    priority_ = form().add_choice(QStringLiteral("Priority"), task_priorities());
    status_ = form().add_choice(QStringLiteral("Status"), task_statuses());
    project_ = form().add_line(QStringLiteral("Project"));
    notes_ = form().add_notes();
    clear_form();
    for (QObject* control : std::initializer_list<QObject*>{title_, due_, priority_, status_, project_, notes_}) {
        watch_edits(control);
    }
    StandardCommands commands;
    commands.new_document = [this] { run([this] { new_task(); }); };
    commands.save = [this] { run([this] { save_current(); }); };
    bind_standard_shortcuts(std::move(commands));
    load();
}

unsigned TasksFrame::operations() const {
    return static_cast<unsigned>(ViewOperation::NewItem) | static_cast<unsigned>(ViewOperation::RecoverRecord);
}

void TasksFrame::load() {
    collection_.load();
    items_changed();
    set_current(std::nullopt);  // positions of the items loaded before mean nothing now
    if (collection_.error()) set_status(module_message(messages::NOT_LOADED, module_name()));
    refresh();
}

bool TasksFrame::save_all() {
    const bool saved = collection_.save();
    if (!saved) set_status(qtext(collection_.save_status()));
    return saved;
}

std::vector<std::size_t> TasksFrame::ordered(const QString& needle) {
    const std::vector<Task>& tasks = collection_.items();
    if (keys_stale_) {
        keys_.clear();
        keys_.reserve(tasks.size());
        for (const Task& task : tasks) {
            const QString title = qtext(task.title);
            keys_.push_back(Keys{(title + QLatin1Char('\n') + qtext(task.project) + QLatin1Char('\n') +
                                  qtext(task.notes) + QLatin1Char('\n') + qtext(task.status))
                                     .toLower(),
                                 task.status == "Completed", task.due.empty() ? std::string("9999") : task.due,
                                 priority_rank(task.priority), utf8(title.toLower())});
        }
        sorted_.resize(keys_.size());
        for (std::size_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
        // Plain text comparisons: UTF-8 bytes order as the characters' code points.
        std::stable_sort(sorted_.begin(), sorted_.end(), [this](std::size_t a, std::size_t b) {
            const Keys& x = keys_[a];
            const Keys& y = keys_[b];
            return std::tie(x.completed, x.due, x.rank, x.title) < std::tie(y.completed, y.due, y.rank, y.title);
        });
        keys_stale_ = false;
    }
    if (needle.isEmpty()) return sorted_;
    std::vector<std::size_t> positions;
    for (const std::size_t i : sorted_) {
        if (keys_[i].haystack.contains(needle)) positions.push_back(i);
    }
    return positions;
}

QString TasksFrame::cell(std::size_t position, int column) const {
    const Task& task = get(position);
    switch (column) {
        case 0: return or_dash(task.due);
        case 1: return qtext(task.priority);
        case 2: return qtext(task.status);
        case 3: return or_dash(task.project);
        default: return qtext(task.title);
    }
}

QString TasksFrame::title_of(std::size_t position) const { return qtext(get(position).title); }

void TasksFrame::fill_form(std::size_t position) {
    const Task& task = get(position);
    title_->setText(qtext(task.title));
    due_->setText(qtext(task.due));
    show_choice(priority_, task_priorities(), qtext(task.priority));
    show_choice(status_, task_statuses(), qtext(task.status));
    project_->setText(qtext(task.project));
    notes_->setPlainText(qtext(task.notes));
}

void TasksFrame::clear_form() {
    title_->clear();
    due_->clear();
    show_choice(priority_, task_priorities(), QStringLiteral("Normal"));
    show_choice(status_, task_statuses(), QStringLiteral("Open"));
    project_->clear();
    notes_->clear();
}

void TasksFrame::focus_title() {
    title_->setFocus(Qt::OtherFocusReason);
    title_->selectAll();
}

void TasksFrame::new_task() {
    Task task;
    task.task_id = new_uuid();
    task.title = "New Task";
    task.due = utf8(today_().toString(QStringLiteral("yyyy-MM-dd")));
    std::vector<Task>& tasks = collection_.items();
    tasks.push_back(std::move(task));
    const std::size_t position = tasks.size() - 1;
    items_changed();
    set_current(position);
    save_all();
    refresh(position);
    load_form(position);
    focus_title();
}

void TasksFrame::save_current() {
    std::vector<Task>& tasks = collection_.items();
    std::optional<std::size_t> position = current();
    if (!position) {
        // A form emptied by Delete is not a new task until the user types.
        if (untouched_after_clear()) return;
        Task task;
        task.task_id = new_uuid();
        tasks.push_back(std::move(task));
        position = tasks.size() - 1;
        set_current(position);
    }
    Task& task = tasks[*position];
    const QString title = title_->text().trimmed();
    task.title = title.isEmpty() ? std::string("Untitled Task") : utf8(title);
    task.due = utf8(due_->text().trimmed());
    task.priority = utf8(priority_->currentText());
    task.status = utf8(status_->currentText());
    task.project = utf8(project_->text().trimmed());
    task.notes = utf8(notes_->toPlainText().trimmed());
    items_changed();
    const std::string saved_title = task.title;
    const bool saved = save_all();
    refresh(position);
    load_form(*position);  // the stored, trimmed values
    if (saved) set_status(module_message(messages::SAVED, saved_title));
}

void TasksFrame::toggle_complete() {
    const std::optional<std::size_t> position = current();
    if (!position) return;
    Task& task = collection_.items()[*position];
    task.status = task.status == "Completed" ? "Open" : "Completed";
    show_choice(status_, task_statuses(), qtext(task.status));
    items_changed();
    save_all();
    refresh(position);
    load_form(*position);
}

void TasksFrame::delete_task() {
    const std::optional<std::size_t> position = current();
    if (!position) return;
    const QString question = QStringLiteral("Delete \"%1\"?").arg(qtext(get(*position).title));
    if (!ask_yes_no(this, message_title(), question)) return;
    std::vector<Task>& tasks = collection_.items();
    tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(*position));
    items_changed();
    clear_after_delete();
    save_all();
    refresh();
}

void TasksFrame::recover_record(const RecoveryRecord& record) {
    if (!collection_.recover(record)) return;
    items_changed();
    set_current(std::nullopt);
    const std::optional<std::size_t> first =
        collection_.items().empty() ? std::nullopt : std::optional<std::size_t>(0);
    if (first) {
        refresh(first);
        set_current(first);
    } else {
        refresh();
    }
    set_status(module_message(messages::RECOVERED, module_name()));
}

}  // namespace kestrova::organizer
