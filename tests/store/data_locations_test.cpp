// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "FakeFolderPicker.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include "core/Errors.h"
#include "core/app/AppConfig.h"
#include "core/app/ProgramFolders.h"
#include "core/store/DataLocations.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Tests the list of data folders that DataLocations keeps in AppConfig. Each test starts with
// program folders pointing into a fresh temporary directory and with the config forgotten, then
// calls the static functions of DataLocations and checks the returned path, the stored list and
// the disk. Program folders, config and the installed picker outlive a single test, so SetUp and
// TearDown reset them.
class DataLocationsTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Built from tmp, so it has to be declared after it: members are initialised in order of
    // declaration.
    QString t = tmp.path();

    void SetUp() override {
        setProgramFolders({t + "/app/", t + "/app/encrypted_data", false});
        // The default folder must exist on disk, since available() is expected to list it.
        QDir().mkpath(programFolders().defaultDataDir);
        AppConfig::_forget();
    }
    void TearDown() override {
        setProgramFolders({});
        AppConfig::_forget();
        // PickAndAddGoesThroughThePicker leaves its fake installed, yet itself begins by expecting
        // an error without one.
        FolderPicker::install(nullptr);
    }
    // The list exactly as the config holds it. Unlike all(), it does not have the default folder
    // put in front.
    static QStringList stored() { return AppConfig::getStringList(DataLocations::kLocationsKey); }
};

TEST_F(DataLocationsTest, NothingStoredMeansTheDefaultFolder) {
    EXPECT_EQ(DataLocations::all(), QStringList{programFolders().defaultDataDir});
    EXPECT_EQ(DataLocations::available(), QStringList{programFolders().defaultDataDir});
    EXPECT_EQ(DataLocations::lastUsed(), programFolders().defaultDataDir);
    // Folders are compared without regard to case or trailing slashes.
    EXPECT_TRUE(DataLocations::isDefault(programFolders().defaultDataDir.toUpper() + "//"));
    EXPECT_FALSE(DataLocations::isDefault(t));
}

