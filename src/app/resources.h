#pragma once
// The suite's data files as the window uses them.

#include <QIcon>

namespace kestrova {

// The icon name of the desktop entry, the hicolor icons and the window.
inline constexpr const char* ICON_NAME = "works.quorvin.KestrovaSuite";

// The window icon: "kestrova_suite.ico" in the data folder where there is
// one (Windows), else the hicolor PNG sizes beside the data folder; a null
// icon when neither is there.
QIcon suite_window_icon();

}  // namespace kestrova
