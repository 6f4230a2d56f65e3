// kestrova-screenshots: renders the main window's home screen and each module
// view to PNG files, so that anyone can look at the shell without a display.
//
//   kestrova-screenshots OUTPUT_FOLDER [FILE...]
//
// Each FILE is then opened in its module as a user opens it, and the window
// is grabbed as "<module>-<file name>.png" (a real workbook in the grid).
// Uses a throw-away profile with a few recent files; never touches the
// user's profile. Exit 0 when every picture was written, 1 otherwise, 2 on usage errors.

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QString>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "app/kestrova_app.h"
#include "app/module_views.h"
#include "core/profile.h"
#include "core/recent_files.h"
#include "platform/platform.h"
#include "ui/messages.h"

namespace {

namespace fs = std::filesystem;

bool save(QWidget& window, const fs::path& file) {
    QApplication::processEvents();
    const bool ok = window.grab().save(QString::fromStdString(file.string()), "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.string().c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrova-screenshots OUTPUT_FOLDER [FILE...]\n");
        return 2;
    }
    if (!kestrova::platform::env("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path out = fs::absolute(argv[1]);
    fs::path profile;
    int status = 0;
    try {
        fs::create_directories(out);
        profile = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-shots-");
        kestrova::set_data_root_override(profile);
        {
            kestrova::RecentFiles recent;
            const char* samples[][2] = {{"Quarterly report.docx", "Writer"},
                                        {"Budget 2027.ksheet", "Sheets"},
                                        {"Launch plan.kdeck", "Slides"},
                                        {"Floor plan.kdraw", "Draw"}};
            for (const auto& [name, module] : samples) {
                const fs::path file = profile / "Documents" / name;
                fs::create_directories(file.parent_path());
                kestrova::platform::File::create_exclusive(file);
                recent.add(file, module);
            }
        }
        // Messages would block a headless run; print them instead.
        kestrova::set_message_handler([](kestrova::MessageKind, QWidget*, const QString& title, const QString& text) {
            std::printf("message [%s] %s\n", qPrintable(title), qPrintable(text));
        });
        kestrova::KestrovaApp::Options options;
        options.make_view = kestrova::module_view_factory();
        kestrova::KestrovaApp window(std::move(options));
        // The offscreen screen is small; show the full start size.
        window.setMinimumSize(QSize(0, 0));
        window.resize(kestrova::START_SIZE);
        window.show();
        window.refresh_home_recent();
        if (!save(window, out / "home.png")) status = 1;
        for (std::string_view module : kestrova::MODULES) {
            window.show_module(std::string(module));
            std::string name(module);
            for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (!save(window, out / (name + ".png"))) status = 1;
        }
        for (int i = 2; i < argc; ++i) {
            const fs::path file = fs::absolute(argv[i]);
            window.open_path(file);
            std::string name = kestrova::KestrovaApp::module_for_path(file) + "-" + file.filename().string();
            for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (!save(window, out / (name + ".png"))) status = 1;
        }
        window.resize(1280, 720);
        window.show_home();
        if (!save(window, out / "home-1280x720.png")) status = 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrova-screenshots: %s\n", error.what());
        status = 1;
    }
    if (!profile.empty()) {
        std::error_code ignored;
        fs::remove_all(profile, ignored);
    }
    return status;
}