TEST_F(DataLocationsTest, AddFollowsThePathRules) {
    // The steps share one stored list and build on each other, so storedAfter is the whole list
    // after that step, not just what it added.
    struct Step {
        QString picked;
        QString yields;
        QStringList storedAfter;
    };
    const QString data = t + "/Data/encrypted_data";
    const QString vaults = t + "/Vaults/encrypted_data";
    const QString other = t + "/Other/Encrypted_Data";
    QString backslashed = t + "/data/ENCRYPTED_DATA";
    backslashed.replace('/', '\\');
    // A picked folder gets "encrypted_data" appended unless it already ends in that name in any
    // case, which is why "Other/Encrypted_Data" keeps its spelling. A path that differs from a
    // listed one only in case, slashes or backslashes yields the listed spelling. The default
    // folder is returned but not stored.
    const Step steps[] = {
        {t + "/Data/", data, {data}},
        {backslashed, data, {data}},
        {t + "/DATA/encrypted_data/", data, {data}},
        {t + "/Vaults", vaults, {data, vaults}},
        {other + "/", other, {data, vaults, other}},
        {programFolders().defaultDataDir.toUpper(), programFolders().defaultDataDir, {data, vaults, other}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(DataLocations::add(step.picked), step.yields) << step.picked.toStdString();
        EXPECT_EQ(stored(), step.storedAfter) << step.picked.toStdString();
        EXPECT_TRUE(QFileInfo(step.yields).isDir());
        EXPECT_EQ(readFile(step.yields + "/location.txt"), step.yields.toUtf8());
    }
    // A differently written path of a listed folder creates no second folder.
    EXPECT_FALSE(QFileInfo::exists(t + "/DATA"));
    EXPECT_EQ(DataLocations::all(), QStringList({programFolders().defaultDataDir, data, vaults, other}));
}

TEST_F(DataLocationsTest, StoredDuplicatesAreListedOnce) {
    const QString data = t + "/Data/encrypted_data";
    // Written straight to the config, because add() would not store the same folder twice. The
    // second entry is the first in another spelling, and the third is the default folder.
    AppConfig::setStringList(
        DataLocations::kLocationsKey,
        {data, t + "/DATA/Encrypted_Data/", programFolders().defaultDataDir + "/", t + "/gone/encrypted_data"});
    // Only this folder is made, so the "gone" entry stays in all() but drops out of available().
    QDir().mkpath(data);
    EXPECT_EQ(DataLocations::all(),
              QStringList({programFolders().defaultDataDir, data, t + "/gone/encrypted_data"}));
    EXPECT_EQ(DataLocations::available(), QStringList({programFolders().defaultDataDir, data}));
}

TEST_F(DataLocationsTest, ForgettingTheLastUsedFolderClearsIt) {
    const QString data = DataLocations::add(t + "/D");
    const QString kept = DataLocations::add(t + "/E");
    // Stored in another spelling than the listed one, so remove() clears it only if it compares
    // paths the way the list does.
    AppConfig::setString(DataLocations::kLastUsedKey, data.toUpper() + "/");
    EXPECT_EQ(DataLocations::lastUsed(), data.toUpper() + "/");

    DataLocations::remove(data + "/");
    EXPECT_EQ(stored(), QStringList{kept});
    EXPECT_EQ(AppConfig::getString(DataLocations::kLastUsedKey), std::nullopt);
    EXPECT_EQ(DataLocations::lastUsed(), programFolders().defaultDataDir);
    EXPECT_TRUE(QFileInfo(data).isDir()); // only forgotten

    // A last-used folder that is not available falls back to the default.
    AppConfig::setString(DataLocations::kLastUsedKey, kept);
    QDir(kept).removeRecursively();
    EXPECT_EQ(DataLocations::lastUsed(), programFolders().defaultDataDir);
    // Removing a folder that is not listed leaves the last-used key alone, even though the folder
    // it names no longer exists.
    DataLocations::remove(t + "/elsewhere");
    EXPECT_EQ(AppConfig::getString(DataLocations::kLastUsedKey), kept);
}

TEST_F(DataLocationsTest, EveryFolderInsideCountsAsAVault) {
    const QString data = DataLocations::add(t + "/D");
    for (const char* name :
         {"0123456789abcdef", "3_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "Photos"})
        QDir().mkpath(data + "/" + name);
    // A plain file next to the folders must not be counted as a vault.
    writeFile(data + "/0123456789abcdef.db", "");
    QStringList names = DataLocations::vaultsIn(data);
    names.sort();
    EXPECT_EQ(names, QStringList({"0123456789abcdef", "3_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                  "Photos"}));
    EXPECT_TRUE(DataLocations::vaultsIn(t + "/missing").isEmpty());
}

TEST_F(DataLocationsTest, NoteWhereWritesOnlyWhenDifferent) {
    const QString folder = t + "/N";
    QDir().mkpath(folder);
    // The added newline is the marker: noteWhere writes the bare path, so a newline that survives
    // proves that the file was not rewritten.
    writeFile(folder + "/location.txt", (folder + "\n").toUtf8());
    DataLocations::noteWhere(folder);
    EXPECT_EQ(readFile(folder + "/location.txt"), (folder + "\n").toUtf8());
    writeFile(folder + "/location.txt", "/somewhere/else");
    DataLocations::noteWhere(folder + "/");
    EXPECT_EQ(readFile(folder + "/location.txt"), folder.toUtf8());
    EXPECT_NO_THROW(DataLocations::noteWhere(t + "/missing"));
}

TEST_F(DataLocationsTest, AddFailsWhenTheFolderCannotBeMade) {
    // A plain file stands where the parent folder would be, so "encrypted_data" cannot be created
    // below it.
    writeFile(t + "/file", "x");
    EXPECT_THROW(DataLocations::add(t + "/file"), FileSystemError);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(DataLocationsTest, PickAndAddGoesThroughThePicker) {
    // With no picker installed, the awaited call throws instead of returning an empty result.
    EXPECT_THROW(await(DataLocations::pickAndAdd("Choose a folder for vaults")), OmbrelError);
    const auto picker = std::make_shared<FakeFolderPicker>();
    FolderPicker::install(picker);

    // A picker without an answer yields nullopt, and the list stays as it was.
    EXPECT_EQ(await(DataLocations::pickAndAdd("Choose a folder for vaults")), std::nullopt);
    EXPECT_TRUE(stored().isEmpty());

    picker->answer = t + "/Picked";
    EXPECT_EQ(await(DataLocations::pickAndAdd("Choose a folder for vaults")),
              t + "/Picked/encrypted_data");
    EXPECT_EQ(stored(), QStringList{t + "/Picked/encrypted_data"});
    // Two titles for three calls: the first call failed before this picker was installed.
    EXPECT_EQ(picker->titles, QStringList(2, "Choose a folder for vaults"));
}

} // namespace
