/*
 * Builds a main window over a throwaway profile for each test and records what happens instead of
 * doing it. SetUp makes a private temporary root holding profile and docs folders, points the data
 * root at the profile and sends every message box into shown. start() builds KestrovaApp with
 * hooks that append to log instead of sweeping, storing the switch, offering recovery or quitting.
 * Its views are RecordingViews made from the per-module setups, and each records its calls as
 * "Module.action" in the same log. Tests change setups or customize before calling start().
 * TearDown destroys the window before undoing the overrides and deleting the root.
 */
#pragma once
// A main window over a fresh profile, with recording views in place of the
// modules and a recorder in place of message boxes.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QString>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/qt_environment.h"
#include "app/kestrova_app.h"
#include "core/profile.h"
#include "core/recovery_store.h"
#include "data_boundary/write_gate.h"
#include "platform/platform.h"
#include "ui/messages.h"

namespace kestrova_test {

namespace fs = std::filesystem;
using kestrova::KestrovaApp;
using kestrova::MessageKind;
using kestrova::ModuleView;
using kestrova::ModuleViewInputs;
using kestrova::ViewOperation;

// One message that reached the message handler, kept in the order it was shown.
struct Shown {
    MessageKind kind;
    QString title;
    QString text;
};

// How a recording view behaves.
struct ViewSetup {
    // A bitmask of ViewOperation values, returned by operations(), so the shell sees only the
    // commands this view claims to support.
    unsigned operations = 0;
    // What confirm_close answers; false makes the view refuse a close.
    bool confirm_answer = true;
    int zoom = 100;
    // Each of the three throw flags makes its call fail after that call has been logged.
    bool throw_on_open = false;
    bool throw_on_save_now = false;
    bool throw_on_recover = false;
};

using Log = std::vector<std::string>;

class RecordingView : public ModuleView {
public:
    // The setup is copied, so changing setups after the view is built does not change it. log_ is
    // not owned and points at the fixture's log; TearDown destroys the window first. Base classes
    // are set up before members, so ModuleView receives inputs before they are moved into inputs_.
    RecordingView(const std::string& module, ModuleViewInputs inputs, QWidget* parent, ViewSetup setup, Log* log)
        : ModuleView(module, inputs, parent), setup_(setup), log_(log), inputs_(std::move(inputs)) {}

