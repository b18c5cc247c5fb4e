// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "FixtureVault.h"
#include "QtPrinters.h"
#include "SqlTrace.h"
#include "TempDir.h"
#include "VaultBuilder.h"

#include "core/crypto/TextCipher.h"
#include "core/store/DiskVaultFiles.h"
#include "core/vault/VaultFolderModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;
using namespace std::chrono_literals;

namespace {

// Checks how a folder model lists, sorts, decodes, removes and resets the items of a real vault
// built in a temporary directory. A test writes rows and files through the builder's own database
// connection, opens the vault, points the model at a folder and awaits the model's coroutines.
// Results are then compared in memory and in the database, which the vault reaches by separate
// connections. Because positions are stored in the background, a test usually waits for the
// pending write before reading them back. Races are staged by taking a lock on the builder's
// connection, starting tasks, changing state and releasing the lock.
class CurDirTest : public ::testing::Test {
protected:
    // Declaration order matters: each member is built from the one above it, and destruction runs
    // in reverse, so the model and the vault go before the directory that holds their database.
    QTemporaryDir tmp;
    VaultBuilder builder{tmp.path(), "7×8=56", VaultKind::v3};
    std::shared_ptr<OpenVault> vault = fixtureSession(builder, "7×8=56");
    VaultFolderModel model{vault};

    // An empty folderId stands for the vault's root. The folder is assigned without being listed,
    // so a test calls reload() or refreshCurDir() afterwards. A failed ASSERT here leaves this
    // helper but does not stop the calling test.
    void open(const QString& folderId = {}) {
        ASSERT_EQ(await(vault->open()), std::nullopt);
        ASSERT_TRUE(vault->persistence()->opened());
        model.curDir = folderId.isEmpty() ? builder.vaultPath() : builder.folderPath(folderId);
    }

    // The count reloadCurDir reports, or -1 when it reports nothing.
    int reload() {
        // -1 can't be mistaken for a count: an empty folder reports 0, while a reload that is
        // dropped or has no folder never runs the callback.
        int count = -1;
        await(model.reloadCurDir([&count](int n, int last) {
            // The second argument is the last index, so three items give 2 and an empty folder
            // gives -1.
            EXPECT_EQ(last, n - 1);
            count = n;
        }));
        return count;
    }

