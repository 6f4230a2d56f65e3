// Kestrova Suite entry point. The main window is a placeholder until the
// shell lands; it already shows the product name and the profile folder.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "core/profile.h"
#include "core/settings.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kestrova::APP_NAME.data(), kestrova::APP_NAME.size()));
    QApplication::setApplicationVersion(
        QString::fromUtf8(kestrova::APP_VERSION.data(), kestrova::APP_VERSION.size()));

    const kestrova::AppSettings settings = kestrova::AppSettings::load();

    QMainWindow window;
    window.setWindowTitle(QApplication::applicationName());
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    auto* title = new QLabel(QStringLiteral("<h1>Kestrova Suite</h1>"), central);
    auto* detail = new QLabel(
        QStringLiteral("Version %1 · profile folder: %2")
            .arg(QApplication::applicationVersion(), QString::fromStdString(kestrova::data_root().string())),
        central);
    layout->addWidget(title);
    layout->addWidget(detail);
    if (settings.load_error()) {
        layout->addWidget(new QLabel(QString::fromStdString(*settings.load_error()), central));
    }
    layout->addStretch();
    window.setCentralWidget(central);
    window.resize(1100, 720);
    window.show();
    return QApplication::exec();
}
