/*
 * Implements the shared base of the module views. It checks optional operations against a bitmask,
 * and its default optional operations throw std::logic_error. It also binds the standard shortcuts
 * and forwards title and recent-list reports to the shell's optional callbacks. TimersSuspended is
 * a scope guard that calls suspend_timers when it is made and resume_timers when it is destroyed.
 */
#include "ui/module_view.h"

#include <QKeySequence>
#include <QShortcut>

#include <stdexcept>
#include <utility>
#include <vector>


namespace kestrova {

ModuleView::ModuleView(std::string module, ModuleViewInputs inputs, QWidget* parent)
    : QFrame(parent), module_(std::move(module)), inputs_(std::move(inputs)) {}

bool ModuleView::has(ViewOperation operation) const {
    // For example, if operations() returns NewItem|OpenFile (3), has(OpenFile) tests 3 & 2 = 2 and
    // is true, while has(Zoom) tests 3 & 32 = 0 and is false.
    return (operations() & static_cast<unsigned>(operation)) != 0;
}

void ModuleView::refuse(const char* operation) const {
    // For module "Notes" and operation "zoom", the message reads "The Notes view has no operation
    // zoom.".
    throw std::logic_error("The " + module_ + " view has no operation " + operation + ".");
}

void ModuleView::new_item() { refuse("new_item"); }
bool ModuleView::open_file(const std::filesystem::path&) { refuse("open_file"); }
bool ModuleView::confirm_close() { refuse("confirm_close"); }
void ModuleView::save_now() { refuse("save_now"); }
void ModuleView::recover_record(const RecoveryRecord&) { refuse("recover_record"); }
int ModuleView::zoom() const { refuse("zoom"); }
bool ModuleView::live_spellcheck() const { refuse("live_spellcheck"); }
void ModuleView::toggle_live_spellcheck() { refuse("toggle_live_spellcheck"); }

void ModuleView::bind_standard_shortcuts(StandardCommands commands) {
    // Pointers into the by-value commands let the loop move each function into its connection
    // instead of copying it.
    const std::pair<QKeySequence, std::function<void()>*> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), &commands.new_document},
        {QKeySequence(Qt::CTRL | Qt::Key_O), &commands.open},
        {QKeySequence(Qt::CTRL | Qt::Key_S), &commands.save},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &commands.save_as},
    };
    for (const auto& [key, command] : keys) {
        // An empty command binds no key, so a view can leave Ctrl+O free by not setting open.
        if (!*command) continue;
        // Window context on the view itself: a hidden view's shortcuts are
        // inactive, so the same keys in the other views never compete.
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        // The shortcut is a child of the view, so the shortcut and its connection are destroyed
        // together with the view.
        QObject::connect(shortcut, &QShortcut::activated, this, std::move(*command));
    }
}

void ModuleView::report_title(const QString& title, bool dirty) const {
    // Both callbacks are optional, so reporting with none set does nothing.
    if (inputs_.on_title_changed) inputs_.on_title_changed(title, dirty);
}

void ModuleView::report_recent_changed() const {
    if (inputs_.on_recent_changed) inputs_.on_recent_changed();
}

QString ModuleView::message_title() const { return QStringLiteral("Kestrova ") + QString::fromStdString(module_); }

TimersSuspended::TimersSuspended(std::vector<ModuleView*> views) : views_(std::move(views)) {
    // Null entries are removed once here, so neither the suspend loop nor the resume loop needs a
    // check.
    std::erase(views_, nullptr);
    for (ModuleView* view : views_) view->suspend_timers();
}

TimersSuspended::~TimersSuspended() {
    // Resumes in the same order as the views were suspended.
    for (ModuleView* view : views_) view->resume_timers();
}

}  // namespace kestrova
