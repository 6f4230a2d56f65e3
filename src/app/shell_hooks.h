#pragma once
// Hooks through which the shell reaches parts of the suite that are built
// separately: the conversion-folder sweep, the update switch and check, the
// recovery offer, the settings page and the shell's commands. Tests put
// recorders in their place.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "updates/update_checker.h"

class QWidget;

namespace kestrova {

class KestrovaApp;

struct ShellHooks {
    // First at start-up, before anything reads or writes the profile: repairs a
    // profile restore that was stopped between its renames (otherwise the
    // settings would create an empty profile while the real one waits in its
    // rollback folder). Returns a notice for the user, or nothing to say.
    std::function<std::string()> recover_interrupted_restore;
    // At start-up, after the window icon: remove stale conversion folders (and the backup's stale
    // temporary member copies); failures are ignored.
    std::function<void()> sweep_stale_conversion_folders;
    // At start-up, once the settings are loaded, and after the settings page
    // saved them: store the automatic-update switch. The shell calls it
    // only when the settings were read cleanly: read-only (damaged or newer)
    // settings would otherwise overwrite the user's stored choice.
    std::function<void(bool auto_check_updates)> store_update_switch;
    // The recovery offer, 350 ms after start.
    std::function<void(KestrovaApp&)> offer_recovery;
    // The automatic update check, 1500 ms after start.
    std::function<void(KestrovaApp&)> automatic_update_check;
    // Starts one update check on its own thread (forced when manual); deliver
    // receives its one result on that thread. Throws, or gives nothing, when
    // no worker could be started.
    std::function<std::unique_ptr<UpdateCheckWorker>(bool manual, std::function<void(UpdateResult)> deliver)>
        start_update_check;

    // Commands of the menu bar and sidebar.
    std::function<void(KestrovaApp&)> show_settings_page;
    std::function<void(KestrovaApp&)> create_profile_backup;
    std::function<void(KestrovaApp&)> restore_profile_backup;
    std::function<void(KestrovaApp&)> open_data_folder;
    std::function<void(KestrovaApp&)> check_for_updates;
    std::function<void(KestrovaApp&)> open_readme;
    std::function<void(KestrovaApp&)> show_about;

    // The last step of a successful close: QCoreApplication::exit(0).
    std::function<void()> quit;
};

// The suite's own: start-up steps (stale conversion folders swept, the update
// switch stored, the recovery offer, the automatic update check), the
// shell's commands, checks against the official endpoint, quit through the
// event loop.
ShellHooks default_shell_hooks();

// The start-up repair of an interrupted restore on the profile folder: the
// notice tells where a previous profile was kept, or that one was put back.
std::string recover_interrupted_restore_notice();

// "Open Data Folder": creates the profile folder with any missing parents and
// hands it to the desktop's handler (the file manager).
void open_data_folder(KestrovaApp& app);

// "Open README": hands readme (by default README.md of the resource folder)
// to the desktop's handler when it is a file; otherwise says it was not found.
void open_readme(KestrovaApp& app, const std::filesystem::path& readme);

// The recovery offer: each valid snapshot, newest first, recovered into its
// module's view, discarded or kept for later.
void offer_recovery_dialog(KestrovaApp& app);

}  // namespace kestrova
