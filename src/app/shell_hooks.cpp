#include "app/shell_hooks.h"

#include <QCoreApplication>
#include <QString>

#include "app/kestrova_app.h"
#include "compatibility/libreoffice_conversion.h"
#include "session/recovery_offer.h"
#include "ui/messages.h"
#include "ui/module_view.h"
#include "update_checker/update_checker.h"

namespace kestrova {

namespace {

std::function<void(KestrovaApp&)> not_available_yet(const char* what) {
    return [what](KestrovaApp& app) {
        show_message(MessageKind::Information, &app, QStringLiteral("Kestrova Suite"),
                     QStringLiteral("%1 is not available in this version yet.").arg(QString::fromUtf8(what)));
    };
}

}  // namespace

void offer_recovery_dialog(KestrovaApp& app) {
    const QString title = QStringLiteral("Kestrova Suite");
    RecoveryOfferHooks offer;
    offer.can_recover = [&app](const std::string& module) {
        const ModuleView* view = app.view(module);
        return view != nullptr && view->has(ViewOperation::RecoverRecord);
    };
    offer.ask = [&app, &title](const std::string& question) {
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
    offer.recover = [&app](const RecoveryRecord& record) {
        app.show_module(record.module);
        app.view(record.module)->recover_record(record);
    };
    // A failure of the listing itself reaches the shell's guard, which says why.
    offer_recovery(app.recovery(), offer);
}

ShellHooks default_shell_hooks() {
    ShellHooks hooks;
    hooks.sweep_stale_conversion_folders = [] { cleanup_stale_conversion_roots(); };
    hooks.store_update_switch = [](bool enabled) { update_checker::set_enabled(enabled); };
    hooks.offer_recovery = offer_recovery_dialog;
    hooks.show_settings_page = not_available_yet("The settings page");
    hooks.create_profile_backup = not_available_yet("Creating a profile backup");
    hooks.restore_profile_backup = not_available_yet("Restoring a profile backup");
    hooks.open_data_folder = not_available_yet("Opening the data folder");
    hooks.check_for_updates = not_available_yet("Checking for updates");
    hooks.open_readme = not_available_yet("Opening the README");
    hooks.show_about = not_available_yet("The About box");
    hooks.quit = [] { QCoreApplication::exit(0); };
    return hooks;
}

}  // namespace kestrova
