#include "app/RootDir.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(RootDir, ExePathIsTheExecutablesFolderWithASlash) {
    const QString path = getExePath();
    EXPECT_TRUE(path.endsWith(QLatin1Char('/')));
    EXPECT_EQ(path, QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath() + QLatin1Char('/'));
}

TEST(RootDir, AFolderThatCannotBeWrittenFallsBackToTheUsersDataFolder) {
    QTemporaryDir temp;
    const QString exeDir = temp.path() + QStringLiteral("/bin");
    const QString fallback = temp.path() + QStringLiteral("/home/.local/share/ombrel");
    QDir().mkpath(exeDir);
    struct Case {
        QString exeDir;
        QString fallback;
        QString expected;
    };
    const Case cases[] = {
        {exeDir, fallback, exeDir + "/"},
        {exeDir + "/", fallback, exeDir + "/"},
        {temp.path() + "/not-there", fallback, fallback + "/"},
        {QString(), fallback, fallback + "/"},
        // Neither usable: no root folder at all (no settings, no vaults).
        {temp.path() + "/not-there", QStringLiteral("/proc/ombrel-cannot-be-made"), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_chooseRootDir(c.exeDir, c.fallback), c.expected) << c.exeDir.toStdString();
    }
    EXPECT_TRUE(QFileInfo(fallback).isDir());
}

} // namespace
} // namespace ombrel
