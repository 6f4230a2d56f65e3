/*
 * Picks the suite font family once and builds sized, weighted fonts from it.
 */
#include "ui/palette.h"

#include <QFontDatabase>
#include <QStringList>

namespace kestrova {

QString suite_font_family() {
    // The installed families are scanned on the first call only; later calls return the stored
    // name.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* wanted : {"Segoe UI", "DejaVu Sans"}) {
            const QString name = QString::fromLatin1(wanted);
            // The first match in the list wins, compared without regard to case; if neither is
            // installed, the platform's general font family is used.
            if (installed.contains(name, Qt::CaseInsensitive)) return name;
        }
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

QFont suite_font(double points, FontFace face) {
    QFont font(suite_font_family());
    font.setPointSizeF(points);
    switch (face) {
        case FontFace::Regular: font.setWeight(QFont::Normal); break;
        case FontFace::Semibold: font.setWeight(QFont::DemiBold); break;
        case FontFace::Bold: font.setWeight(QFont::Bold); break;
    }
    return font;
}

}  // namespace kestrova
