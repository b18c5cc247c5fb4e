// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtPrinters.h"
#include "TempDir.h"

#include "core/app/AppConfig.h"
#include "core/app/ProgramFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Checks the JSON settings file through AppConfig's static functions: defaults, key order, values
// of the wrong type, damaged content and failed writes. Each test gets its own temporary root
// folder. AppConfig keeps its values in memory beyond a single test, so _forget() is called after
// every change of folder or file content made behind its back, and the next read starts from the
// disk.
class AppConfigTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString file = tmp.filePath(".config.json");

    void SetUp() override {
        setProgramFolders({tmp.path() + "/", tmp.path() + "/encrypted_data", false});
        AppConfig::_forget();
    }
    void TearDown() override {
        setProgramFolders({});
        AppConfig::_forget();
    }
    void startWith(const QByteArray& content) {
        writeFile(file, content);
        AppConfig::_forget();
    }
};

TEST_F(AppConfigTest, NoFileGivesDefaultsAndTheFirstChangeWritesOneKey) {
    EXPECT_TRUE(AppConfig::getBool("show_add_vault_hint", true));
    EXPECT_FALSE(AppConfig::getBool("show_add_vault_hint", false));
    EXPECT_EQ(AppConfig::getString("last_data_location"), std::nullopt);
    EXPECT_TRUE(AppConfig::getStringList("data_locations").isEmpty());
    // Reading with a default must not create the file; only a change does.
    EXPECT_FALSE(QFile::exists(file));

    AppConfig::setString("last_data_location", "D:/Vaults/encrypted_data");
    EXPECT_EQ(readFile(file), R"({"last_data_location":"D:/Vaults/encrypted_data"})");
    // Setting nullopt removes the key. The file stays, as an empty object.
    AppConfig::setString("last_data_location", std::nullopt);
    EXPECT_EQ(readFile(file), "{}");
}

// Compares the file's exact bytes. Keys that were there keep their position even when their value
// changes, a key that is not known keeps its nested content, and a new key goes to the end. The
// output has no spaces, whatever the input had.
TEST_F(AppConfigTest, UnknownKeysKeepTheirPlaceAcrossWrites) {
    startWith(
        R"({ "zeta": {"nested": [1, 2]}, "show_add_vault_hint": true, "alpha": "x", "data_locations": [] })");
    AppConfig::setBool("show_add_vault_hint", false);
    AppConfig::setStringList("data_locations", {"E:/Data/encrypted_data", "F:/ü/encrypted_data"});
    AppConfig::setString("last_data_location", "E:/Data/encrypted_data");
    EXPECT_EQ(readFile(file),
              R"({"zeta":{"nested":[1,2]},"show_add_vault_hint":false,"alpha":"x",)"
              R"("data_locations":["E:/Data/encrypted_data","F:/ü/encrypted_data"],)"
              R"("last_data_location":"E:/Data/encrypted_data"})");
    // Without this the list could come from memory; now it has to survive the trip through the
    // file, the non-ASCII path included.
    AppConfig::_forget();
    EXPECT_EQ(AppConfig::getStringList("data_locations"),
              QStringList({"E:/Data/encrypted_data", "F:/ü/encrypted_data"}));
}

TEST_F(AppConfigTest, ValuesOfAnotherTypeReadAsMissing) {
    startWith(
        R"({"show_add_vault_hint": "no", "last_data_location": 7, "data_locations": ["D:/a", 5, null, "D:/b"]})");
    // The default is true and the stored text is "no", so true shows that the text was not read as
    // a boolean.
    EXPECT_TRUE(AppConfig::getBool("show_add_vault_hint", true));
    EXPECT_EQ(AppConfig::getString("last_data_location"), std::nullopt);
    // In a list only the elements of the wrong type are dropped: 5 and null go, the two paths stay
    // in order.
    EXPECT_EQ(AppConfig::getStringList("data_locations"), QStringList({"D:/a", "D:/b"}));
    EXPECT_TRUE(AppConfig::getStringList("last_data_location").isEmpty());
}

TEST_F(AppConfigTest, DamagedFilesReadAsEmptyAndAreReplacedOnChange) {
    // In turn: valid JSON that is not an object, an object that breaks off, bytes that are not
    // UTF-8, and an empty file. A change then writes a new file with that one key and keeps
    // nothing of the damaged content.
    for (const QByteArray& content :
         {QByteArray(R"(["show_add_vault_hint", false])"), QByteArray("{\"a\": "),
          QByteArray("\xff\xfe{}"), QByteArray("")}) {
        startWith(content);
        EXPECT_TRUE(AppConfig::getBool("show_add_vault_hint", true)) << content.toStdString();
        AppConfig::setBool("show_add_vault_hint", false);
        EXPECT_EQ(readFile(file), R"({"show_add_vault_hint":false})");
    }
}

TEST_F(AppConfigTest, UnwritableFileKeepsTheChangeForTheRun) {
    // A folder in the file's place can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(file));
    EXPECT_TRUE(AppConfig::getBool("show_add_vault_hint", true));
    EXPECT_NO_THROW(AppConfig::setString("last_data_location", "D:/x"));
    // The write failed without an exception, and the value is now served from memory.
    EXPECT_EQ(AppConfig::getString("last_data_location"), "D:/x");
    EXPECT_TRUE(QFileInfo(file).isDir());
}

TEST_F(AppConfigTest, NoRootFolderWritesNothing) {
    setProgramFolders({});
    AppConfig::_forget();
    // With no root folder there is nowhere to write, yet the change still holds for later reads in
    // the same run.
    AppConfig::setBool("show_add_vault_hint", false);
    EXPECT_FALSE(AppConfig::getBool("show_add_vault_hint", true));
    EXPECT_TRUE(QDir(tmp.path()).isEmpty());
}

} // namespace
