// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/shell/OmbrelApp.h"

#include "core/app/ProgramFolders.h"
#include "core/app/RootDir.h"
#include "core/app/S.h"
#include "core/platform/DesktopShareSheet.h"
#include "core/store/DataLocations.h"
#include "core/video/StreamAddresses.h"
#include "gui/kit/DesktopFilePicker.h"
#include "gui/kit/DesktopFolderPicker.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/OmbrelTheme.h"
#include "gui/kit/WindowChrome.h"
#include "gui/notices/LicensesPage.h"
#include "gui/shell/OmbrelMainFrame.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

namespace ombrel {

void loadToolkitTexts(QApplication& app, const QString& localeName) {
    auto* translator = new QTranslator(&app);
    // The translator must outlive this call to be of use, so the application owns it; one that
    // found no file is deleted at once.
    if (translator->load(QLocale(localeName), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
    else delete translator;
}

// Nothing can be created below /dev/null, so nothing is written. setPath does not reach QSettings
// objects that already exist, which is why this has to run before any dialog.
void detail::keepToolkitSettingsOffDisk() {
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
}

bool requestPermissions() { return true; }

void OmbrelApp::build(QApplication& app, OmbrelWindow& window) {
    applyOmbrelTheme(app);
    // English and Chinese, in this order: the first preferred language that is one of
    // them wins, English otherwise.
    S::load(S::pickSupported(QLocale::system().uiLanguages()));
    // Needs S::load to have settled the locale it asks for.
    loadToolkitTexts(app, S::currentLocaleName());
    window.navigator()->push(new OmbrelMainFrame);
}

void detail::startWithRoot(QApplication& app, OmbrelWindow& window, const QString& root) {
    detail::keepToolkitSettingsOffDisk();
    FolderPicker::install(std::make_shared<DesktopFolderPicker>());
    FilePicker::install(std::make_shared<DesktopFilePicker>());
    ShareSheet::install(std::make_shared<DesktopShareSheet>());
    installLicensesPage();
    // Loads the native library: without it no vault video could play.
    initStreamAddresses();
    initDesktopWindow();
    const bool granted = requestPermissions();
    // Plain joining, so root has to end in a slash: /opt/ombrel/ gives /opt/ombrel/encrypted_data.
    // With no root the default folder stays empty and none is created.
    const QString defaultDataDir = root.isEmpty() ? QString() : root + QStringLiteral("encrypted_data");
    setProgramFolders({root, defaultDataDir, granted});
    if (!root.isEmpty()) {
        QDir().mkpath(defaultDataDir);
        for (const QString& folder : DataLocations::available()) DataLocations::noteWhere(folder);
    }
    // Comes last: the main frame is built in here, with the pickers, the share sheet and the
    // program folders already in place.
    OmbrelApp::build(app, window);
}

void letGoneScreensEnd() {
    // Sent by hand, because processEvents leaves deferred deletions alone when no event loop is
    // running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // One turn may post what the next has to handle, as when one ended wait wakes another; the
    // fixed number of turns keeps this from going on without end.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

void startOmbrel(QApplication& app, OmbrelWindow& window) {
    // Names the per-user data folder that stands in for a program folder without write access.
    QCoreApplication::setApplicationName(QStringLiteral("ombrel"));
    detail::startWithRoot(app, window, getMyRootDir());
}

} // namespace ombrel
