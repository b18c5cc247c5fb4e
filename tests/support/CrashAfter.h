// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs a program of the build folder with the crash library preloaded, to see what a
// kill at any file-system call leaves behind. Header only.

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

namespace ombrel::test {

struct CrashRun {
    int exitCode = -1;
    bool crashed = false;
    QString stdErr;
};

// Runs `program` (a file name in the build's bin folder) with `arguments`: killed just
// before its killAt-th write, rename, delete, truncate or sync (over all threads) when
// killAt > 0; with countTo, the number of those calls is written there at exit, and
// with syncfsTo the numbers of the syncfs calls among them, one a line.
inline CrashRun runWithCrashAfter(const QString& program, const QStringList& arguments, int killAt = 0,
                                  const QString& countTo = {}, const QString& syncfsTo = {}) {
    const QString bin = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), bin + QStringLiteral("libombrel_crash_after.so"));
    if (killAt > 0) env.insert(QStringLiteral("OMBREL_CRASH_AFTER"), QString::number(killAt));
    if (!countTo.isEmpty()) env.insert(QStringLiteral("OMBREL_CRASH_COUNT_TO"), countTo);
    if (!syncfsTo.isEmpty()) env.insert(QStringLiteral("OMBREL_CRASH_SYNCFS_TO"), syncfsTo);
    p.setProcessEnvironment(env);
    p.start(bin + program, arguments);
    p.waitForFinished(120000);
    CrashRun r;
    r.stdErr = QString::fromUtf8(p.readAllStandardError());
    r.exitCode = p.exitCode();
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    return r;
}

} // namespace ombrel::test
