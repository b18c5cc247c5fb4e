// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

namespace ombrel {

// The program's palette: a dark blue-grey look with a teal accent. All opaque.
namespace Palette {
inline constexpr QRgb background = 0xFF0E1620; // pages, window, calculator
inline constexpr QRgb surface = 0xFF17212C;    // app bars, dialogs, drawers
inline constexpr QRgb raised = 0xFF1F2C3A;     // cards, snack bars, tiles
inline constexpr QRgb line = 0xFF2A3B4D;       // dividers, progress tracks, thin borders
inline constexpr QRgb text = 0xFFE6EDF3;       // main text and icons
inline constexpr QRgb muted = 0xFF93A4B4;      // secondary text, result line, caption icons
inline constexpr QRgb accent = 0xFF2DD4BF;     // buttons, selection, progress, highlights
inline constexpr QRgb error = 0xFFF87171;      // errors
} // namespace Palette

// The colours screens pick by role. Only the dark theme is ever made: theme() holds it.
class OBTheme {
public:
    virtual ~OBTheme() = default;

    QColor systemBarColor;
    QColor appBarColor;
    QColor appBarTextColor;
    QColor pathRowColor;
    QColor pathHomeIconColor;
    QColor pathTextColor;
    QColor menuIconColor;
    QColor gridColor;
    QColor tileColor;
    QColor folderNameColor;
    QColor tileBadgeColor;
    QColor selectionColor;
    QColor bottomBarColor;
    QColor headerColor; // drawn at alpha 79 of 255
    QColor drawerColor;
    QColor drawerTextColor;

protected:
    OBTheme() = default;
};

class OBDarkTheme : public OBTheme {
public:
    OBDarkTheme();
};

// The screens' colours; the same for every window and vault.
const OBTheme& theme();

} // namespace ombrel
