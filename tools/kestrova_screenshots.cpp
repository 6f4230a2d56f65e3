// kestrova-screenshots: renders the main window's home screen and each module
// view to PNG files, so that anyone can look at the shell without a display.
//
//   kestrova-screenshots OUTPUT_FOLDER
//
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
#include "document_formats/document_formats.h"
#include "platform/platform.h"
#include "ui/messages.h"

namespace {

namespace fs = std::filesystem;

kestrova::KestrovaDocument writer_sample() {
    kestrova::KestrovaDocument document;
    document.text =
        "Quarterly Report\n"
        "Highlights of the quarter\n"
        "Revenue grew in every region. Bold, italic, underlined and struck text, a red word, "
        "and a highlighted phrase sit side by side.\n"
        "\u2022 North: new customers\n"
        "\u2022 South: two new offices\n"
        "1. Plan the launch\n"
        "2. Hire the team\n"
        "Centred line\n"
        "Right-aligned line\n"
        "An indented paragraph keeps 40 pixels on its left and 10 on its right, and wraps like any other "
        "paragraph when it is long enough to reach the right margin of the page.\n"
        "Details\n"
        "+--------------+--------------+\n"
        "| Region       | Growth       |\n"
        "+--------------+--------------+";
    auto tag = [&](const char* name, const char* start, const char* end) {
        document.tags.push_back({name, start, end, {}});
    };
    tag("heading_1", "1.0", "1.end");
    tag("heading_2", "2.0", "2.end");
    tag("fmt_bold", "3.30", "3.34");
    tag("fmt_italic", "3.36", "3.42");
    tag("fmt_underline", "3.44", "3.54");
    tag("fmt_strike", "3.59", "3.65");
    tag("color_c9233f", "3.74", "3.77");
    tag("highlight_fff08a", "3.90", "3.108");
    tag("align_center", "8.0", "8.end");
    tag("align_right", "9.0", "9.end");
    tag("indent_40", "10.0", "10.end");
    tag("heading_3", "11.0", "11.end");
    tag("font_DejaVu_Sans_Mono", "12.0", "14.end");
    return document;
}

bool save(QWidget& window, const fs::path& file) {
    // Layout requests travel up one parent per round; let them all arrive.
    for (int round = 0; round < 4; ++round) QApplication::processEvents();
    const bool ok = window.grab().save(QString::fromStdString(file.string()), "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.string().c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrova-screenshots OUTPUT_FOLDER\n");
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
        // The Writer shows a formatted sample: headings, lists, colours,
        // highlight and alignment.
        const fs::path sample = profile / "Documents" / "Sample.kdoc";
        kestrova::save_native(writer_sample(), sample);
        window.open_path(sample);
        for (std::string_view module : kestrova::MODULES) {
            window.show_module(std::string(module));
            std::string name(module);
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
