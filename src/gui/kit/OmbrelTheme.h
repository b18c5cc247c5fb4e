// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPalette>
#include <QString>

class QApplication;

namespace ombrel {

// The application theme: a dark palette and the style sheet that gives app bars,
// dialogs, cards, snack bars and buttons their look. Widgets opt into a look with the
// dynamic property "kind" ("filled", "outlined", "text" buttons; "card" frames;
// "appBar", "dialog", "snackBar", "divider", "muted" ...).
struct OmbrelTheme {
    QPalette palette;
    QString styleSheet;
};

OmbrelTheme buildOmbrelTheme();

// Puts the theme in place for the whole application, with the style hints it needs
// (tooltips after 600 ms).
void applyOmbrelTheme(QApplication& app);

} // namespace ombrel
