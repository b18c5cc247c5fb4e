// SPDX-License-Identifier: GPL-3.0-or-later
// The read-only database copy of a phone vault.

#include "TempDir.h"
#include "core/crypto/AesEncrypt.h"
#include "core/phone/PhonePersistence.h"
#include "core/store/Persistence.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <functional>
#include <thread>

namespace ombrel::test {
namespace {

// Opens the bytes of a vault database as a read-only copy and checks what can be read, what is
// refused and what is quietly dropped. SetUp writes the database with the disk accessor and keeps
// the file's bytes; the tests build PhonePersistence objects from them and call init() before the
// queries. Direct writes throw, while new sort positions are accepted and ignored, and either way
// dbBytes() stays equal to what was passed in. Damage does not show in init() but in
// quickCheckOk(), which has to be asked separately.
class PhoneDatabase : public ::testing::Test {
protected:
    // A vault database as the phone holds it, written by the disk accessor.
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        Persistence disk(temp.path() + QStringLiteral("/vault"));
        ASSERT_TRUE(disk.init());
        // Stored as off on purpose: the copy must report showFileNames as true all the same.
        disk.setCfgValue(QStringLiteral("show_file_names"), QStringLiteral("0"));
        disk.setCfgValue(QStringLiteral("items_per_row"), QStringLiteral("5"));
        disk.setCfgValue(QStringLiteral("cur_enc_ver"), QStringLiteral("2"));
        // The index order is the reverse of the name order, so root lists as b (1), a (2). c lies
        // in another folder and has no info, which the blob lookup needs.
        disk.database().exec(
            "INSERT INTO file_info(fileID, parentDir, inDirIdx, info) VALUES"
            "('a', 'root', 2, 'info a'), ('b', 'root', 1, 'info b'), ('c', 'sub', 0, NULL)");
        disk.close();
        bytes = readFile(temp.path() + QStringLiteral("/vault.db"));
    }

    // The last part of the path is matched against parentDir, so this gives the ids of the rows
    // under root in inDirIdx order.
    static QStringList stubIds(Persistence& p) {
        QStringList ids;
        for (const FileInfoRow& row : p.loadCurDirItemStubs(QStringLiteral("phone:/V/root")))
            ids << row.fileID;
        return ids;
    }

    QTemporaryDir temp;
    QByteArray bytes;
};

TEST_F(PhoneDatabase, readsTheCopyWithFileNamesAlwaysShown) {
    PhonePersistence copy(QStringLiteral("phone:/V"), bytes);
    ASSERT_TRUE(copy.init());
    EXPECT_TRUE(copy.opened());
    EXPECT_TRUE(copy.quickCheckOk());
    const VaultCfg cfg = copy.loadVaultCfg();
    EXPECT_TRUE(cfg.showFileNames);
    EXPECT_EQ(cfg.itemsPerRow, 5);
    EXPECT_EQ(copy.currentEncVersion(), 2);
    EXPECT_EQ(stubIds(copy), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(copy.loadInfoBlob(QStringLiteral("a")), QByteArray("info a"));
    // Ids without a blob are left out instead of mapping to an empty one: c has a NULL info, x has
    // no row.
    EXPECT_EQ(
        copy.loadInfoBlobs({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("x")}).keys(),
        QStringList{QStringLiteral("a")});
    copy.close();
    EXPECT_FALSE(copy.opened());
}

// Listings and sorts read on workers, each on a connection of its own to the same copy;
// what they would store afterwards is dropped.
TEST_F(PhoneDatabase, workersReadTheCopyAndStoreNothing) {
    auto copy = std::make_shared<PhonePersistence>(QStringLiteral("phone:/V"), bytes);
    ASSERT_TRUE(copy->init());
    // Sized up front, so that the references the threads hold stay valid. Each thread writes only
    // its own list, and the lists are read after the joins.
    std::vector<QStringList> seen(2);
    std::vector<std::thread> workers;
    for (QStringList& ids : seen)
        workers.emplace_back([copy, &ids] {
            Database connection = copy->openWorkerConnection();
            for (const FileInfoRow& row : Persistence::stubsIn(connection, QStringLiteral("phone:/V/root")))
                ids << row.fileID;
            // The worker's connection refuses the write in the database itself, not just in the
            // class's methods.
            EXPECT_THROW(connection.exec("DELETE FROM file_info"), DatabaseError);
        });
    for (std::thread& worker : workers) worker.join();
    for (const QStringList& ids : seen) EXPECT_EQ(ids, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));

    // If stored, this would turn the order into a, b.
    copy->storePositionsInBackground({{QStringLiteral("a"), 0}, {QStringLiteral("b"), 1}});
    EXPECT_FALSE(copy->writePending());
    EXPECT_EQ(stubIds(*copy), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(copy->dbBytes(), bytes);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("phone:/V.db")));
    copy->close();
}

