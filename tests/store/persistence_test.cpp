// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtPrinters.h"
#include "SqlTrace.h"
#include "TempDir.h"
#include "VaultBuilder.h"

#include "core/store/Persistence.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Exercises Persistence, the SQLite store behind a vault, against real files in a temporary
// folder. Tests create a database through init() or with VaultBuilder, act through Persistence,
// then check the result with plain SQL, file bytes or a trace of the statements run. Connections
// are closed before file bytes are compared, so that the comparison sees what was really stored.
// The cases cover schema steps, read-only opening, settings, folder listings, batch updates and
// recursive deletion.
class PersistenceTest : public ::testing::Test {
protected:
    // Declared before vaultPath, whose initialiser uses it. GoogleTest builds a new fixture for
    // each test, so no database carries over from one test to the next.
    QTemporaryDir tmp;
    // The path has no extension; the database itself lies at this path plus ".db".
    QString vaultPath = tmp.filePath("vault");

    // SQL straight against the file, beside the object under test.
    static Database raw(const QString& dbPath) { return Database::open(dbPath, false); }

    // Returns the first column of each row in query order. SQL NULL becomes the word NULL, which
    // keeps it apart from an empty string.
    static QStringList column(Database& db, const char* sql) {
        QStringList values;
        Query q(db, sql);
        while (q.next())
            values << (q.isNull(0) ? QStringLiteral("NULL") : q.text(0));
        return values;
    }
};

TEST_F(PersistenceTest, NewDatabaseRunsBothSchemaSteps) {
    Persistence p(vaultPath);
    ASSERT_TRUE(p.init());
    EXPECT_TRUE(p.opened());
    EXPECT_EQ(p.getDbVersion(), 2);
    p.close();
    EXPECT_FALSE(p.opened());

    Database db = raw(vaultPath + ".db");
    EXPECT_EQ(column(db, "SELECT ver || ':' || desc FROM db_ver ORDER BY ver"),
              QStringList({"1:initial version", "2:index parentDir"}));
    // The schema step and SQLite's user_version are separate numbers: a new file has recorded step
    // 2 while user_version is 1.
    EXPECT_EQ(column(db, "PRAGMA user_version"), QStringList{"1"});
    EXPECT_EQ(
        column(db,
               "SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'idx_parentDir'"),
        QStringList{"idx_parentDir"});
    // The position is left out on purpose, to show that the column's default of -1 marks an item
    // without a place.
    db.exec("INSERT INTO file_info(fileID, parentDir, info) VALUES('a', 'vault', 'x')");
    EXPECT_EQ(column(db, "SELECT inDirIdx FROM file_info"), QStringList{"-1"});
    // Listing a folder reads no row of the table (its descriptions are large).
    QStringList plan;
    // The index must hold all three selected columns and also supply the order. A lookup in the
    // table would lose the word COVERING, and a separate sort would add a second row to the plan.
    Query q(
        db,
        "EXPLAIN QUERY PLAN SELECT fileID, parentDir, inDirIdx FROM file_info WHERE parentDir = ? "
        "ORDER BY inDirIdx ASC");
    while (q.next())
        plan << q.text(3);
    EXPECT_EQ(
        plan,
        QStringList{"SEARCH file_info USING COVERING INDEX idx_parentDir_inDirIdx (parentDir=?)"});
}

TEST_F(PersistenceTest, OpeningACurrentDatabaseChangesNothing) {
    VaultBuilder builder(tmp.path(), "pw", VaultKind::legacy);
    builder.addFile(builder.name(), "/sdcard/a.txt", "hello");
    const QString dbPath = builder.dbPath();
    const auto snapshot = [&dbPath] {
        Database db = raw(dbPath);
        // The listing index is left out because the first init() adds it to an older file.
        // SQLite's automatic indexes have a NULL sql, and joining NULL with || would turn the
        // whole line into NULL, hence ifnull.
        return column(db, "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_master "
                          "WHERE name != 'idx_parentDir_inDirIdx' ORDER BY name") +
               column(db, "SELECT ver || desc FROM db_ver ORDER BY ver") +
               column(db, "SELECT fileID || parentDir || info || inDirIdx FROM file_info") +
               column(db, "PRAGMA user_version");
    };
    // The builder's connection is closed first, so that the snapshots and the byte comparison see
    // a file that no other connection is still writing.
    builder.db().close();
    const QStringList before = snapshot();

    Persistence p(builder.vaultPath());
    ASSERT_TRUE(p.init());
    EXPECT_EQ(p.getDbVersion(), 2);
    p.close();
    EXPECT_EQ(snapshot(), before);

    // The listing index is made once; from then on opening leaves the file as it is.
    const QByteArray bytes = readFile(dbPath);
    ASSERT_TRUE(p.init());
    p.close();
    EXPECT_EQ(readFile(dbPath), bytes);
}

