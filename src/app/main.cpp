// Kestrova Suite entry point: the main window, and the one optional argument,
// a file to open 300 ms after start. One suite runs per profile: a second
// start hands its file to the running one and ends.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/kestrova_app.h"
#include "app/module_views.h"
#include "app/resources.h"
#include "app/single_instance.h"
#include "core/profile.h"
#include "platform/instance_lock.h"
#include "platform/platform.h"
#include "ui/messages.h"

namespace {

// Start-up benchmark mode (KESTROVA_STARTUP_PROBE set): at the main window's
// first paint, print the time since main() began and end the process at
// once, so that an outside timer measures process start to first paint and
// not the teardown.
class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(const QElapsedTimer& since_main) : since_main_(since_main) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint) {
            seen_ = true;
            const qint64 ms = since_main_.elapsed();
            // After this paint has been flushed to the screen.
            QTimer::singleShot(0, qApp, [ms] {
                std::fprintf(stderr, "first-paint-ms %lld\n", static_cast<long long>(ms));
                std::fflush(stderr);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& since_main_;
    bool seen_ = false;
};

const QString NO_ANSWER = QStringLiteral(
    "Kestrova Suite is already running with this profile, or a profile backup is in progress, "
    "and it does not answer. Try again when it responds or has finished.");

// Said on standard error, and in a box where someone can see one (a start
// from the desktop has no terminal).
void say_no_answer() {
    std::fprintf(stderr, "%s\n", NO_ANSWER.toUtf8().constData());
    const QString platform = QGuiApplication::platformName();
    if (platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal")) {
        kestrova::show_message(kestrova::MessageKind::Warning, nullptr, QStringLiteral("Kestrova Suite"), NO_ANSWER);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer since_main;
    since_main.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kestrova::APP_NAME.data(), kestrova::APP_NAME.size()));
    QApplication::setApplicationVersion(
        QString::fromUtf8(kestrova::APP_VERSION.data(), kestrova::APP_VERSION.size()));
    // Desktops match the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kestrova::ICON_NAME));
    // The close sequence ends the suite; a closing secondary window never does.
    QApplication::setQuitOnLastWindowClosed(false);

    try {
        // The profile's lock, before anything reads or writes the profile.
        std::optional<std::filesystem::path> file;
        if (argc > 1) file = std::filesystem::absolute(kestrova::expand_home_marker(argv[1]));
        const kestrova::platform::InstancePlaces places = kestrova::platform::instance_places(kestrova::data_root());
        // claim holds the lock until main() returns; the kernel frees it
        // if the process dies first.
        const kestrova::StartClaim claim = kestrova::claim_or_hand_over(places, file);
        if (claim.role == kestrova::StartRole::HandedOver) return 0;
        if (claim.role == kestrova::StartRole::NoAnswer) {
            say_no_answer();
            return 1;
        }

        kestrova::KestrovaApp::Options options;
        options.make_view = kestrova::module_view_factory();
        kestrova::KestrovaApp window(std::move(options));
        FirstPaintProbe probe(since_main);
        if (kestrova::platform::env("KESTROVA_STARTUP_PROBE")) window.installEventFilter(&probe);
        // Second starts reach the window from here on. Should listening
        // fail, the lock still keeps them out; they report no answer.
        kestrova::HandoverServer handover(window, places.socket);
        handover.listen();
        window.show();
        if (argc > 1) window.open_path_later(kestrova::expand_home_marker(argv[1]), 300);
        QApplication::exec();
    } catch (const std::exception& error) {
        kestrova::show_message(kestrova::MessageKind::Error, nullptr, QStringLiteral("Kestrova Suite"),
                               QStringLiteral("Kestrova Suite could not start.\n") + QString::fromUtf8(error.what()));
        return 1;
    }
    return 0;
}