    void new_item() override { log_->push_back(module_name() + ".new"); }
    // The attempt is logged before the throw, so the log shows an open even when it failed.
    bool open_file(const fs::path& path) override {
        log_->push_back(module_name() + ".open:" + path.string());
        if (setup_.throw_on_open) throw std::runtime_error("The file is damaged.");
        return true;
    }
    bool confirm_close() override {
        log_->push_back(module_name() + ".confirm");
        return setup_.confirm_answer;
    }
    void save_now() override {
        log_->push_back(module_name() + ".save_now");
        if (setup_.throw_on_save_now) throw std::runtime_error("disk full");
    }
    void recover_record(const kestrova::RecoveryRecord& record) override {
        log_->push_back(module_name() + ".recover:" + record.recovery_id);
        if (setup_.throw_on_recover) throw std::runtime_error("incompatible payload");
    }
    int zoom() const override { return setup_.zoom; }
    // Reads the shared settings object rather than the setup, so it follows whatever the shell
    // last saved.
    bool live_spellcheck() const override { return settings()->live_spellcheck; }
    void toggle_live_spellcheck() override {
        // Logs the value held in the shared settings at the moment of the call, not a value the
        // view tracks itself.
        log_->push_back(module_name() + ".spelling:" + (settings()->live_spellcheck ? "on" : "off"));
    }
    void flush_pending() override { log_->push_back(module_name() + ".flush"); }
    void suspend_timers() override { log_->push_back(module_name() + ".suspend"); }
    void resume_timers() override { log_->push_back(module_name() + ".resume"); }
    void stop_timers() override { log_->push_back(module_name() + ".stop"); }
    // What the shell handed in, for checking the inputs table.
    const ModuleViewInputs& inputs() const { return inputs_; }
    // A view that just saved a file: recent list first, then the callback.
    void pretend_saved(const fs::path& path) {
        // The path goes into the recent list before the shell is told, so a refresh triggered by
        // the report already shows it.
        recent()->add(path, module_name());
        report_recent_changed();
    }
    void pretend_title(const QString& title, bool dirty) { report_title(title, dirty); }

protected:
    unsigned operations() const override { return setup_.operations; }

private:
    ViewSetup setup_;
    Log* log_;
    ModuleViewInputs inputs_;
};

// ORs each listed operation into one mask; an empty list gives 0.
inline unsigned ops(std::initializer_list<ViewOperation> list) {
    unsigned bits = 0;
    for (ViewOperation op : list) bits |= static_cast<unsigned>(op);
    return bits;
}

// The operations of the real modules.
inline std::map<std::string, ViewSetup> real_module_setups() {
    using V = ViewOperation;
    // Only Writer has Zoom, only Notes has SaveNow, and Calendar has no operations. Every other
    // ViewSetup field keeps its default.
    return {
        {"Writer", {ops({V::NewItem, V::OpenFile, V::ConfirmClose, V::Zoom})}},
        {"Sheets", {ops({V::NewItem, V::OpenFile, V::ConfirmClose})}},
        {"Slides", {ops({V::NewItem, V::OpenFile, V::ConfirmClose})}},
        {"Notes", {ops({V::NewItem, V::SaveNow})}},
        {"Draw", {ops({V::NewItem, V::OpenFile, V::ConfirmClose})}},
        {"Tasks", {ops({V::NewItem})}},
        {"Calendar", {0}},
        {"Contacts", {ops({V::NewItem})}},
    };
}

class ShellTest : public ::testing::Test {
protected:
    // The override is set before the profile folder is created, so data_root() and the new folder
    // agree. The handler that was installed before is kept for TearDown.
    void SetUp() override {
        root_ = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-shell-");
        kestrova::set_data_root_override(root_ / "profile");
        fs::create_directories(root_ / "profile");
        fs::create_directories(docs());
        previous_handler_ = kestrova::set_message_handler(
            [this](MessageKind kind, QWidget*, const QString& title, const QString& text) {
                shown.push_back({kind, title, text});
            });
        setups = real_module_setups();
    }
    // The window goes first, so no view or hook runs while the overrides are undone. Errors from
    // removing the temporary tree are ignored.
    void TearDown() override {
        app.reset();
        kestrova::set_message_handler(std::move(previous_handler_));
        kestrova::testing::reopen_profile_writes();
        kestrova::set_data_root_override({});
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Builds the window with recording views and hooks.
    KestrovaApp& start() {
        KestrovaApp::Options options;
        options.hooks.sweep_stale_conversion_folders = [this] { log.push_back("sweep"); };
        options.hooks.store_update_switch = [this](bool on) { log.push_back(on ? "switch:on" : "switch:off"); };
        options.hooks.offer_recovery = [this](KestrovaApp&) { log.push_back("recovery"); };
        options.hooks.quit = [this] { log.push_back("quit"); };
        // No test reaches the network: the automatic check stays off, and a
        // check fails at once unless a test starts its own.
        options.hooks.automatic_update_check = [](KestrovaApp&) {};
        // Runs the real asynchronous check, but its opener throws a NetworkError on every call, so
        // a check ends in failure without any traffic. force follows the manual flag.
        options.hooks.start_update_check = [](bool manual, std::function<void(kestrova::UpdateResult)> deliver) {
            kestrova::CheckOptions check;
            check.force = manual;
            check.opener = [](const auto&, const auto&, const auto&, const auto&) {
                throw kestrova::NetworkError("no network in tests");
            };
            return kestrova::check_async("0.8.0", std::move(deliver), std::move(check));
        };
        // Each built view adds "build:<module>" to the log. setups[module] inserts a default setup
        // for a module the map does not name.
        options.make_view = [this](const std::string& module, ModuleViewInputs inputs, QWidget* parent) {
            log.push_back("build:" + module);
            return new RecordingView(module, std::move(inputs), parent, setups[module], &log);
        };
        // customize runs after the fixture's own hooks, so anything it sets replaces them.
        if (customize) customize(options);
        app = std::make_unique<KestrovaApp>(std::move(options));
        return *app;
    }

    // Null when the view is not a RecordingView.
    RecordingView* view(const std::string& module) { return dynamic_cast<RecordingView*>(app->view(module)); }

    fs::path docs() const { return root_ / "docs"; }
    // Writes a file into docs with the given bytes ("x" by default) and returns its path.
    fs::path make_file(const std::string& name, const std::string& bytes = "x") {
        const fs::path path = docs() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Uses data_root() at call time, so it follows the override that is current.
    void write_profile_file(const std::string& name, const std::string& bytes) {
        std::ofstream(kestrova::data_root() / name, std::ios::binary) << bytes;
    }

    // Looks only at top-level menu entries that have a submenu, matching texts exactly. A missing
    // entry records a failure and returns nullptr.
    QAction* menu_action(const QString& menu_title, const QString& entry) {
        for (QAction* top : app->menuBar()->actions()) {
            if (top->text() != menu_title || top->menu() == nullptr) continue;
            for (QAction* action : top->menu()->actions()) {
                if (action->text() == entry) return action;
            }
        }
        ADD_FAILURE() << "no menu entry " << menu_title.toStdString() << " / " << entry.toStdString();
        return nullptr;
    }

    // Counts log entries equal to the whole string, not entries that merely contain it.
    int count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }

    fs::path root_;
    // Changes the window's options after the fixture's own, before it is built.
    std::function<void(KestrovaApp::Options&)> customize;
    std::unique_ptr<KestrovaApp> app;
    std::map<std::string, ViewSetup> setups;
    Log log;
    std::vector<Shown> shown;

private:
    // Put back in TearDown so the message handler does not outlive the fixture.
    kestrova::MessageHandler previous_handler_;
};

}  // namespace kestrova_test