// What the first open of a vault builds is built by prepareFile on a worker: the
// UI thread's init() then leaves the file as it is.
TEST_F(PersistenceTest, PreparedFileLeavesInitNothingToBuild) {
    VaultBuilder builder(tmp.path(), "pw", VaultKind::legacy);
    builder.addFile(builder.name(), "/sdcard/a.txt", "hello");
    builder.db().close();
    Persistence::prepareFile(builder.vaultPath());
    const QByteArray prepared = readFile(builder.dbPath());

    Persistence p(builder.vaultPath());
    ASSERT_TRUE(p.init());
    EXPECT_EQ(p.getDbVersion(), 2);
    p.close();
    EXPECT_EQ(readFile(builder.dbPath()), prepared);
    Database db = raw(builder.dbPath());
    // Equal bytes would also result if neither call had built the index, so its presence is
    // checked by name.
    EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE name = 'idx_parentDir_inDirIdx'"),
              QStringList{"idx_parentDir_inDirIdx"});
}

TEST_F(PersistenceTest, NewerUserVersionIsUsedAndKept) {
    {
        // The inner scope ends this object before user_version is changed behind its back.
        Persistence p(vaultPath);
        ASSERT_TRUE(p.init());
    }
    raw(vaultPath + ".db").exec("PRAGMA user_version = 5");
    Persistence p(vaultPath);
    ASSERT_TRUE(p.init());
    // A write and a read show that the vault is usable, not merely opened, when user_version is
    // above the 1 that a new file gets.
    p.setCfgValue("upgrade", "1");
    EXPECT_EQ(p.loadCfgValue("upgrade"), "1");
    p.close();
    Database db = raw(vaultPath + ".db");
    EXPECT_EQ(column(db, "PRAGMA user_version"), QStringList{"5"});
}

// A column added by an earlier run that stopped before recording its step must
// not lock the vault out.
TEST_F(PersistenceTest, StepWhoseColumnExistsIsRecordedNotRepeated) {
    {
        // Builds the half-finished state by hand: user_version is still 1 and there is no db_ver
        // table, but inDirIdx already exists. SQLite rejects adding a column twice, so init() must
        // notice the column and only record the step.
        Database db = Database::open(vaultPath + ".db", true);
        db.exec("CREATE TABLE file_info(fileID TEXT PRIMARY KEY, parentDir TEXT, info TEXT)");
        db.exec("CREATE TABLE vault_cfg(key TEXT PRIMARY KEY, value TEXT)");
        db.exec("PRAGMA user_version = 1");
        db.exec("ALTER TABLE file_info ADD COLUMN inDirIdx INT DEFAULT -1");
    }
    Persistence p(vaultPath);
    ASSERT_TRUE(p.init());
    EXPECT_EQ(p.getDbVersion(), 2);
}

TEST_F(PersistenceTest, FailuresReachTheCaller) {
    // SQLite creates a missing file but not its missing parent folders, so this open has to fail.
    Persistence missingFolder(tmp.filePath("no/such/folder/vault"));
    EXPECT_THROW(missingFolder.init(), DatabaseError);
    EXPECT_FALSE(missingFolder.opened());

    // A file full of x lacks SQLite's header. The error must reach the caller, and opened() must
    // stay false afterwards.
    writeFile(vaultPath + ".db", QByteArray(4096, 'x'));
    Persistence notADatabase(vaultPath);
    EXPECT_THROW(notADatabase.init(), DatabaseError);
    EXPECT_FALSE(notADatabase.opened());
}

