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
#include <string>

#include "app/shell_hooks.h"
#include "app/startup_sequence.h"
#include "core/recent_files.h"
#include "core/recovery_store.h"
#include "core/settings.h"
#include "ui/module_view.h"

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

namespace detail {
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
    QWidget* content_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    std::string active_module_ = "Home";
    bool closing_ = false;
};

}  // namespace kestrova
