// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/RootDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ombrel {

namespace {

QString withSlash(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

// Folders that hold installed programs. A program there never keeps its settings or
// vaults beside itself, even when the folder is writable (for root): the package
// manager owns the folder and removes it with the package.
bool isInstalledProgramFolder(const QString& exeDir) {
    const QString path = withSlash(exeDir);
    return path.startsWith(QLatin1String("/usr/")) || path.startsWith(QLatin1String("/opt/"));
}

} // namespace

QString getExePath() {
    QString path = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString detail::chooseRootDir(const QString& exeDir, const QString& fallback) {
    if (!exeDir.isEmpty() && !isInstalledProgramFolder(exeDir) && QFileInfo(exeDir).isWritable())
        return withSlash(exeDir);
    if (fallback.isEmpty() || !QDir().mkpath(fallback) || !QFileInfo(fallback).isWritable()) return {};
    return withSlash(fallback);
}

QString userDataRootDir() {
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

bool rootIsUserDataFolder(const QString& rootDir) {
    return !rootDir.isEmpty() && withSlash(rootDir) == userDataRootDir();
}

QString getMyRootDir() {
    return detail::chooseRootDir(getExePath(), userDataRootDir());
}

} // namespace ombrel
