// SPDX-License-Identifier: GPL-3.0-or-later
// The program's diagnostics as a user meets them: nothing at all on the terminal unless
// QT_LOGGING_RULES turns on one of the program's categories, and then only those lines,
// never the toolkit's own; a failure's line names its kind, never a path.
#include "QtPrinters.h"
#include "TryWait.h"

#include "core/Errors.h"
#include "core/app/LogCategories.h"
#include "core/store/Database.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Standard error of the probe, run with `rules` as QT_LOGGING_RULES (none: unset) and no
// other logging setting of this machine's.
QString probeOutput(const std::optional<QString>& rules) {
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_LOGGING_RULES", "QT_LOGGING_CONF", "QT_MESSAGE_PATTERN", "QT_LOGGING_TO_CONSOLE"})
        env.remove(QString::fromLatin1(name));
    // qtlogging.ini in the user's configuration folder would add rules of its own.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    if (rules) env.insert(QStringLiteral("QT_LOGGING_RULES"), *rules);
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/app_log_probe"));
    EXPECT_TRUE(probe.waitForFinished(kHangGuardMs)) << "the probe did not end";
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    return QString::fromLocal8Bit(probe.readAllStandardError());
}

const QString kAllOurs = QStringLiteral("ombrel.vault: vault debug\n"
                                        "ombrel.vault: vault info\n"
                                        "ombrel.vault: vault warning\n"
                                        "ombrel.share: share critical\n"
                                        "ombrel.store: data location not added: FileSystemError\n");

} // namespace

TEST(LogCategories, SilentUnlessTheUserTurnsThemOn) {
    const struct {
        std::optional<QString> rules;
        QString seen;
    } cases[] = {
        {std::nullopt, QString()},
        {QStringLiteral(""), QString()},
        // Every level of every category is off by default, warnings and criticals too.
        {QStringLiteral("ombrel.app=true"), QString()},
        {QStringLiteral("ombrel.*=true"), kAllOurs},
        // Rules that turn on every category of the toolkit let through none of its lines.
        {QStringLiteral("*=true"), kAllOurs},
        {QStringLiteral("ombrel.share.critical=true"), QStringLiteral("ombrel.share: share critical\n")},
        {QStringLiteral("ombrel.vault.warning=true;ombrel.store=true"),
         QStringLiteral("ombrel.vault: vault warning\n"
                        "ombrel.store: data location not added: FileSystemError\n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probeOutput(c.rules), c.seen) << (c.rules ? qPrintable(*c.rules) : "(unset)");
}

TEST(LogCategories, AFailureIsNamedByItsKindWithoutAnyPath) {
    const QString path = QStringLiteral("/home/someone/Holiday/encrypted_data");
    const struct {
        std::exception_ptr failure;
        QString logged;
    } cases[] = {
        {std::make_exception_ptr(FileSystemError(QStringLiteral("cannot create %1").arg(path), path)),
         QStringLiteral("FileSystemError")},
        {std::make_exception_ptr(DatabaseError(QStringLiteral("unable to open database file (") + path + ")")),
         QStringLiteral("DatabaseError")},
        {std::make_exception_ptr(FormatError("bad response")), QStringLiteral("FormatError (bad response)")},
        {std::make_exception_ptr(AuthenticationError()),
         QStringLiteral("AuthenticationError (message authentication failed)")},
        {std::make_exception_ptr(SocketError("share channel closed")),
         QStringLiteral("SocketError (share channel closed)")},
        {std::make_exception_ptr(TimeoutError("share handshake timed out")),
         QStringLiteral("TimeoutError (share handshake timed out)")},
        {std::make_exception_ptr(std::runtime_error(path.toStdString())), QStringLiteral("std::runtime_error")},
        {std::make_exception_ptr(42), QStringLiteral("a failure of unknown kind")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureForLog(c.failure), c.logged);
}
