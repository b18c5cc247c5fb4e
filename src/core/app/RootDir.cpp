#include "app/RootDir.h"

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

} // namespace

QString getExePath() {
    QString path = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString _chooseRootDir(const QString& exeDir, const QString& fallback) {
    if (!exeDir.isEmpty() && QFileInfo(exeDir).isWritable()) return withSlash(exeDir);
    if (fallback.isEmpty() || !QDir().mkpath(fallback) || !QFileInfo(fallback).isWritable()) return {};
    return withSlash(fallback);
}

QString getMyRootDir() {
    return _chooseRootDir(getExePath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

} // namespace ombrel
