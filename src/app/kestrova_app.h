#pragma once
// KestrovaApp: the suite's one main window. A sidebar, a content area that
// holds the eight module views (hidden and shown, never destroyed) and the
// home screen, and a menu bar.

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/shell_hooks.h"
#include "app/startup_sequence.h"
#include "core/recent_files.h"
#include "core/recovery_store.h"
#include "core/settings.h"
#include "ui/messages.h"
#include "ui/module_view.h"
#include "updates/update_checker.h"

class QCloseEvent;
class QPushButton;
class QStackedLayout;
class QWidget;

namespace kestrova {

inline constexpr QSize START_SIZE{1580, 940};
inline constexpr QSize MINIMUM_SIZE{1180, 720};

// The wanted size, made to fit the screen's available area (at 150 %
// scaling a 1920×1080 screen offers 1280×720 logical pixels).
QSize fit_to_available(QSize wanted, QSize available);

// A file of the suite's data folder (README.md, the window icon): the
// installed "share/kestrova-suite" found from the program's own location, or
// its copy staged in the build tree (app/resources.cpp).
std::filesystem::path resource_path(const std::string& name);

// The command-line argument as a path: a leading "~" stands for the home folder.
std::filesystem::path expand_home_marker(const std::string& argument);

// "Kestrova Suite 0.8.0", the title while Home is showing.
QString home_window_title();

// The autosave field of the settings page as seconds: a whole number with
// surrounding blanks and one leading sign allowed, clamped to 10..3600 (a
// number too long for any type by its sign); 30 for anything else.
std::int64_t autosave_seconds_from_text(const QString& text);

namespace detail {
class UpdateResultQueue;
// True when something is at path, or when it cannot be looked at (the view's
// open then reports why in its own words).
bool exists_for_open(const std::filesystem::path& path);
}  // namespace detail

class KestrovaApp : public QMainWindow {
public:
    using ViewFactory = std::function<ModuleView*(const std::string& module, ModuleViewInputs inputs, QWidget* parent)>;

    struct Options {
        ShellHooks hooks = default_shell_hooks();
        // Builds the view of one module; placeholders until the modules land.
        ViewFactory make_view;
    };

    KestrovaApp();
    explicit KestrovaApp(Options options);
    ~KestrovaApp() override;

    void show_home();
    // name must be one of the eight modules.
    void show_module(const std::string& name, bool make_new = false);
    void open_path(const std::filesystem::path& path);
    static std::string module_for_path(const std::filesystem::path& path);
    void refresh_home_recent();
    void clean_missing();
    void open_selected_recent();
    // The close sequence; true when the views agreed and the suite is ending.
    bool on_close();
    // Presses the sidebar button of name and releases the others; "Settings"
    // (no button) releases all nine.
    void set_active(const std::string& name);
    // Handed to the views as on_title_changed.
    void update_window_title(const QString& title, bool dirty);

    // The settings page, built anew on every visit; absent until the first.
    void show_settings();
    QWidget* settings_page() const { return settings_page_; }

    // The update commands: the automatic check (only when the setting asks
    // for it) and the manual one, which ignores the interval and the switch.
    void automatic_update_check();
    void check_for_updates_now();
    bool update_check_in_flight() const { return update_in_flight_; }
    // A result has arrived and waits for another dialog to close.
    bool update_result_waiting() const { return deferred_update_result_.has_value(); }
    // What a result shows: the "Update Available" dialog (once per version
    // for automatic checks), or for a manual check whether the suite is
    // current or could not check.
    void handle_update_result(const UpdateResult& result, bool manual);

    // The backup commands and the About box.
    void create_profile_backup();
    void restore_profile_backup();
    void about();

    // Opens path through the start-up sequence after delay_ms (the
    // command-line argument; 300 ms after start).
    void open_path_later(std::filesystem::path path, int delay_ms = 300);

    ModuleView* view(const std::string& module) const;
    const std::string& active_module() const { return active_module_; }
    QPushButton* sidebar_button(const std::string& name) const;
    QTreeWidget* recent_tree() const { return recent_tree_; }
    QWidget* home_frame() const { return home_frame_; }
    AppSettings& settings() { return settings_; }
    RecentFiles& recent() { return recent_; }
    RecoveryStore& recovery() { return recovery_; }
    StartupSequence& startup_sequence() { return startup_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_menu_bar();
    void build_sidebar_and_content();
    void build_views();
    QPushButton* add_sidebar_button(QWidget* parent, const QString& label);
    QWidget* build_card(QWidget* parent, const QString& name, const QString& description, std::string_view accent,
                        const std::string& module);
    ModuleViewInputs inputs_for(const std::string& module);
    // Runs a user action through the guard: an error becomes a message box.
    void act(const std::function<void()>& action);
    void run_hook(const std::function<void(KestrovaApp&)>& hook);
    void schedule_startup_step(int delay_ms, std::function<void()> step);
    // Writer, Sheets, Slides and Draw in that order, as the close sequence
    // asks them; false as soon as one says no.
    bool confirm_document_views();
    std::vector<ModuleView*> all_views() const;
    void save_settings(bool live_spellcheck, bool auto_check_updates, const QString& autosave_text);
    void start_update_check(bool manual);
    void schedule_update_poll();
    void poll_update_results();
    // Abandons a check in flight and waits for its worker, so that it
    // writes nothing into the profile while a backup or a restore runs.
    void cancel_update_check();
    // After a successful restore, or one that left the loaded profile
    // behind: nothing of this session writes into the profile again.
    void release_profile_and_end(MessageKind kind, const QString& text);

    ShellHooks hooks_;
    ViewFactory make_view_;
    // Made before the settings are read: an interrupted restore is repaired first.
    std::string restore_notice_;
    AppSettings settings_;
    RecentFiles recent_;
    RecoveryStore recovery_;
    StartupSequence startup_;
    std::map<std::string, ModuleView*> frames_;
    std::map<std::string, QPushButton*> sidebar_buttons_;
    QPointer<QWidget> home_frame_;
    QPointer<QTreeWidget> recent_tree_;
    QPointer<QWidget> settings_page_;
    // Update-check fields: the queue the worker fills, the in-flight flag,
    // the versions already offered in this run.
    std::shared_ptr<detail::UpdateResultQueue> update_queue_;
    bool update_in_flight_ = false;
    bool update_manual_ = false;
    std::set<std::string> notified_versions_;
    std::unique_ptr<UpdateCheckWorker> update_worker_;
    // A result taken from the queue while another dialog was open.
    std::optional<UpdateResult> deferred_update_result_;
    // Set when the profile on disk is no longer the one this session loaded.
    bool profile_released_ = false;
    QWidget* content_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    std::string active_module_ = "Home";
    bool closing_ = false;
};

}  // namespace kestrova
