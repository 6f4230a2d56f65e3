#include "app/shell_hooks.h"

#include <QCoreApplication>
#include <QString>

#include "app/kestrova_app.h"
#include "ui/messages.h"

namespace kestrova {

namespace {

std::function<void(KestrovaApp&)> not_available_yet(const char* what) {
    return [what](KestrovaApp& app) {
        show_message(MessageKind::Information, &app, QStringLiteral("Kestrova Suite"),
                     QStringLiteral("%1 is not available in this version yet.").arg(QString::fromUtf8(what)));
    };
}

}  // namespace

ShellHooks default_shell_hooks() {
    ShellHooks hooks;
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