// Everything in a folder: names and bytes.
QMap<QString, QByteArray> folderContents(const QString& folder) {
    // QMap sorts by name, so two listings compare equal whatever order the file system returns.
    QMap<QString, QByteArray> contents;
    // Hidden files count too, so a stray side file would show up; subfolders are not looked into.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        contents.insert(name, readFile(QDir(folder).filePath(name)));
    return contents;
}

// The parameter tells whether the database is switched to write-ahead logging before the read-only
// open.
class ReadOnlyOpenTest : public ::testing::TestWithParam<bool> {};

TEST_P(ReadOnlyOpenTest, ReadsAndLeavesTheFileAndItsFolderAsTheyWere) {
    QTemporaryDir tmp;
    VaultBuilder builder(tmp.path(), "pw", VaultKind::legacy);
    const QString id = builder.addFile(builder.name(), "/sdcard/a.txt", "hello");
    // WAL mode is stored in the database file, so it is still in force when Persistence opens it.
    if (GetParam()) builder.db().exec("PRAGMA journal_mode = WAL");
    // Closing the last connection folds the log into the database and removes the side files,
    // which the check on the folder's file names below relies on.
    builder.db().close();
    const QMap<QString, QByteArray> before = folderContents(tmp.path());
    ASSERT_EQ(before.keys(), QStringList{builder.name() + ".db"}); // no journal or log

    Persistence p(builder.vaultPath());
    ASSERT_TRUE(p.initReadOnly());
    EXPECT_TRUE(p.opened());
    const QList<FileInfoRow> stubs = p.loadCurDirItemStubs(builder.vaultPath());
    ASSERT_EQ(stubs.size(), 1);
    EXPECT_EQ(stubs.first().fileID, id);
    EXPECT_TRUE(p.loadItemRow(id).has_value());
    EXPECT_THROW(p.setCfgValue("upgrade", "1"), DatabaseError);
    // The worker gets a connection of its own, so the read-only rule has to be checked on it
    // separately.
    Database worker = p.openWorkerConnection();
    EXPECT_THROW(worker.exec("DELETE FROM file_info"), DatabaseError);
    worker.close();
    p.close();

    // Compared before the next open, because a writable connection to a WAL database may itself
    // create side files.
    EXPECT_EQ(folderContents(tmp.path()), before);
    Database db = Database::open(builder.dbPath(), false);
    Query index(db, "SELECT 1 FROM sqlite_master WHERE name = 'idx_parentDir_inDirIdx'");
    EXPECT_FALSE(index.next()); // the listing index is the writable open's to build
}

INSTANTIATE_TEST_SUITE_P(Journals, ReadOnlyOpenTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "WriteAheadLog" : "Rollback"; });

TEST_F(PersistenceTest, AReadOnlyOpenOfAMissingDatabaseFailsAndMakesNone) {
    Persistence p(vaultPath);
    EXPECT_THROW(p.initReadOnly(), DatabaseError);
    EXPECT_FALSE(p.opened());
    // An open that may create files would leave an empty database here, which could later pass for
    // a real vault.
    EXPECT_FALSE(QFileInfo::exists(vaultPath + ".db"));
}

TEST_F(PersistenceTest, LoadInfoBlobsQueriesInChunksOf500) {
    VaultBuilder builder(tmp.path(), "pw", VaultKind::legacy);
    QStringList ids;
    {
        // One transaction spares a commit for each of the many inserts.
        Database::Transaction tx(builder.db());
        for (int i = 0; i < 1234; ++i) {
            const QString id = QStringLiteral("id%1").arg(i);
            if (i % 100 != 7) // every hundredth ID has no row
                Query(builder.db(),
                      "INSERT INTO file_info(fileID, parentDir, info) VALUES(?, ?, ?)")
                    .bind(1, id)
                    .bind(2, builder.name())
                    .bind(3, "info-" + id)
                    .run();
            // IDs without a row are asked for as well, so the load has to cope with gaps.
            ids << id;
        }
        tx.commit();
    }
    Persistence p(builder.vaultPath());
    ASSERT_TRUE(p.init());
    // Attached after init(), so the schema statements are not in the trace.
    SqlTrace trace(p.database().handle());
    const auto blobs = p.loadInfoBlobs(ids);

    QList<int> sizes;
    for (const auto& s : trace.startingWith("SELECT fileID, info FROM file_info WHERE fileID IN ("))
        sizes << s.parameters;
    // 1234 IDs make two full chunks of 500 and a last one of 234. The chunks count requested IDs,
    // not rows found.
    EXPECT_EQ(sizes, QList<int>({500, 500, 234}));
    // The IDs without a row are 7, 107 and so on up to 1207, which is 13, leaving 1221 entries.
    EXPECT_EQ(blobs.size(), 1234 - 13);
    EXPECT_EQ(blobs.value("id0"), "info-id0");
    EXPECT_EQ(blobs.value("id1233"), "info-id1233");
    EXPECT_FALSE(blobs.contains("id7"));

    // A repeated ID gives one entry, so the result can be smaller than the request even when each
    // row exists.
    EXPECT_EQ(p.loadInfoBlobs({"id1", "id1", "id2"}).size(), 2);
}