    // The listed items by name, read from the database so the records stay as they are.
    QStringList listedNames() const {
        QStringList names;
        for (const CurDirEntry& item : model.curDirItems) {
            const QString& id = item->info->fileID;
            // An entry without an ID has no row to look up and is shown by a placeholder instead.
            const auto stored = id.isEmpty() ? std::nullopt : vault->persistence()->loadItemRow(id);
            // Decoding happens in this separate record, so calling listedNames() does not turn the
            // model's stubs into loaded records and spoil later checks of loaded().
            EncFileInfo info = stored ? EncFileInfo::fromRow(*stored) : EncFileInfo();
            if (stored && stored->info) info.setPendingInfo(*stored->info, builder.key());
            names << (id.isEmpty()       ? QStringLiteral("<no id>")
                      : info.tryDecode() ? getFileName(info.origPath())
                                         : "");
        }
        return names;
    }

    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text: "Folder" stays
    // "Folder" and "/p/b.jpg" becomes "b.jpg".
    static QString getFileName(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

    QStringList storedPositions() {
        QStringList rows;
        // Covers the rows of every folder, not just the current one. The fileID breaks ties, which
        // keeps the result stable when two rows share a position. It runs on the vault's
        // connection, so a SqlTrace active there would record it.
        Query q(vault->persistence()->database(),
                "SELECT fileID, inDirIdx FROM file_info ORDER BY inDirIdx, fileID");
        while (q.next())
            rows << q.text(0) + "@" + QString::number(q.int64(1));
        return rows;
    }

    // Holds the database's exclusive lock, so that jobs on workers wait for it: a
    // task started meanwhile is sure to wait (and not to finish at once).
    void holdLock() { builder.db().exec("BEGIN EXCLUSIVE"); }
    // Ends whichever transaction the builder's connection has open, so it also closes one begun
    // with BEGIN IMMEDIATE. Between holding and releasing, a test should only start tasks: a
    // direct read on this thread would wait for a lock that this same thread has to release.
    void releaseLock() { builder.db().exec("COMMIT"); }

    // Logs every position write into the database file, by any connection (the
    // background writer's included).
    void logPositionWrites() {
        Database& db = builder.db();
        db.exec("CREATE TABLE IF NOT EXISTS position_log(fileID TEXT)");
        // The trigger is part of the database schema, which is why it fires for other connections
        // too. It fires whenever an UPDATE sets inDirIdx, even to the value it already had, so
        // needless writes are counted as well.
        db.exec("CREATE TRIGGER IF NOT EXISTS log_position AFTER UPDATE OF inDirIdx ON file_info "
                "BEGIN INSERT INTO position_log VALUES(NEW.fileID); END");
    }
    // The number of positions written since the last call.
    int positionWrites() {
        // The positions are written in the background; counting before that write ends would miss
        // rows and leave them to the next call.
        vault->persistence()->waitForPendingWrite();
        Database& db = builder.db();
        Query q(db, "SELECT count(*) FROM position_log");
        q.next();
        const int n = int(q.int64(0));
        // Emptying the log makes the next call count from here.
        db.exec("DELETE FROM position_log");
        return n;
    }

    // Returns nullptr for an ID that is not listed, and most callers dereference the result at
    // once. Fetch the entry again after a reload(), which fills the list with fresh stubs.
    CurDirEntry entryOf(const QString& fileID) const {
        for (const CurDirEntry& item : model.curDirItems)
            if (item->info->fileID == fileID) return item;
        return nullptr;
    }
};

// The list d, a, b, c, e moves d from -1 to 0, a from 0 to 1, b from 1 to 2 and c from 2 to 3.
// Item e is fifth and already has 4, so four rows are written rather than five.
TEST_F(CurDirTest, UnplacedItemComesFirstAndOnlyChangedPositionsAreWritten) {
    const QString a = builder.add(builder.name(), {.name = "a", .inDirIdx = 0});
    const QString b = builder.add(builder.name(), {.name = "b", .inDirIdx = 1});
    const QString c = builder.add(builder.name(), {.name = "c", .inDirIdx = 2});
    const QString d = builder.add(builder.name(), {.name = "d", .inDirIdx = -1});
    const QString e =
        builder.add(builder.name(), {.name = "e", .inDirIdx = 4}); // already at its place
    open();
    logPositionWrites();
    EXPECT_EQ(reload(), 5);
    EXPECT_EQ(listedNames(), QStringList({"d", "a", "b", "c", "e"}));
    EXPECT_EQ(positionWrites(), 4);
    EXPECT_EQ(storedPositions(), QStringList({d + "@0", a + "@1", b + "@2", c + "@3", e + "@4"}));
    for (const CurDirEntry& item : model.curDirItems)
        EXPECT_FALSE(item->info->loaded()); // stubs only

    // Listed on workers: the UI thread's connection runs nothing.
    SqlTrace again(vault->persistence()->database().handle());
    // The first listing stored every position, so a second one finds nothing to change.
    EXPECT_EQ(reload(), 5);
    EXPECT_EQ(positionWrites(), 0);
    // positionWrites() queries through the builder's connection and therefore leaves no statement
    // in this trace.
    EXPECT_TRUE(again.statements().isEmpty());
}

// An item needs both halves to be listed: "gone" has a row but no file, and "orphan" has a file
// but no row.
TEST_F(CurDirTest, RowsWithoutFilesAndFilesWithoutRowsAreLeftOut) {
    builder.addFile(builder.name(), "kept.txt", "k");
    const QString gone = builder.addFile(builder.name(), "gone.txt", "g");
    ASSERT_TRUE(QFile::remove(builder.itemPath(gone)));
    writeFile(builder.vaultPath() + "/orphan", "no row");
    const QString folder = builder.addFolder(builder.name(), "Album");
    open();
    EXPECT_EQ(reload(), 2);
    EXPECT_EQ(listedNames(), QStringList({"kept.txt", "Album"}));
    EXPECT_TRUE(entryOf(folder)->isDir);
    EXPECT_EQ(entryOf(folder)->path, builder.folderPath(folder));
    // Nothing is repaired.
    EXPECT_TRUE(vault->persistence()->loadItemRow(gone));

    // The new folder is empty but exists, so the listing completes and reports 0, not -1.
    model.curDir = builder.folderPath(folder);
    EXPECT_EQ(reload(), 0);
}

TEST_F(CurDirTest, AFolderMatchedInPartsKeepsTheStoredOrderAndNumbersOnFromPartToPart) {
    // Enough rows for the listing to be matched in parts on several workers. Rows
    // whose files are gone, early and late, shift every later position, also
    // across the parts' borders.
    constexpr int kRows = 20000;
    QStringList stored; // fileIDs by stored position
    {
        // A single transaction spares a commit for each of the 20000 inserts.
        Database::Transaction tx(builder.db());
        for (int i = 0; i < kRows; ++i) {
            const QString id = QStringLiteral("item%1").arg(i, 5, 10, QLatin1Char('0'));
            // Stored in the reverse of the order the rows were written.
            Query(builder.db(), "INSERT INTO file_info(fileID, parentDir, inDirIdx) VALUES(?, ?, ?)")
                .bind(1, id)
                .bind(2, builder.name())
                .bind(3, qint64(kRows - 1 - i))
                .run();
            // Row i is stored at position 19999 - i. Prepending mirrors that: item00000 ends up at
            // index 19999 and item19999 at index 0, so stored[p] is the ID at position p.
            stored.prepend(id);
        }
        tx.commit();
    }
    // Seven positions lose their file: 0, 1, 7, 9999, 10000, 10003 and 19999. Position 2 is then
    // listed at 0, position 8 at 5, and position 10001 at 9996, since five rows before it are
    // missing. The list ends with 19993 entries.
    const QSet<int> gone{0, 1, 7, kRows / 2 - 1, kRows / 2, kRows / 2 + 3, kRows - 1};
    QStringList expected;
    for (int position = 0; position < kRows; ++position) {
        if (gone.contains(position)) continue;
        writeFile(builder.vaultPath() + "/" + stored[position], "");
        expected << stored[position];
    }
    open();
    EXPECT_EQ(reload(), expected.size());
    QStringList listed;
    // Misplaced records are counted and checked once after the loop, so a shift by one gives a
    // single failure instead of thousands.
    qsizetype misplaced = 0;
    for (qsizetype i = 0; i < model.curDirItems.size(); ++i) {
        const CurDirEntry& item = model.curDirItems[i];
        ASSERT_TRUE(item);
        listed << item->info->fileID;
        misplaced += item->info->inDirIdx != i;
        EXPECT_EQ(item->path, builder.vaultPath() + "/" + item->info->fileID);
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(misplaced, 0);

    // Reading earlier could see the positions from before the listing's background write.
    vault->persistence()->waitForPendingWrite();
    QStringList storedNow;
    Query q(vault->persistence()->database(),
            "SELECT fileID FROM file_info WHERE parentDir = ? ORDER BY inDirIdx");
    q.bind(1, builder.name());
    while (q.next())
        storedNow << q.text(0);
    // The rows without files keep their old positions; the listed ones are stored
    // at their list positions.
    const QSet<QString> listedIds(expected.cbegin(), expected.cend());
    // A row without a file can share a position with a listed one: the row at 7 keeps 7, while the
    // row from 10 moves to 7 because three before it are gone. Dropping such rows leaves just the
    // order of the listed ones to compare.
    storedNow.removeIf([&listedIds](const QString& id) { return !listedIds.contains(id); });
    EXPECT_EQ(storedNow, expected);
}

TEST_F(CurDirTest, NothingWithoutAFolderOrAnOpenDatabase) {
    builder.addFile(builder.name(), "a.txt", "a");
    open();
    // With no folder set, the reload ends without running the callback and must not leave the
    // loading flag on.
    model.curDir.clear();
    EXPECT_EQ(reload(), -1);
    EXPECT_FALSE(model.loading);
    await(model.refreshCurDir());
    EXPECT_TRUE(model.curDirItems.isEmpty());

    model.curDir = builder.vaultPath();
    // Now the folder is valid and the database is closed, the other way for a reload to report
    // nothing.
    vault->persistence()->close();
    EXPECT_EQ(reload(), -1);
}

struct SortCase {
    int mode;
    QStringList order; // by file name; "<no id>" is an entry without a fileID
};

// Takes the vault and helpers from CurDirTest and runs its test once for each sorting mode, with
// the order expected for that mode.
class SortTest : public CurDirTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortTest, OrdersByTheSortingMode) {
    // Fixed times on days of January 2024, all at 12 o'clock, so the expected order does not
    // depend on when the test runs.
    const auto at = [](int day) { return ItemTime::fromFields(2024, 1, day, 12); };
    builder.add(
        builder.name(),
        {.name = "/p/b.jpg", .content = makeJpeg(8, 8), .createTime = at(2), .fileSize = 300});
    builder.add(builder.name(), {.name = "/p/a.txt", .createTime = at(3), .fileSize = 100});
    builder.add(builder.name(),
                {.name = "Folder", .type = FileType::dir, .createTime = at(1), .fileSize = 0});
    builder.add(builder.name(), {.name = "/p/c.mp4",
                                 .createTime = ItemTime::fromFields(2023, 12, 31, 12),
                                 .fileSize = 200});
    builder.add(builder.name(), {.name = "/p/x.bin", .createTime = at(4), .fileSize = 50});
    open();
    ASSERT_EQ(reload(), 5);
    // Records in each state a sort meets: decoded, with a fetched description
    // still to decode, and stubs (fetched and decoded on the workers).
    model.ensureItemLoaded(model.curDirItems[0]->info);
    model.curDirItems[3]->info->setPendingInfo(
        *vault->persistence()->loadInfoBlob(model.curDirItems[3]->info->fileID), builder.key());
    // An entry whose record has no ID sorts first whatever the mode.
    model.curDirItems.append(std::make_shared<CurDirFileInfo>(
        CurDirFileInfo{builder.vaultPath() + "/x", false, std::make_shared<EncFileInfo>()}));

