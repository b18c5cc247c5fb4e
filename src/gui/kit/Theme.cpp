// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/Theme.h"

namespace ombrel {

// Fills the screens' colour roles from the Palette constants, and hands out one shared dark theme
// through theme(). The tile badge and the selection are translucent, so what lies beneath them
// shows through.
OBDarkTheme::OBDarkTheme() {
    systemBarColor = QColor::fromRgba(Palette::background);
    appBarColor = QColor::fromRgba(Palette::surface);
    appBarTextColor = QColor::fromRgba(Palette::text);
    pathRowColor = QColor::fromRgba(Palette::background);
    pathHomeIconColor = QColor::fromRgba(Palette::accent);
    pathTextColor = QColor::fromRgba(Palette::muted);
    menuIconColor = QColor::fromRgba(Palette::accent);
    gridColor = QColor::fromRgba(Palette::background);
    tileColor = QColor::fromRgba(Palette::raised);
    folderNameColor = QColor::fromRgba(Palette::text);
    // 0.35 * 255 = 89.25, rounded to alpha 89.
    tileBadgeColor = QColor(0, 0, 0, qRound(0.35 * 255));
    selectionColor = QColor::fromRgba(Palette::accent);
    selectionColor.setAlphaF(0.22f);
    bottomBarColor = QColor::fromRgba(Palette::surface);
    headerColor = QColor::fromRgba(Palette::raised);
    drawerColor = QColor::fromRgba(Palette::surface);
    drawerTextColor = QColor::fromRgba(Palette::text);
}

const OBTheme& theme() {
    // Made on the first call and kept until the program ends, so callers may hold the reference.
    static const OBDarkTheme dark;
    return dark;
}

} // namespace ombrel