struct RecursiveDeleteCase {
    const char* name;
    QList<QPair<QString, QString>> rows; // fileID, parentDir
    QString start;
    QStringList remaining;
};

// PersistenceTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RecursiveDeleteTest : public PersistenceTest,
                            public ::testing::WithParamInterface<RecursiveDeleteCase> {};

TEST_P(RecursiveDeleteTest, DeletesTheFolderAndEverythingBelow) {
    const RecursiveDeleteCase& c = GetParam();
    Persistence p(vaultPath);
    ASSERT_TRUE(p.init());
    for (const auto& [id, parent] : c.rows)
        Query(p.database(), "INSERT INTO file_info(fileID, parentDir, info) VALUES(?, ?, '')")
            .bind(1, id)
            .bind(2, parent)
            .run();
    p.delFolderInfoRecursive(c.start);
    EXPECT_EQ(column(p.database(), "SELECT fileID FROM file_info ORDER BY fileID"), c.remaining);
}

// In Cycle, a lies in c, c in b and b in a. Going down from a reaches b, then c, then a again, so
// the deletion has to stop at folders already seen. All three go and d stays. SelfParent is the
// shortest such loop.
INSTANTIATE_TEST_SUITE_P(
    Trees, RecursiveDeleteTest,
    ::testing::Values(
        RecursiveDeleteCase{"EmptyFolder", {{"f", "root"}, {"g", "root"}}, "f", {"g"}},
        RecursiveDeleteCase{"Nested",
                            {{"f", "root"},
                             {"a", "f"},
                             {"sub", "f"},
                             {"b", "sub"},
                             {"c", "sub"},
                             {"other", "root"}},
                            "f",
                            {"other"}},
        RecursiveDeleteCase{
            "Cycle", {{"a", "c"}, {"b", "a"}, {"c", "b"}, {"d", "root"}}, "a", {"d"}},
        RecursiveDeleteCase{"SelfParent", {{"a", "a"}, {"b", "a"}, {"d", "root"}}, "a", {"d"}}),
    [](const auto& p) { return std::string(p.param.name); });

struct CfgCase {
    const char* name;
    QList<QPair<QString, QString>> rows;
    VaultCfg expected;
};

class VaultCfgTest : public PersistenceTest, public ::testing::WithParamInterface<CfgCase> {};

TEST_P(VaultCfgTest, ReadsTheSettingsRows) {
    Persistence p(vaultPath);
    ASSERT_TRUE(p.init());
    // Rows are inserted directly, so the reader also meets text that saveVaultCfg would not write.
    for (const auto& [key, value] : GetParam().rows)
        Query(p.database(), "INSERT INTO vault_cfg(key, value) VALUES(?, ?)")
            .bind(1, key)
            .bind(2, value)
            .run();
    EXPECT_EQ(p.loadVaultCfg(), GetParam().expected);
}