    // A negative mode expects the reverse of its positive one for the entries with an ID. Modes 0
    // and 7 expect the stored order. Mode 4 expects the Folder after x.bin, which fits a
    // comparison of whole paths: "/p/x.bin" starts with a slash, a lower character than "F".
    model.vaultCfg.sortingMode = GetParam().mode;
    EXPECT_TRUE(await(model.sortCurDirFileInfo()));
    vault->persistence()->waitForPendingWrite();
    EXPECT_EQ(listedNames(), GetParam().order);
    // The entry without an ID takes position 0 in memory and has no row to store it in, so the
    // five stored rows hold 1 to 5.
    for (qsizetype i = 0; i < model.curDirItems.size(); ++i) {
        const EncFileInfo& info = *model.curDirItems[i]->info;
        EXPECT_EQ(info.inDirIdx, i);
        if (!info.fileID.isEmpty()) {
            const auto stored = vault->persistence()->loadCurDirItemStubs(model.curDir);
            const auto row = std::find_if(stored.begin(), stored.end(),
                                          [&](const auto& r) { return r.fileID == info.fileID; });
            // The row is dereferenced unchecked; an ID missing from the current folder's stubs
            // would be an invalid access here and not a plain test failure.
            EXPECT_EQ(row->inDirIdx, i) << info.fileID.toStdString();
        }
    }
    EXPECT_TRUE(model.loadingIds.isEmpty());
}

// Stored order: b, a, Folder, c, x. Times: c (Dec 31), Folder, b, a, x.
INSTANTIATE_TEST_SUITE_P(
    Modes, SortTest,
    ::testing::Values(SortCase{1, {"<no id>", "c.mp4", "Folder", "b.jpg", "a.txt", "x.bin"}},
                      SortCase{-1, {"<no id>", "x.bin", "a.txt", "b.jpg", "Folder", "c.mp4"}},
                      SortCase{2, {"<no id>", "Folder", "x.bin", "a.txt", "c.mp4", "b.jpg"}},
                      SortCase{-2, {"<no id>", "b.jpg", "c.mp4", "a.txt", "x.bin", "Folder"}},
                      SortCase{3, {"<no id>", "x.bin", "Folder", "b.jpg", "c.mp4", "a.txt"}},
                      SortCase{-3, {"<no id>", "a.txt", "c.mp4", "b.jpg", "Folder", "x.bin"}},
                      SortCase{4, {"<no id>", "a.txt", "b.jpg", "c.mp4", "x.bin", "Folder"}},
                      SortCase{-4, {"<no id>", "Folder", "x.bin", "c.mp4", "b.jpg", "a.txt"}},
                      SortCase{0, {"<no id>", "b.jpg", "a.txt", "Folder", "c.mp4", "x.bin"}},
                      SortCase{7, {"<no id>", "b.jpg", "a.txt", "Folder", "c.mp4", "x.bin"}}),
    [](const auto& p) {
        // GoogleTest does not accept a minus sign in a parameter name, so -2 becomes "Minus2" and
        // stays distinct from "2".
        return (p.param.mode < 0 ? "Minus" : "") + std::to_string(std::abs(p.param.mode));
    });

TEST_F(CurDirTest, ALargeFolderIsNotedInPiecesAndARecordDecodedMeanwhileSortsByIt) {
    // More entries than a sort notes in one go on the UI thread: the event loop runs
    // between the pieces, and a record described in that time sorts by that.
    constexpr int kEntries = 40000;
    open();
    // These records go straight into the model and have neither rows nor files, so the sort finds
    // nothing for them in the database.
    for (int i = 0; i < kEntries; ++i) {
        auto info = std::make_shared<EncFileInfo>(EncFileInfo::fromRow(
            {QStringLiteral("id%1").arg(i), builder.name(), qint64(i), std::nullopt}));
        model.curDirItems.append(std::make_shared<CurDirFileInfo>(
            CurDirFileInfo{builder.vaultPath() + "/" + info->fileID, false, info}));
    }
    // The sort reorders the list, so the record is held by its own pointer in order to be
    // recognised afterwards.
    const EncFileInfoPtr last = model.curDirItems.last()->info;
    const NewItem largest{.name = "/p/largest.jpg", .fileSize = 5};
    const QByteArray description =
        encryptText(QString::fromUtf8(VaultBuilder::infoJson(largest, FileType::pic, 0)), *builder.key())
            .toUtf8();
    // A zero timer fires when the event loop next runs. Nothing runs the loop before the await
    // below, so the description arrives while the sort is under way.
    QTimer::singleShot(0, [this, &last, &description] { last->setPendingInfo(description, builder.key()); });
    model.vaultCfg.sortingMode = -2; // largest first; the rest have no row and size 0
    ASSERT_TRUE(await(model.sortCurDirFileInfo()));
    // Its size of 5 beats the 0 of the others and takes it from index 39999 to the front. Without
    // the late description it would tie with them.
    EXPECT_EQ(model.curDirItems.first()->info, last);
    EXPECT_EQ(model.curDirItems.size(), kEntries);
}

// The damaged item was added with size 5, which would place it between 1 and 9. Its description
// can't be decoded, so it counts as size 0 and comes first.
TEST_F(CurDirTest, DamagedDescriptionSortsByDefaultsInsteadOfFailing) {
    builder.add(builder.name(), {.name = "big", .fileSize = 9});
    const QString damaged = builder.add(builder.name(), {.name = "damaged", .fileSize = 5});
    builder.add(builder.name(), {.name = "small", .fileSize = 1});
    Query(builder.db(),
          "UPDATE file_info SET info = 'c3:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' WHERE fileID = ?")
        .bind(1, damaged)
        .run();
    open();
    reload();
    model.vaultCfg.sortingMode = 2;
    EXPECT_NO_THROW(await(model.sortCurDirFileInfo()));
    EXPECT_EQ(model.curDirItems.first()->info->fileID, damaged); // size 0
    // The first entry is skipped because its name can't be decoded either; it was identified by
    // fileID above.
    EXPECT_EQ(listedNames().mid(1), QStringList({"small", "big"}));
}

// The cover is settled by the number of files left in the folder. The subfolder "Inner" does not
// count as a file: deleting 1.jpg leaves 2.jpg as the single file although the list still has two
// entries.
TEST_F(CurDirTest, DeletingTheSecondToLastFileMakesTheLastOneTheCover) {
    const QString folder = builder.addFolder(builder.name(), "Album");
    const QString first = builder.add(folder, {.name = "/p/1.jpg", .content = makeJpeg(30, 20, 1)});
    const QString second =
        builder.add(folder, {.name = "/p/2.jpg", .content = makeJpeg(20, 30, 2)});
    const QString sub = builder.addFolder(folder, "Inner");
    const QString inner = builder.addFile(sub, "deep.txt", "d");
    open(folder);
    ASSERT_EQ(reload(), 3);
    // Two files and no chosen cover: the folder starts without a thumbnail, so the one found later
    // must come from the removal.
    EXPECT_TRUE(vault->persistence()->loadItemInfo(folder, builder.key())->thumbnail().isEmpty());

    model.removeItemFromCurrentDir(entryOf(first));
    EXPECT_EQ(model.curDirItems.size(), 2);
    EXPECT_FALSE(vault->persistence()->loadItemRow(first));
    const QByteArray cover = vault->persistence()->loadItemInfo(folder, builder.key())->thumbnail();
    EXPECT_FALSE(cover.isEmpty());
    EXPECT_EQ(cover, vault->persistence()->loadItemInfo(second, builder.key())->thumbnail());

    // Removing a folder removes the rows below it; the cover stays.
    model.removeItemFromCurrentDir(entryOf(sub));
    EXPECT_FALSE(vault->persistence()->loadItemRow(sub));
    EXPECT_FALSE(vault->persistence()->loadItemRow(inner));
    EXPECT_EQ(vault->persistence()->loadItemInfo(folder, builder.key())->thumbnail(), cover);
    EXPECT_EQ(listedNames(), QStringList({"2.jpg"}));
}

TEST_F(CurDirTest, ChosenCoverAndNoCoverAtTheRoot) {
    const QString folder = builder.addFolder(builder.name(), "Album");
    builder.add(folder, {.name = "/p/1.jpg", .content = makeJpeg(30, 20, 1)});
    const QString chosen =
        builder.add(folder, {.name = "/p/2.jpg", .content = makeJpeg(20, 30, 2)});
    open(folder);
    reload();
    model.updateDirCover(); // two files: nothing to decide
    EXPECT_TRUE(vault->persistence()->loadItemInfo(folder, builder.key())->thumbnail().isEmpty());
    // An entry passed explicitly becomes the cover however many files the folder has.
    model.updateDirCover(entryOf(chosen));
    EXPECT_EQ(vault->persistence()->loadItemInfo(folder, builder.key())->thumbnail(),
              vault->persistence()->loadItemInfo(chosen, builder.key())->thumbnail());

    const QString rootFile = builder.addFile(builder.name(), "only.jpg", makeJpeg(10, 10));
    model.curDir = builder.vaultPath();
    reload();
    // Starts after the reload, so it records just what the cover update runs on this connection.
    SqlTrace trace(vault->persistence()->database().handle());
    model.updateDirCover(entryOf(rootFile));
    // At the root even an explicitly passed entry leads to no INSERT statement.
    EXPECT_TRUE(trace.startingWith("INSERT").isEmpty());
}

TEST_F(CurDirTest, RefreshListsActualEntriesSorted) {
    builder.add(builder.name(),
                {.name = "/p/new.txt", .createTime = ItemTime::fromFields(2024, 5, 1)});
    const QString old = builder.add(
        builder.name(), {.name = "/p/old.txt", .createTime = ItemTime::fromFields(2020, 1, 1)});
    const QString damaged = builder.addFile(builder.name(), "damaged.txt", "x");
    // This text can't be decoded, so the record is listed with default values and listedNames()
    // gives an empty name for it.
    Query(builder.db(), "UPDATE file_info SET info = 'not a text' WHERE fileID = ?")
        .bind(1, damaged)
        .run();
    writeFile(builder.vaultPath() + "/orphan", "no row");
    open();
    reload();
    // Holding the pointer lets the test compare identity: a refresh that built an equal but new
    // record would fail.
    const EncFileInfoPtr held = entryOf(old)->info;
    // Added after the listing, so only the refresh can bring it into the list.
    const QString added = builder.add(
        builder.name(), {.name = "/p/mid.txt", .createTime = ItemTime::fromFields(2022, 1, 1)});

    model.vaultCfg.sortingMode = 1;
    await(model.refreshCurDir());
    EXPECT_FALSE(model.loading);
    // The undecodable record has a default time and sorts before 2020; the others follow as 2020,
    // 2022 and 2024. The orphan file has no row and does not appear.
    EXPECT_EQ(listedNames(), QStringList({"", "old.txt", "mid.txt", "new.txt"}));
    EXPECT_EQ(model.curDirItems.first()->info->fileID, damaged);
    EXPECT_EQ(entryOf(old)->info, held); // records already listed are kept
    EXPECT_TRUE(entryOf(added)->info->loaded());
}

// Loading works in place on the shared record and announces its ID. The second request for a
// loaded record must cost no query.
TEST_F(CurDirTest, EnsureItemLoadedDecodesOnce) {
    const QString ok =
        builder.add(builder.name(), {.name = "/p/a.jpg", .content = makeJpeg(12, 12)});
    const QString damaged = builder.addFile(builder.name(), "b.txt", "b");
    Query(builder.db(), "UPDATE file_info SET info = 'c3:####' WHERE fileID = ?")
        .bind(1, damaged)
        .run();
    open();
    reload();
    QStringList signalled;
    QObject::connect(&model, &VaultFolderModel::itemLoaded,
                     [&signalled](const QString& id) { signalled << id; });

    model.ensureItemLoaded(entryOf(ok)->info);
    EXPECT_TRUE(entryOf(ok)->info->loaded());
    EXPECT_FALSE(entryOf(ok)->info->thumbnail().isEmpty());
    EXPECT_NO_THROW(model.ensureItemLoaded(entryOf(damaged)->info));
    // A failed decode still marks the record as loaded, with defaults, and it is announced like a
    // good one, so whoever waits for the signal gets an answer.
    EXPECT_TRUE(entryOf(damaged)->info->loaded());
    EXPECT_TRUE(entryOf(damaged)->info->thumbnail().isEmpty());
    EXPECT_EQ(signalled, QStringList({ok, damaged}));

    // The trace begins after the first load, so any statement in it would come from the repeated
    // call.
    SqlTrace trace(vault->persistence()->database().handle());
    model.ensureItemLoaded(entryOf(ok)->info);
    EXPECT_TRUE(trace.statements().isEmpty());
    EXPECT_TRUE(model.loadingIds.isEmpty());

    // A record whose row went away stays as it is.
    const auto stub = std::make_shared<EncFileInfo>(
        EncFileInfo::fromRow({"gone", builder.name(), 0, std::nullopt}));
    model.ensureItemLoaded(stub);
    EXPECT_FALSE(stub->loaded());
}

// The list is 1.jpg, F, 2.jpg, while the gallery skips the folder. Gallery index 1 is therefore
// list index 2. Index 2 is past the end and -1 before the start, and both give nullptr.
TEST_F(CurDirTest, GalleryHoldsTheFilesOnly) {
    builder.addFile(builder.name(), "1.jpg", makeJpeg(8, 8));
    builder.addFolder(builder.name(), "F");
    builder.addFile(builder.name(), "2.jpg", makeJpeg(8, 8));
    open();
    reload();
    ASSERT_EQ(model.galleryItems().size(), 2);
    model.galleryIndex = 1;
    EXPECT_EQ(model.curGalleryItem(), model.curDirItems[2]);
    model.galleryIndex = 2;
    EXPECT_EQ(model.curGalleryItem(), nullptr);
    model.galleryIndex = -1;
    EXPECT_EQ(model.curGalleryItem(), nullptr);
}

TEST_F(CurDirTest, PathNamesSelectionAndLogout) {
    const QString folder = builder.addFolder(builder.name(), "Holidays");
    builder.addFile(builder.name(), "1.jpg", makeJpeg(8, 8));
    open();
    reload();
    model.refreshCurPathDirsInfo(folder);
    // An ID without a row adds no entry, so the hash keeps just the real folder.
    model.refreshCurPathDirsInfo("missing");
    EXPECT_EQ(model.pathDirNames, (QHash<QString, QString>{{folder, "Holidays"}}));

    model.setSelectionMode(true);
    model.selectedItems.insert(model.curDirItems[1]);
    model.selectedItems.insert(model.curDirItems[0]);
    // Inserting an entry again neither duplicates nor moves it: the selection stays in the order
    // of first insertion, item 1 and then item 0.
    model.selectedItems.insert(model.curDirItems[1]);
    EXPECT_EQ(model.selectedItems.values(),
              QList<CurDirEntry>({model.curDirItems[1], model.curDirItems[0]}));
    model.setSelectionMode(false);
    EXPECT_TRUE(model.selectedItems.isEmpty());

    // The state is filled again, since leaving selection mode has just emptied the selection and
    // the reset would have nothing to clear.
    model.selectedItems.insert(model.curDirItems[0]);
    model.pendingAction = CtxMenuAction::move;
    model.galleryIndex = 1;
    model.vaultCfg.sortingMode = -2;
    model.resetForLogout();
    EXPECT_TRUE(model.curDirItems.isEmpty());
    EXPECT_TRUE(model.selectedItems.isEmpty());
    EXPECT_TRUE(model.pathDirNames.isEmpty());
    EXPECT_EQ(model.galleryIndex, 0);
    EXPECT_FALSE(model.selectionMode);
    EXPECT_EQ(model.pendingAction, CtxMenuAction::na);
    // The sorting mode belongs to the vault's settings and outlives the reset, unlike the list,
    // the selection and the gallery position.
    EXPECT_EQ(model.vaultCfg.sortingMode, -2);
}

// A source whose listings take a while, as a phone's do.
class SlowVaultFiles : public VaultFiles {
public:
    // The path is taken by value because the coroutine suspends before using it; a reference could
    // outlive the caller's string.
    QCoro::Task<QList<VaultDirEntry>> list(QString path) override {
        // Suspends without blocking the thread, so the test can change folders or close the vault
        // during these 30 ms.
        co_await QCoro::sleepFor(30ms);
        co_return DiskVaultFiles::listNow(path);
    }
    // This and the next three methods hand the disk source's own task or generator back unchanged;
    // just the listing is slowed.
    QCoro::AsyncGenerator<QByteArray> read(QString path) override {
        return DiskVaultFiles::instance()->read(path);
    }
    QCoro::Task<QByteArray> readAll(QString path) override {
        return DiskVaultFiles::instance()->readAll(path);
    }
    QCoro::Task<bool> isDir(QString path) override {
        return DiskVaultFiles::instance()->isDir(path);
    }
    QCoro::Task<std::shared_ptr<Persistence>> openDatabase(QString vaultPath, DatabaseCopyProgress onProgress) override {
        return DiskVaultFiles::instance()->openDatabase(std::move(vaultPath), std::move(onProgress));
    }
    // The calls are forwarded to a shared disk instance, which this wrapper leaves open.
    QCoro::Task<void> close() override { co_return; }
};

// Listings of a phone-like slow source and of the disk (listed on a worker, so the
// order in which the two listings finish is up to the threads): the one for the
// folder left behind is dropped either way.
class LateListingTest : public CurDirTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LateListingTest, ListingOfAFolderLeftMeanwhileIsDropped) {
    builder.addFile(builder.name(), "root.txt", "r");
    const QString folder = builder.addFolder(builder.name(), "F");
    builder.addFile(folder, "in1.txt", "1");
    builder.addFile(folder, "in2.txt", "2");
    open();
    // Replaced after open(), so the database is opened in the same way in both variants.
    if (GetParam()) vault->_useFiles(std::make_shared<SlowVaultFiles>());
    QList<int> rootDone, folderDone;
    holdLock();
    // A QCoro task starts running at once and goes on to its first suspension. This one therefore
    // begins with the root as current folder, before the next line changes it.
    auto first = model.reloadCurDir([&rootDone](int n, int) { rootDone << n; });
    model.curDir = builder.folderPath(folder);
    auto second = model.reloadCurDir([&folderDone](int n, int) { folderDone << n; });
    releaseLock();
    await(std::move(first));
    await(std::move(second));
    // The root's listing finishes without calling back, while the folder's reports once, with its
    // two files.
    EXPECT_TRUE(rootDone.isEmpty());
    EXPECT_EQ(folderDone, QList<int>{2});
    EXPECT_EQ(listedNames(), QStringList({"in1.txt", "in2.txt"}));
    EXPECT_FALSE(model.loading);

