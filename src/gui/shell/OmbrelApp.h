// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QApplication;

namespace ombrel {

class OmbrelWindow;

// The application object: its title, theme, language and home screen.
class OmbrelApp {
public:
    // Puts the application's look and language in place and shows the main frame in
    // the window.
    static void build(QApplication& app, OmbrelWindow& window);
};

namespace detail {

// Qt's own dialogs remember folders in a settings file of their own; the program
// leaves no such traces, so every settings file of the toolkit goes nowhere.
void keepToolkitSettingsOffDisk();

} // namespace detail

// The toolkit's own texts (the folder picker's labels and buttons) in the program's
// language, from the system's Qt translations.
void loadToolkitTexts(QApplication& app, const QString& localeName);

// The storage-access request of the start-up; the desktop grants it at once.
bool requestPermissions();

// The start-up sequence, up to the first frame of the calculator in `window`.
void startOmbrel(QApplication& app, OmbrelWindow& window);

// Once the window and its screens are gone: what their end and the last steps of
// closing woke (a wait for a phone, the share's reading once its connection closed)
// takes its turn and ends, instead of being cut off half-way when the application
// object goes.
void letGoneScreensEnd();

namespace detail {

// The same with a given root folder ("/"-terminated; empty for none). With a root, the
// default data folder is made next to it and every available data folder is noted.
void startWithRoot(QApplication& app, OmbrelWindow& window, const QString& root);

} // namespace detail

} // namespace ombrel