// VaultCfg lists sorting mode, items per row and show names, as AllSet shows with 2, 5, true.
// Missing rows give 1, 3, true. Names show for "1" but not for "true" or "0", and a negative
// sorting mode passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, VaultCfgTest,
    ::testing::Values(CfgCase{"NoRows", {}, VaultCfg{1, 3, true}},
                      CfgCase{
                          "AllSet",
                          {{"items_per_row", "5"}, {"sorting_mode", "2"}, {"show_file_names", "1"}},
                          VaultCfg{2, 5, true}},
                      CfgCase{"TrueIsHidden", {{"show_file_names", "true"}}, VaultCfg{1, 3, false}},
                      CfgCase{"ZeroIsHidden", {{"show_file_names", "0"}}, VaultCfg{1, 3, false}},
                      CfgCase{"NegativeMode", {{"sorting_mode", "-3"}}, VaultCfg{-3, 3, true}},
                      CfgCase{"OtherKeysIgnored",
                              {{"upgrade", "1"}, {"cur_enc_ver", "2"}, {"zoom", "x"}},
                              VaultCfg{1, 3, true}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PersistenceTest, NonNumericGridOrSortSettingFailsTheLoad) {
    for (const char* key : {"items_per_row", "sorting_mode"}) {
        // Each key gets its own database, so the bad value of the first cannot cause the second
        // failure.
        Persistence p(tmp.filePath(key));
        ASSERT_TRUE(p.init());
        Query(p.database(), "INSERT INTO vault_cfg(key, value) VALUES(?, '3.5')")
            .bind(1, QString(key))
            .run();
        EXPECT_THROW(p.loadVaultCfg(), FormatError) << key;
    }
}

TEST_F(PersistenceTest, SavedSettingsReadBack) {
    Persistence p(vaultPath);
    ASSERT_TRUE(p.init());
    const VaultCfg cfg{-4, 1, false};
    p.saveVaultCfg(cfg);
    EXPECT_EQ(p.loadVaultCfg(), cfg);
    EXPECT_EQ(column(p.database(), "SELECT key || '=' || value FROM vault_cfg ORDER BY key"),
              QStringList({"items_per_row=1", "show_file_names=0", "sorting_mode=-4"}));
}

TEST_F(PersistenceTest, EncVersionAndUpgradeMarker) {
    Persistence p(vaultPath);
    ASSERT_TRUE(p.init());
    EXPECT_EQ(p.currentEncVersion(), 0);
    p.setCurrentEncVersion();
    EXPECT_EQ(p.currentEncVersion(), 2);
    EXPECT_EQ(p.loadCfgValue("cur_enc_ver"), "2");
    p.setCfgValue("cur_enc_ver", "two");
    // Text that is no number reads as 0, the same as a missing row, whereas the grid and sort
    // settings throw.
    EXPECT_EQ(p.currentEncVersion(), 0);

    EXPECT_EQ(p.loadCfgValue("upgrade"), std::nullopt);
    p.setCfgValue("upgrade", "1");
    EXPECT_EQ(p.loadCfgValue("upgrade"), "1");
    // Storing nullopt clears the setting: it then loads as if it had never been set.
    p.setCfgValue("upgrade", std::nullopt);
    EXPECT_EQ(p.loadCfgValue("upgrade"), std::nullopt);
}

TEST_F(PersistenceTest, StubsOfAFolderByPosition) {
    VaultBuilder builder(tmp.path(), "pw", VaultKind::legacy);
    const QString folder = builder.addFolder(builder.name(), "Trips");
    NewItem late{.name = "late.txt", .inDirIdx = 5};
    NewItem early{.name = "early.txt", .inDirIdx = 1};
    const QString lateId = builder.add(folder, late);
    const QString earlyId = builder.add(folder, early);
    const QString unplacedId = builder.addFile(folder, "x.txt", "x");
    // The builder's position is overwritten with NULL, to test rows that hold no position at all
    // rather than -1.
    Query(builder.db(), "UPDATE file_info SET inDirIdx = NULL WHERE fileID = ?")
        .bind(1, unplacedId)
        .run();
    builder.addFile(builder.name(), "elsewhere.txt", "");

    Persistence p(builder.vaultPath());
    ASSERT_TRUE(p.init());
    // Both separators must lead to the same folder. The path is copied first because
    // QString::replace changes the string it is called on.
    for (const QString& path :
         {builder.folderPath(folder), QString(builder.folderPath(folder)).replace('/', '\\')}) {
        const QList<FileInfoRow> rows = p.loadCurDirItemStubs(path);
        ASSERT_EQ(rows.size(), 3) << path.toStdString();
        EXPECT_EQ(rows[0].fileID, unplacedId); // NULL sorts first
        EXPECT_EQ(rows[1].fileID, earlyId);
        EXPECT_EQ(rows[2].fileID, lateId);
        EXPECT_EQ(rows[1].parentDir, folder);
        EXPECT_FALSE(rows[0].info.has_value());
        // A NULL position turns into -1 here, so callers need to handle only one value for an
        // unplaced item.
        EXPECT_EQ(EncFileInfo::fromRow(rows[0]).inDirIdx, -1);
        EXPECT_EQ(EncFileInfo::fromRow(rows[2]).inDirIdx, 5);
    }
}

TEST_F(PersistenceTest, ReplacedRowKeepsDescriptionAndLosesPosition) {
    VaultBuilder builder(tmp.path(), "pw", VaultKind::v3);
    const AesKey key = builder.key();
    NewItem item{.name = "/sdcard/DCIM/p.jpg", .content = makeJpeg(40, 30), .inDirIdx = 4};
    const QString id = builder.add(builder.name(), item);

    Persistence p(builder.vaultPath());
    ASSERT_TRUE(p.init());
    EXPECT_EQ(p.loadItemInfo("missing", key), std::nullopt);
    std::optional<EncFileInfo> info = p.loadItemInfo(id, key);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->loaded());
    EXPECT_EQ(info->inDirIdx, 4);
    info->setOrigPath("/sdcard/DCIM/renamed.jpg");
    EXPECT_TRUE(p.updateFileInfo(*info, key));

    // The position 4 was loaded into info, yet the stored row ends at -1. A caller that wants to
    // keep the place has to write it again with updateInDirIndex.
    EXPECT_EQ(column(p.database(), "SELECT inDirIdx FROM file_info"), QStringList{"-1"});
    const std::optional<EncFileInfo> again = p.loadItemInfo(id, key);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->origPath(), "/sdcard/DCIM/renamed.jpg");
    EXPECT_EQ(again->fileType(), FileType::pic);
    EXPECT_EQ(again->picW(), 40);
    EXPECT_EQ(again->thumbnail(), info->thumbnail());
    EXPECT_EQ(again->parentDir, builder.name());
}