    // Leaving the vault while a refresh waits leaves the list alone.
    auto refresh = model.refreshCurDir();
    // This closes the database alone. The two entries listed before must survive the interrupted
    // refresh.
    vault->persistence()->close();
    await(std::move(refresh));
    EXPECT_EQ(model.curDirItems.size(), 2);

    // A listing of a vault left meanwhile (the shared state holds another
    // database now) fills nothing and reports nothing.
    open();
    holdLock();
    auto late = model.reloadCurDir([&rootDone](int n, int) { rootDone << n; });
    vault->close();
    releaseLock();
    await(std::move(late));
    EXPECT_TRUE(rootDone.isEmpty());
    EXPECT_TRUE(model.curDirItems.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Sources, LateListingTest, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Slow" : "Disk"; });

// A folder whose stored order (by name) is not the order by size.
class BackgroundSortTest : public CurDirTest {
protected:
    static constexpr int kItems = 300;
    QStringList ids; // in stored order

    void SetUp() override {
        CurDirTest::SetUp();
        // Batches the 300 inserts, and must be committed before open(): another connection does
        // not see uncommitted rows.
        Database::Transaction tx(builder.db());
        // The sizes are scrambled but distinct, because 1009 is prime and i stays below it: i = 0,
        // 1, 2, 3 gives 0, 856, 703, 550. Sorting by size thus has one right answer, with no ties.
        for (int i = 0; i < kItems; ++i)
            ids << builder.add(builder.name(),
                               {.name = QStringLiteral("/p/%1.txt").arg(i, 3, 10, QLatin1Char('0')),
                                .fileSize = (qint64(i) * 7919) % 1009});
        tx.commit();
        open();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // rely on a full list.
        ASSERT_EQ(reload(), kItems);
    }

    // Reads the order from the database, as opposed to shownOrder(), which takes it from memory.
    // Comparing the two tells whether a sort was shown, stored or both.
    QStringList storedOrder() {
        QStringList order;
        for (const FileInfoRow& row : vault->persistence()->loadCurDirItemStubs(model.curDir))
            order << row.fileID;
        return order;
    }
    QStringList shownOrder() const {
        QStringList order;
        for (const CurDirEntry& item : model.curDirItems)
            order << item->info->fileID;
        return order;
    }
};

TEST_F(BackgroundSortTest, LeavingTheVaultWaitsForThePositionsWrite) {
    model.vaultCfg.sortingMode = -2;
    ASSERT_TRUE(await(model.sortCurDirFileInfo()));
    const QStringList sorted = shownOrder();
    // If the sort had changed nothing, the comparison at the end would pass without any write.
    ASSERT_NE(sorted, ids);
    vault->persistence()->close(); // as leaving the vault does, at once
    // The vault's connection is closed by now, so the file is read through a new one, which sees
    // just what was really committed.
    Database db = Database::open(builder.dbPath(), false);
    QStringList stored;
    Query q(db, "SELECT fileID FROM file_info WHERE parentDir = ? ORDER BY inDirIdx");
    q.bind(1, builder.name());
    while (q.next())
        stored << q.text(0);
    EXPECT_EQ(stored, sorted);
    // Only the sort keys were kept: records off screen stay stubs.
    EXPECT_FALSE(model.curDirItems.last()->info->loaded());
}

TEST_F(BackgroundSortTest, AFailedWriteLeavesTheStoredOrder) {
    // The write fails in the middle of its batch, after other rows were updated.
    builder.db().exec("CREATE TRIGGER refuse BEFORE UPDATE OF inDirIdx ON file_info "
                      "WHEN NEW.inDirIdx = 150 BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    model.vaultCfg.sortingMode = 2;
    // The sort reports success although its write will fail: the result covers the order shown,
    // and the positions are stored afterwards.
    ASSERT_TRUE(await(model.sortCurDirFileInfo()));
    EXPECT_NE(shownOrder(), ids); // shown sorted
    vault->persistence()->waitForPendingWrite();
    EXPECT_EQ(storedOrder(), ids);
    // A new listing follows the stored positions, so the list falls back to the order from before
    // the sort.
    EXPECT_EQ(reload(), kItems);
    EXPECT_EQ(shownOrder(), ids);
}

TEST_F(BackgroundSortTest, SettingsChosenWhileThePositionsAreStoredFollowThemWithoutWaiting) {
    // Another connection's write lock holds the positions' write back; the write
    // waits for it rather than failing.
    builder.db().exec("BEGIN IMMEDIATE");
    model.vaultCfg.sortingMode = -2;
    ASSERT_TRUE(await(model.sortCurDirFileInfo()));
    const QStringList sorted = shownOrder();
    // Confirms that the write is really held back; otherwise saving the settings would have
    // nothing to queue behind.
    ASSERT_TRUE(vault->persistence()->writePending());
    // A copy of the model's settings, so it carries sorting mode -2 along with the new
    // itemsPerRow, and both are expected in the database.
    VaultCfg chosen = model.vaultCfg;
    chosen.itemsPerRow = 5;
    vault->persistence()->saveVaultCfg(chosen); // returns while the write still waits
    EXPECT_TRUE(vault->persistence()->writePending());
    releaseLock();
    vault->persistence()->waitForPendingWrite();
    EXPECT_EQ(storedOrder(), sorted);
    const VaultCfg stored = vault->persistence()->loadVaultCfg();
    EXPECT_EQ(stored.itemsPerRow, 5);
    EXPECT_EQ(stored.sortingMode, -2);
}

TEST_F(BackgroundSortTest, OnlyTheLatestOfOverlappingSortsIsApplied) {
    model.vaultCfg.sortingMode = 2;
    // Keeps the first sort from finishing before the second one starts.
    holdLock();
    auto first = model.sortCurDirFileInfo();
    model.vaultCfg.sortingMode = -2;
    auto second = model.sortCurDirFileInfo();
    releaseLock();
    // A superseded sort still completes, with false, so its caller can tell that its order was not
    // applied.
    EXPECT_FALSE(await(std::move(first)));
    EXPECT_TRUE(await(std::move(second)));
    QList<qint64> sizes;
    for (const CurDirEntry& item : model.curDirItems)
        sizes << item->info->fileSize();
    // Walking from the back, the sizes must ascend, which means largest first from the front: the
    // order of mode -2 and not of the first sort's mode 2.
    EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend()));
    EXPECT_EQ(storedOrder(), shownOrder());

    // A sort whose folder is listed again meanwhile is dropped: nothing stored.
    model.vaultCfg.sortingMode = 4;
    const QStringList before = shownOrder();
    holdLock();
    auto dropped = model.sortCurDirFileInfo();
    // The empty callback is allowed: this reload is started just to overtake the sort.
    auto again = model.reloadCurDir({});
    releaseLock();
    EXPECT_FALSE(await(std::move(dropped)));
    await(std::move(again));
    EXPECT_EQ(shownOrder(), before);
    EXPECT_EQ(storedOrder(), before);
}

TEST_F(BackgroundSortTest, TheRowsOnScreenAreDecodedWithTheSort) {
    // The window covers rows 10 to 29 and counts in the sorted order, so which records are decoded
    // is known only once the sort is done.
    model.shownFirst = 10;
    model.shownCount = 20;
    model.vaultCfg.sortingMode = -2;
    ASSERT_TRUE(await(model.sortCurDirFileInfo()));
    for (qsizetype row = 0; row < kItems; ++row) {
        const bool shown = row >= 10 && row < 30;
        // Checked in both directions: the 20 rows in the window are loaded and the other 280 are
        // still stubs.
        EXPECT_EQ(model.curDirItems[row]->info->loaded(), shown) << row;
    }
    // Decoded as the UI thread would have: the same fields as a direct read.
    const EncFileInfo& first = *model.curDirItems[10]->info;
    const auto stored = vault->persistence()->loadItemInfo(first.fileID, builder.key());
    EXPECT_EQ(first.origPath(), stored->origPath());
    EXPECT_EQ(first.fileSize(), stored->fileSize());
}

TEST_F(CurDirTest, RecordsLoadedInTheBackgroundAreAnnounced) {
    const QString ok =
        builder.add(builder.name(), {.name = "/p/a.jpg", .content = makeJpeg(12, 12)});
    const QString damaged = builder.addFile(builder.name(), "b.txt", "b");
    Query(builder.db(), "UPDATE file_info SET info = 'c3:####' WHERE fileID = ?")
        .bind(1, damaged)
        .run();
    open();
    reload();
    QStringList signalled;
    QObject::connect(&model, &VaultFolderModel::itemLoaded,
                     [&signalled](const QString& id) { signalled << id; });
    // A record with no row behind it: it is passed along with the others but is neither announced
    // nor marked as loaded.
    const auto gone = std::make_shared<EncFileInfo>(
        EncFileInfo::fromRow({"gone", builder.name(), 0, std::nullopt}));
    await(model.loadItemsInBackground({entryOf(ok)->info, entryOf(damaged)->info, gone}));
    // The IDs arrive in the order requested, and the damaged record is announced like the good
    // one.
    EXPECT_EQ(signalled, QStringList({ok, damaged}));
    EXPECT_TRUE(entryOf(ok)->info->loaded());
    EXPECT_EQ(entryOf(ok)->info->thumbnail(), vault->persistence()->loadItemInfo(ok, builder.key())->thumbnail());
    EXPECT_TRUE(entryOf(damaged)->info->loaded()); // with defaults, shown without a thumbnail
    EXPECT_TRUE(entryOf(damaged)->info->thumbnail().isEmpty());
    EXPECT_FALSE(gone->loaded());

    // Records of a vault left meanwhile are not touched.
    reload();
    holdLock();
    auto late = model.loadItemsInBackground({entryOf(ok)->info});
    vault->close();
    releaseLock();
    await(std::move(late));
    // The list still has the entry after the vault is closed, and its record must be the untouched
    // stub.
    EXPECT_FALSE(entryOf(ok)->info->loaded());
}

} // namespace
