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
#include <QDate>
#include <QDir>
#include <QPixmap>
#include <QString>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "app/kestrova_app.h"
#include "app/module_views.h"
#include "app/update_dialog.h"
#include "core/profile.h"
#include "core/recent_files.h"
#include "document_formats/document_formats.h"
#include "platform/platform.h"
#include "ui/messages.h"
#include "writer/view/writer_frame.h"
#include "writer/view/writer_ribbon.h"

namespace {

namespace fs = std::filesystem;

// Builds the Writer sample in memory: the text holds fourteen lines, and each tag names a style
// and its span, which the Writer shows when the saved file is opened below.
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
    // Each tag is pushed with an empty fourth member; the start and end are written as
    // line.column, with lines counted from 1, columns from 0, and "end" meaning the line's end.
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

// Lowercases only the ASCII letters A to Z; every other byte is kept, so "Home" becomes "home".
std::string lower(std::string name) {
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name;
}

bool save(QWidget& window, const fs::path& file) {
    // Layout requests travel up one parent per round; let them all arrive.
    for (int round = 0; round < 4; ++round) QApplication::processEvents();
    // The picture is taken from the widget as it now stands, and a failed save is reported on
    // standard output as FAILED and not thrown, so the run goes on to the next picture.
    const bool ok = window.grab().save(QString::fromStdString(file.string()), "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.string().c_str());
    return ok;
}

// A few tasks, events (today and the days around it) and contacts, so that
// the organizer's pictures show rows, counts and a selected day's events.
void write_organizer_samples(const fs::path& profile) {
    // Dates are relative to the day of the run, so the pictures always show events for today; for
    // example, day(-2) is the date two days ago, written as yyyy-MM-dd.
    const auto day = [](int offset) { return QDate::currentDate().addDays(offset).toString("yyyy-MM-dd").toStdString(); };
    const auto put = [&profile](const char* name, const std::string& text) {
        std::ofstream out(profile / name, std::ios::binary);
        out << text;
    };
    // The counter is shared by all three files, so the twelve ids (five tasks, four events, three
    // contacts) are all distinct; the first one ends in 000000000001.
    int serial = 0;
    const auto uuid = [&serial] {
        char text[37];
        // The id is 36 characters plus the terminator, which is why the buffer holds 37; %012d
        // pads the serial with zeros to twelve digits.
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", ++serial);
        return std::string(text);
    };
    // The tasks cover a range of cases: one due tomorrow, one overdue, one with no due date, and
    // one completed.
    put("tasks.json",
        "{\"schema_version\": 1, \"tasks\": ["
        "{\"task_id\": \"" + uuid() + "\", \"title\": \"Send the quarterly report\", \"due\": \"" + day(1) +
            "\", \"priority\": \"High\", \"status\": \"In Progress\", \"project\": \"Finance\"},"
        "{\"task_id\": \"" + uuid() + "\", \"title\": \"Book flights\", \"due\": \"" + day(5) +
            "\", \"priority\": \"Normal\", \"status\": \"Open\", \"project\": \"Travel\"},"
        "{\"task_id\": \"" + uuid() + "\", \"title\": \"Renew the domain\", \"due\": \"" + day(-2) +
            "\", \"priority\": \"Critical\", \"status\": \"Waiting\"},"
        "{\"task_id\": \"" + uuid() + "\", \"title\": \"Water the plants\", \"priority\": \"Low\"},"
        "{\"task_id\": \"" + uuid() + "\", \"title\": \"Sign the lease\", \"due\": \"" + day(-9) +
            "\", \"status\": \"Completed\", \"project\": \"Home\"}]}");
    // Three events fall on today and one three days ahead, so today's selected day lists several
    // entries.
    put("calendar.json",
        "{\"schema_version\": 1, \"events\": ["
        "{\"event_id\": \"" + uuid() + "\", \"date\": \"" + day(0) + "\", \"title\": \"Team standup\", \"time\": \"9:30 AM\", \"notes\": \"Room 4\"},"
        "{\"event_id\": \"" + uuid() + "\", \"date\": \"" + day(0) + "\", \"title\": \"Public holiday\"},"
        "{\"event_id\": \"" + uuid() + "\", \"date\": \"" + day(0) + "\", \"title\": \"Dentist\", \"time\": \"4:15 PM\"},"
        "{\"event_id\": \"" + uuid() + "\", \"date\": \"" + day(3) + "\", \"title\": \"Board meeting\", \"time\": \"2:00 PM\"}]}");
    put("contacts.json",
        "{\"schema_version\": 1, \"contacts\": ["
        "{\"contact_id\": \"" + uuid() + "\", \"name\": \"Ada Marsh\", \"company\": \"Northwind\", \"email\": \"ada@northwind.example\", \"phone\": \"+1 555 0101\"},"
        "{\"contact_id\": \"" + uuid() + "\", \"name\": \"Bruno Keller\", \"company\": \"Keller & Sons\", \"email\": \"bruno@keller.example\", \"phone\": \"+41 555 0199\"},"
        "{\"contact_id\": \"" + uuid() + "\", \"name\": \"Chen Li\", \"email\": \"chen.li@example.org\"}]}");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrova-screenshots OUTPUT_FOLDER [FILE...]\n");
        return 2;
    }
    // This has to be set before the QApplication is constructed, because that is when the platform
    // is chosen; a value the user has already set is left as it is.
    if (!kestrova::platform::env("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path out = fs::absolute(argv[1]);
    fs::path profile;
    int status = 0;
    try {
        fs::create_directories(out);
        // Every profile read and write after this point goes to a fresh temporary folder, which is
        // removed at the end even if an exception is thrown.
        profile = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-shots-");
        kestrova::set_data_root_override(profile);
        {
            kestrova::RecentFiles recent;
            const char* samples[][2] = {{"Quarterly report.docx", "Writer"},
                                        {"Budget 2027.ksheet", "Sheets"},
                                        {"Launch plan.kdeck", "Slides"},
                                        {"Floor plan.kdraw", "Draw"}};
            // Each sample file is created under Documents and recorded with its module, so that
            // the home screen has recent entries to list.
            for (const auto& [name, module] : samples) {
                const fs::path file = profile / "Documents" / name;
                fs::create_directories(file.parent_path());
                kestrova::platform::File::create_exclusive(file);
                recent.add(file, module);
            }
        }
        write_organizer_samples(profile);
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
        // Makes the home screen pick up the recent entries written above before the first picture
        // is taken.
        window.refresh_home_recent();
        if (!save(window, out / "home.png")) status = 1;
        // The Writer shows a formatted sample: headings, lists, colours,
        // highlight and alignment.
        const fs::path sample = profile / "Documents" / "Sample.kdoc";
        kestrova::save_native(writer_sample(), sample);
        // The sample is opened before the module loop, so writer.png shows the formatted document.
        window.open_path(sample);
        for (std::string_view module : kestrova::MODULES) {
            window.show_module(std::string(module));
            std::string name(module);
            // Module names are lowercased for the file names, so "Writer" is written as
            // writer.png.
            for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (!save(window, out / (name + ".png"))) status = 1;
        }
        {
            // The Writer's live spell check: a draft with typing slips,
            // underlined once the check that follows opening has run.
            const fs::path draft_file = profile / "Documents" / "Draft.kdoc";
            kestrova::KestrovaDocument draft;
            draft.text = "Draft notes\nThe reviw of the quartely figures is redy; teh team wil send it tomorow.";
            draft.tags.push_back({"heading_2", "1.0", "1.end", {}});
            kestrova::save_native(draft, draft_file);
            window.open_path(draft_file);
            // Events are processed for 400 ms, in slices of up to 50 ms, so that the check that
            // follows opening can run and draw its underlines before the grab.
            const QTime until = QTime::currentTime().addMSecs(400);
            while (QTime::currentTime() < until) QApplication::processEvents(QEventLoop::AllEvents, 50);
            if (!save(window, out / "writer-spelling.png")) status = 1;
        }
        // The Writer's ribbon tabs, focus mode, and the page at 75 % and
        // 200 % (also in the smallest window, where the page must shrink
        // to the canvas).
        if (auto* writer = dynamic_cast<kestrova::writer::WriterFrame*>(window.view("Writer"))) {
            window.show_module("Writer");
            for (const QString& tab : kestrova::writer::WriterRibbon::tab_names()) {
                writer->show_ribbon_tab(tab);
                if (!save(window, out / ("writer-tab-" + lower(tab.toStdString()) + ".png"))) status = 1;
            }
            // The tab is reset to Home and focus mode is toggled twice, so the Writer is left as
            // it was for the pictures that follow.
            writer->show_ribbon_tab(QStringLiteral("Home"));
            writer->toggle_focus_mode();
            if (!save(window, out / "writer-focus-mode.png")) status = 1;
            writer->toggle_focus_mode();
            // The zoom in use is kept here and restored after the 75 %, 200 % and small-window
            // pictures.
            const int stored = writer->zoom();
            for (int zoom : {75, 200}) {
                writer->set_zoom(zoom);
                if (!save(window, out / ("writer-zoom-" + std::to_string(zoom) + ".png"))) status = 1;
            }
            // The window is shrunk to its minimum size while the zoom is still 200 %, then
            // restored to its start size before the zoom is set back.
            window.resize(kestrova::MINIMUM_SIZE);
            if (!save(window, out / "writer-zoom-200-1180x720.png")) status = 1;
            window.resize(kestrova::START_SIZE);
            writer->set_zoom(stored);
        }
        for (int i = 2; i < argc; ++i) {
            const fs::path file = fs::absolute(argv[i]);
            window.open_path(file);
            // The whole name is lowercased, file name included; for example, "Sheets" and
            // "Budget.XLSX" give sheets-budget.xlsx.png.
            std::string name = kestrova::KestrovaApp::module_for_path(file) + "-" + file.filename().string();
            for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (!save(window, out / (name + ".png"))) status = 1;
        }
        window.show_settings();
        if (!save(window, out / "settings.png")) status = 1;
        {
            // The dialog is grabbed by itself rather than through the main window, so its picture
            // shows only the dialog.
            kestrova::UpdateAvailableDialog dialog(
                &window, {QStringLiteral("0.9.0"),
                          QStringLiteral("This release adds document outlines and faster workbook recalculation."),
                          QStringLiteral("9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08")});
            dialog.show();
            if (!save(dialog, out / "update-available.png")) status = 1;
        }
        // The last picture shows the home screen in a window of 1280 by 720.
        window.resize(1280, 720);
        window.show_home();
        if (!save(window, out / "home-1280x720.png")) status = 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrova-screenshots: %s\n", error.what());
        status = 1;
    }
    // The profile path stays empty if the output folder or the temporary folder could not be made.
    // The error_code overload keeps a cleanup failure from throwing, so the status is returned as
    // computed.
    if (!profile.empty()) {
        std::error_code ignored;
        fs::remove_all(profile, ignored);
    }
    return status;
}
