#pragma once
// The module view contract: what the shell may call on a view and how a view
// reports back. All eight views derive from ModuleView.

#include <QFrame>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrova {

class AppSettings;
class RecentFiles;
struct RecoveryRecord;

// The shell's inputs to a view. Pointers are absent for views that do not
// take them; the callbacks are optional too and checked before each call.
struct ModuleViewInputs {
    RecentFiles* recent = nullptr;
    AppSettings* settings = nullptr;
    // Right after the view added a file to the shared recent list.
    std::function<void()> on_recent_changed;
    // Whenever the document title or its unsaved state changes.
    std::function<void(const QString& title, bool dirty)> on_title_changed;
};

// Optional operations. A view declares the ones it really performs and the
// shell asks has() before calling any of them.
enum class ViewOperation : unsigned {
    NewItem = 1u << 0,         // new_document, new_workbook, new_deck, new_drawing, new_note, new_task, new_contact
    OpenFile = 1u << 1,        // open_document, open_workbook, open_deck, open_drawing
    ConfirmClose = 1u << 2,    // confirm_discard_or_save (Writer), confirm_discard
    SaveNow = 1u << 3,         // save_now (Notes)
    RecoverRecord = 1u << 4,   // recover_record
    Zoom = 1u << 5,            // zoom (Writer)
    LiveSpellcheck = 1u << 6,  // live_spell_var, toggle_live_spellcheck (Writer)
};

// The view's own commands behind the standard shortcuts Ctrl+N, Ctrl+O,
// Ctrl+S and Ctrl+Shift+S; a command left empty binds no shortcut.
struct StandardCommands {
    std::function<void()> new_document;
    std::function<void()> open;
    std::function<void()> save;
    std::function<void()> save_as;
};

class ModuleView : public QFrame {
public:
    ModuleView(std::string module, ModuleViewInputs inputs, QWidget* parent);

    // One of the eight module names.
    const std::string& module_name() const { return module_; }
    bool has(ViewOperation operation) const;

    // Each of these is called only when has() says so; the defaults refuse
    // with std::logic_error because reaching one is a fault in the caller.
    // new_item starts an empty document (asking to save first) or creates an item.
    virtual void new_item();
    // Opens the file or reports its own error; true when the file was opened.
    virtual bool open_file(const std::filesystem::path& path);
    // True when it is safe to close (nothing unsaved, saved, or discarded by the user).
    virtual bool confirm_close();
    virtual void save_now();
    // Loads a snapshot's payload as an unsaved document; may throw.
    virtual void recover_record(const RecoveryRecord& record);
    // The current zoom percentage.
    virtual int zoom() const;
    // The Writer's live-spelling switch. toggle_live_spellcheck applies the
    // shared settings' live_spellcheck (the settings page sets it before the
    // call), stores the settings and runs a spelling pass or removes the marks.
    virtual bool live_spellcheck() const;
    virtual void toggle_live_spellcheck();

    // Timer control, which every view has. A view's timers (autosave, delayed
    // saves, snapshots) must not write into the profile while a backup, a
    // restore or a long conversion runs, nor at all after a restore.
    // Writes pending snapshots and saves now (before a backup).
    virtual void flush_pending() = 0;
    // Holds every timer that could write into the profile; nothing fires
    // until resume_timers. Pending work is kept, not written.
    virtual void suspend_timers() = 0;
    // Restarts what suspend_timers held; does nothing after stop_timers.
    virtual void resume_timers() = 0;
    // Stops those timers for good (after a restore, or when the suite ends
    // without the close sequence); pending work is dropped, not written.
    virtual void stop_timers() = 0;

protected:
    // Bits of ViewOperation that this view performs.
    virtual unsigned operations() const = 0;

    void report_title(const QString& title, bool dirty) const;
    void report_recent_changed() const;
    // Binds the standard shortcuts to this view's commands. They are active
    // only while this view is shown in an active window, so each key goes to
    // the document view on screen.
    void bind_standard_shortcuts(StandardCommands commands);
    RecentFiles* recent() const { return inputs_.recent; }
    AppSettings* settings() const { return inputs_.settings; }
    // "Kestrova {Module}", the title of this view's message boxes.
    QString message_title() const;

private:
    [[noreturn]] void refuse(const char* operation) const;

    std::string module_;
    ModuleViewInputs inputs_;
};

// Holds the given views' timers for as long as it lives: suspend_timers on
// each when made, resume_timers on each when destroyed, so the timers come
// back however the work in between ends. Absent views are skipped.
class TimersSuspended {
public:
    explicit TimersSuspended(std::vector<ModuleView*> views);
    ~TimersSuspended();
    TimersSuspended(const TimersSuspended&) = delete;
    TimersSuspended& operator=(const TimersSuspended&) = delete;

private:
    std::vector<ModuleView*> views_;
};

}  // namespace kestrova
