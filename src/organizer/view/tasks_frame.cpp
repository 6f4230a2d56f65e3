/*
 * Builds the Tasks view on CollectionFrame: a five-column list, a form with title, due, project
 * and notes fields plus priority and status choices, and four ribbon buttons. keys_of derives the
 * search text and a sort key of completion, due date, priority rank and title, and before compares
 * them in that order. Save goes through save_target and finish_save. toggle_complete changes the
 * stored status and saves at once. The today_ clock gives new tasks their due date.
 */
#include "organizer/view/tasks_frame.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <tuple>

#include "core/uuid.h"
#include "organizer/model/messages.h"

namespace kestrova::organizer {

namespace {

// Five columns, so cell gives the title for column 4 and any later index. The list weighs 5 to 2
// against the form, which opens 340 wide.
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

// Display only: an empty due date or project shows as "-", while the stored value stays empty.
QString or_dash(const std::string& text) { return text.empty() ? QStringLiteral("-") : qtext(text); }

}  // namespace

// Built once on first use; this order is the order of the Priority choices.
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

// Lower ranks sort first, so Critical leads. Matching is case-sensitive, and any other text,
// "urgent" or empty, ranks 9, after Low.
int priority_rank(const std::string& priority) {
    if (priority == "Critical") return 0;
    if (priority == "High") return 1;
    if (priority == "Normal") return 2;
    if (priority == "Low") return 3;
    return 9;
}

TasksFrame::TasksFrame(ModuleViewInputs inputs, QWidget* parent, Clock today,
                       std::optional<std::filesystem::path> file)
    : CollectionFrame("Tasks", std::move(inputs), parent, tasks_layout(), file),
      today_(today ? std::move(today) : system_clock()) {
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
    // Runs before the watchers are connected, so the choices start at Normal and Open without
    // counting as a user edit.
    clear_form();
    for (QObject* control : std::initializer_list<QObject*>{title_, due_, priority_, status_, project_, notes_}) {
        watch_edits(control);
    }
    bind_and_load([this] { new_task(); }, [this] { save_current(); });
}

// The status is in the haystack, so searching "waiting" finds Waiting tasks. An empty due date
// becomes "9999", which sorts after every due date of an earlier year. The title key is
// lower-cased UTF-8.
TaskKeys TasksFrame::keys_of(const Task& task) const {
    const QString title = qtext(task.title);
    return TaskKeys{(title + QLatin1Char('\n') + qtext(task.project) + QLatin1Char('\n') + qtext(task.notes) +
                     QLatin1Char('\n') + qtext(task.status))
                        .toLower(),
                    task.status == "Completed", task.due.empty() ? std::string("9999") : task.due,
                    priority_rank(task.priority), utf8(title.toLower())};
}

// Plain text comparisons: UTF-8 bytes order as the characters' code points.
bool TasksFrame::before(const TaskKeys& x, const TaskKeys& y) const {
    // Open tasks come before completed ones, then earlier due, then higher priority, then title.
    // Due dates compare as text, so they only order by date in the zero-padded yyyy-MM-dd form.
    return std::tie(x.completed, x.due, x.rank, x.title) < std::tie(y.completed, y.due, y.rank, y.title);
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

// Every field is overwritten, so unsaved edits for the previous item are lost.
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
    // Today's date in the same yyyy-MM-dd form the due sort key relies on.
    task.due = utf8(today_().toString(QStringLiteral("yyyy-MM-dd")));
    add_item(std::move(task));
    focus_title();
}

void TasksFrame::save_current() {
    const std::optional<std::size_t> position = save_target([] {
        Task task;
        task.task_id = new_uuid();
        return task;
    });
    if (!position) return;
    Task& task = collection().items()[*position];
    const QString title = title_->text().trimmed();
    // An empty or all-space title is stored as "Untitled Task".
    task.title = title.isEmpty() ? std::string("Untitled Task") : utf8(title);
    task.due = utf8(due_->text().trimmed());
    // Priority and status are stored as the choices show them, untrimmed.
    task.priority = utf8(priority_->currentText());
    task.status = utf8(status_->currentText());
    task.project = utf8(project_->text().trimmed());
    task.notes = utf8(notes_->toPlainText().trimmed());
    finish_save(*position, task.title);
}

void TasksFrame::toggle_complete() {
    const std::optional<std::size_t> position = current();
    if (!position) return;
    Task& task = collection().items()[*position];
    // Any status other than Completed becomes Completed, and Completed becomes Open. So Waiting,
    // toggled twice, ends as Open, not Waiting.
    task.status = task.status == "Completed" ? "Open" : "Completed";
    show_choice(status_, task_statuses(), qtext(task.status));
    items_changed();
    save_all();
    // The list is re-sorted because completion is the first sort key. position equals current, so
    // refresh loads nothing. load_form then rewrites every field from the stored task, replacing
    // any unsaved edits in the form.
    refresh(position);
    load_form(*position);
}

void TasksFrame::delete_task() { delete_current(); }

}  // namespace kestrova::organizer