TEST_F(PhoneDatabase, writesFailAndReorderingIsDropped) {
    PhonePersistence copy(QStringLiteral("phone:/V"), bytes);
    ASSERT_TRUE(copy.init());
    // Returns true although nothing is stored, so a caller sees the reorder as done; the listing
    // still gives b, a.
    EXPECT_TRUE(copy.updateInDirIndex({{QStringLiteral("a"), 0}, {QStringLiteral("b"), 1}}));
    EXPECT_EQ(stubIds(copy), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));

    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"updateFileInfo",
         [&] {
             copy.updateFileInfo(EncFileInfo::fromRow(
                 {QStringLiteral("d"), QStringLiteral("root"), 0, std::nullopt}), std::make_shared<const AesEncrypt>(QStringLiteral("pw")));
         }},
        {"setCurrentEncVersion", [&] { copy.setCurrentEncVersion(); }},
        {"updateParentDir",
         [&] { copy.updateParentDir(QStringLiteral("sub"), {QStringLiteral("a")}); }},
        {"delFileInfo", [&] { copy.delFileInfo(QStringLiteral("a")); }},
        {"delFolderInfoRecursive", [&] { copy.delFolderInfoRecursive(QStringLiteral("a")); }},
        {"saveVaultCfg", [&] { copy.saveVaultCfg(VaultCfg{}); }},
        {"setCfgValue", [&] { copy.setCfgValue(QStringLiteral("k"), QStringLiteral("v")); }},
        {"setDbVersion", [&] { copy.setDbVersion(9, QStringLiteral("x")); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        // Only UnsupportedOperation with this exact text counts; another exception escapes the
        // loop and fails the test.
        try {
            write();
            ADD_FAILURE() << "the write went through";
        } catch (const UnsupportedOperation& e) {
            EXPECT_STREQ(e.what(), "this vault is on a phone and opened read-only");
        }
    }
    EXPECT_EQ(stubIds(copy), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(copy.dbBytes(), bytes);
    // Not even SQL of its own can change the copy.
    EXPECT_THROW(copy.database().exec("DELETE FROM file_info"), DatabaseError);
}

TEST_F(PhoneDatabase, damagedCopiesFailTheQuickCheck) {
    QByteArray torn = bytes;
    torn.truncate(bytes.size() / 2);
    QByteArray scrambled = bytes;
    // The first 4096 bytes, with SQLite's header, stay as they are, so the file still looks like a
    // database. From there on each byte is the low byte of i * 7: 0 at 4096, 7 at 4097.
    for (qsizetype i = 4096; i < scrambled.size(); ++i)
        scrambled[i] = char(i * 7);
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"not a database", patternBytes(8192)},
        {"nothing at all", QByteArray()},
        {"cut in half", torn},
        {"pages overwritten", scrambled},
    };
    for (const auto& [what, damaged] : cases) {
        SCOPED_TRACE(what);
        PhonePersistence copy(QStringLiteral("phone:/V"), damaged);
        ASSERT_TRUE(copy.init());
        EXPECT_FALSE(copy.quickCheckOk());
        copy.close();
    }
}

TEST_F(PhoneDatabase, copiesAreApart) {
    // Built before the row is deleted on disk, so it keeps b even though init() runs later.
    PhonePersistence first(QStringLiteral("phone:/V"), bytes);
    Persistence disk(temp.path() + QStringLiteral("/vault"));
    ASSERT_TRUE(disk.init());
    disk.database().exec("DELETE FROM file_info WHERE fileID = 'b'");
    disk.close();
    PhonePersistence second(QStringLiteral("phone:/V"),
                            readFile(temp.path() + QStringLiteral("/vault.db")));
    ASSERT_TRUE(first.init());
    ASSERT_TRUE(second.init());
    EXPECT_EQ(stubIds(first), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(stubIds(second), QStringList{QStringLiteral("a")});
}

} // namespace
} // namespace ombrel::test
