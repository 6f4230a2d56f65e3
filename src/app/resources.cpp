/*
 * Finds the suite's data files and builds the window icon from them. resource_path joins a name to
 * the platform's suite data folder. suite_window_icon first tries the single .ico in that folder,
 * then collects the PNG sizes from the hicolor tree beside it.
 */
#include "app/resources.h"

#include <QString>

#include <array>

#include "app/kestrova_app.h"
#include "platform/data_files.h"
#include "platform/platform.h"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

// The error code is filled instead of an exception being thrown, and links are followed, so a link
// to a regular file counts as a file.
bool is_file(const fs::path& path) {
    std::error_code error;
    return platform::followed_status(path, error).is_regular();
}

}  // namespace

fs::path resource_path(const std::string& name) {
    if (const auto data = platform::suite_data_dir()) return *data / name;
    // Nowhere to look: a path that names the file but does not exist, so
    // callers report it missing.
    return fs::path("kestrova-suite") / name;
}

QIcon suite_window_icon() {
    if (const fs::path ico = resource_path("kestrova_suite.ico"); is_file(ico)) {
        const QIcon loaded(QString::fromStdString(ico.string()));
        if (!loaded.isNull()) return loaded;
    }
    const auto data = platform::suite_data_dir();
    if (!data) return {};
    // The icon tree sits beside the data folder, not inside it: a data folder of
    // share/kestrova-suite gives share/icons/hicolor.
    const fs::path hicolor = data->parent_path() / "icons" / "hicolor";
    QIcon icon;
    for (const int size : std::array{16, 24, 32, 48, 64, 128, 256}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path png = hicolor / folder / "apps" / (std::string(ICON_NAME) + ".png");
        if (is_file(png)) icon.addFile(QString::fromStdString(png.string()), QSize(size, size));
    }
    return icon;
}

}  // namespace kestrova
