// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/RootDir.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// Checks which folder the program takes as its root: the executable's own folder where that is
// usable, otherwise the user's data folder, otherwise none. The table test hands both candidates
// to chooseRootDir, so it can try installed locations without installing anything, while the other
// two ask about the running test program itself.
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
    // A folder given with or without its closing slash comes back with exactly one, and an empty
    // executable folder counts as unusable.
    const Case cases[] = {
        {exeDir, fallback, exeDir + "/"},
        {exeDir + "/", fallback, exeDir + "/"},
        {temp.path() + "/not-there", fallback, fallback + "/"},
        {QString(), fallback, fallback + "/"},
        // An installed program keeps nothing beside itself, even where it may write (root).
        {QStringLiteral("/usr/lib/ombrel"), fallback, fallback + "/"},
        {QStringLiteral("/usr/lib/"), fallback, fallback + "/"},
        {QStringLiteral("/opt/ombrel/bin"), fallback, fallback + "/"},
        {QStringLiteral("/usr/local/bin"), fallback, fallback + "/"},
        // Neither usable: no root folder at all (no settings, no vaults).
        {temp.path() + "/not-there", QStringLiteral("/proc/ombrel-cannot-be-made"), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::chooseRootDir(c.exeDir, c.fallback), c.expected)
            << c.exeDir.toStdString();
    }
    // The test made only the bin folder, so chooseRootDir must have created the fallback, missing
    // parents included.
    EXPECT_TRUE(QFileInfo(fallback).isDir());
}

TEST(RootDir, TheUserDataFolderIsToldApartFromTheProgramsFolder) {
    EXPECT_TRUE(rootIsUserDataFolder(userDataRootDir()));
    // chopped(1) drops the closing slash, as both spellings must be recognised.
    EXPECT_TRUE(rootIsUserDataFolder(userDataRootDir().chopped(1)));
    EXPECT_FALSE(rootIsUserDataFolder(getExePath()));
    EXPECT_FALSE(rootIsUserDataFolder(QString()));
}

} // namespace
} // namespace ombrel