TEST_F(PersistenceTest, BatchesRunInOneTransaction) {
    Persistence p(vaultPath);
    ASSERT_TRUE(p.init());
    for (const char* id : {"a", "b", "c"})
        Query(p.database(), "INSERT INTO file_info(fileID, parentDir, info) VALUES(?, 'root', '')")
            .bind(1, QString(id))
            .run();
    SqlTrace trace(p.database().handle());
    // The expected trace shows all row IDs being looked up before the first update. BEGIN
    // IMMEDIATE takes the write lock at the start, before those reads.
    EXPECT_TRUE(p.updateInDirIndex({{"a", 2}, {"b", 0}, {"c", 1}}));
    EXPECT_TRUE(p.updateParentDir("f", {"a", "c"}));
    // Empty batches return false and add nothing to the trace, not even an empty transaction.
    EXPECT_FALSE(p.updateInDirIndex({}));
    EXPECT_FALSE(p.updateParentDir("f", {}));
    QStringList kinds;
    for (const auto& s : trace.statements())
        kinds << s.sql.section(' ', 0, 1);
    EXPECT_EQ(kinds,
              QStringList({"BEGIN IMMEDIATE", "SELECT rowid", "SELECT rowid", "SELECT rowid",
                           "UPDATE file_info", "UPDATE file_info", "UPDATE file_info", "COMMIT",
                           "BEGIN", "UPDATE file_info", "UPDATE file_info", "COMMIT"}));
    // Moving a and c to f changes only the parent: a keeps position 2 and c keeps 1, so "af2" is
    // item a in folder f at 2.
    EXPECT_EQ(column(p.database(),
                     "SELECT fileID || parentDir || inDirIdx FROM file_info ORDER BY fileID"),
              QStringList({"af2", "broot0", "cf1"}));

    p.delFileInfo("b");
    EXPECT_EQ(column(p.database(), "SELECT fileID FROM file_info ORDER BY fileID"),
              QStringList({"a", "c"}));
}

} // namespace
