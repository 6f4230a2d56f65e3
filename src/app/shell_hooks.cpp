/*
 * Connects the shell's hooks to the suite's own services and holds the commands that take more
 * than one call. default_shell_hooks fills every field of ShellHooks, mostly with lambdas that
 * forward to a KestrovaApp method and otherwise with the free functions here.
 * recover_interrupted_restore_notice turns the outcome of the restore repair into text for the
 * user. offer_recovery_dialog adapts the message dialogs and module views to the recovery offer's
 * callbacks.
 */
#include "app/shell_hooks.h"

#include <QCoreApplication>
#include <QString>

#include "app/kestrova_app.h"
#include "backup_service/backup_service.h"
#include "compatibility/libreoffice_conversion.h"
#include "core/profile.h"
#include "platform/desktop_opener.h"
#include "platform/platform.h"
#include "session/recovery_offer.h"
#include "ui/messages.h"
#include "ui/module_view.h"
#include "updates/update_checker.h"

namespace kestrova {

// Builds at most two paragraphs: one when the previous profile was reactivated, and one listing
// each kept rollback folder. An empty string means there is nothing to report.
std::string recover_interrupted_restore_notice() {
    std::string notice;
    try {
        const RecoveryResult result = recover_abandoned_restore_state();
        if (result.recovered_previous_profile) {
            notice = "Kestrova found an interrupted profile restore and reactivated the previous profile.";
        }
        if (!result.retained_rollback_paths.empty()) {
            if (!notice.empty()) notice += "\n\n";
            notice += "A previous Kestrova profile from an interrupted restore is preserved for review. "
                      "Recovery location:";
            for (const std::string& path : result.retained_rollback_paths) notice += "\n" + path;
        }
    } catch (const BackupRestoreStateError& error) {
        // Without the folders a restore leaves behind nothing was interrupted;
        // a profile path that restores refuse (below a bind or FUSE mount, say)
        // is no reason to warn at every start.
        bool interrupted = true;
        // If the leftover search itself throws, interrupted stays true, so in doubt the warning is
        // shown.
        try {
            interrupted = !find_restore_leftovers(data_root()).empty();
        } catch (const std::exception&) {
        }
        if (interrupted) {
            notice = "Kestrova could not repair an interrupted profile restore. The previous profile is preserved "
                     "for manual review.";
            // The error may carry no rollback path; then the notice names no location.
            if (error.rollback_path()) notice += "\n\nRecovery location: " + *error.rollback_path();
        }
    } catch (const std::exception&) {
        // Any other exception gives this notice without details.
        notice = "Kestrova could not check for an interrupted profile restore.";
    }
    return notice;
}

void open_data_folder(KestrovaApp&) {
    const std::filesystem::path folder = data_root();
    // This overload throws when the folder cannot be created, and the exception reaches the
    // caller.
    std::filesystem::create_directories(folder);
    platform::desktop_opener().open_folder(folder);
}

void open_readme(KestrovaApp& app, const std::filesystem::path& readme) {
    std::error_code error;
    if (!platform::followed_status(readme, error).is_regular()) {
        show_message(MessageKind::Information, &app, QStringLiteral("Kestrova Suite"),
                     QStringLiteral("README.md was not found."));
        return;
    }
    platform::desktop_opener().open_file(readme);
}

void offer_recovery_dialog(KestrovaApp& app) {
    const QString title = QStringLiteral("Kestrova Suite");
    RecoveryOfferHooks offer;
    // A module is offered for recovery only when its view exists and supports recovering a record.
    offer.can_recover = [&app](const std::string& module) {
        const ModuleView* view = app.view(module);
        return view != nullptr && view->has(ViewOperation::RecoverRecord);
    };
    offer.ask = [&app, &title](const std::string& question) {
        // Only Yes and No map to their own answers; Cancel, and any other value, count as Cancel.
        switch (ask_yes_no_cancel(&app, title, QString::fromStdString(question))) {
            case Answer::Yes: return RecoveryAnswer::Yes;
            case Answer::No: return RecoveryAnswer::No;
            case Answer::Cancel: break;
        }
        return RecoveryAnswer::Cancel;
    };
    offer.warn = [&app, &title](const std::string& warning) {
        show_message(MessageKind::Warning, &app, title, QString::fromStdString(warning));
    };
    // The module is shown first; its view is then looked up again and handed the record.
    offer.recover = [&app](const RecoveryRecord& record) {
        app.show_module(record.module);
        app.view(record.module)->recover_record(record);
    };
    // A failure of the listing itself reaches the shell's guard, which says why.
    offer_recovery(app.recovery(), offer);
}

ShellHooks default_shell_hooks() {
    ShellHooks hooks;
    hooks.recover_interrupted_restore = recover_interrupted_restore_notice;
    hooks.sweep_stale_conversion_folders = [] {
        // Backup member copies that killed runs left in the temporary folder go too.
        cleanup_stale_backup_temporaries();
        cleanup_stale_conversion_roots();
    };
    hooks.store_update_switch = [](bool enabled) { set_enabled(enabled); };
    hooks.offer_recovery = offer_recovery_dialog;
    hooks.automatic_update_check = [](KestrovaApp& app) { app.automatic_update_check(); };
    // A manual check forces the request. The returned worker belongs to the caller.
    hooks.start_update_check = [](bool manual, std::function<void(UpdateResult)> deliver) {
        CheckOptions options;
        options.force = manual;
        return check_async(std::string(APP_VERSION), std::move(deliver), std::move(options));
    };
    hooks.show_settings_page = [](KestrovaApp& app) { app.show_settings(); };
    hooks.create_profile_backup = [](KestrovaApp& app) { app.create_profile_backup(); };
    hooks.restore_profile_backup = [](KestrovaApp& app) { app.restore_profile_backup(); };
    hooks.open_data_folder = open_data_folder;
    hooks.check_for_updates = [](KestrovaApp& app) { app.check_for_updates_now(); };
    hooks.open_readme = [](KestrovaApp& app) { open_readme(app, resource_path("README.md")); };
    hooks.show_about = [](KestrovaApp& app) { app.about(); };
    // Makes the running event loop return 0 from exec().
    hooks.quit = [] { QCoreApplication::exit(0); };
    return hooks;
}

}  // namespace kestrova
