// SPDX-License-Identifier: GPL-3.0-or-later
#include "FixtureVault.h"
#include "core/vault/MoveItems.h"
#include "core/vault/OpenVault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// The fixture vault entered, with the entries of its folders at hand.
class MoveItemsTest : public ::testing::TestWithParam<VaultKind> {
protected:
    // The fixture's own database connection is closed before the session opens the same vault, so
    // from here on the tests read and move items through the session's persistence.
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        fx = std::make_unique<FixtureVault>(temp.filePath("data"), GetParam());
        fx->vault.db().close();
        vault = openFixtureVault(fx->vault, FixtureVault::password(GetParam()));
    }
    void TearDown() override { vault->close(); }

    // Builds a new entry from the stored description on every call, so two calls for one ID give
    // two separate objects. The ID must exist, because the loaded description is dereferenced
    // unchecked.
    CurDirEntry entryOf(const QString& fileID, bool isDir = false) const {
        auto info = std::make_shared<EncFileInfo>(*vault->persistence()->loadItemInfo(fileID, vault->key()));
        return std::make_shared<CurDirFileInfo>(CurDirFileInfo{fx->vault.itemPath(fileID), isDir, info});
    }
    // Reads the stored row again instead of asking the entry, so a test can tell a change that
    // reached the database from one made only in memory.
    QString parentInDb(const QString& fileID) const { return vault->persistence()->loadItemRow(fileID)->parentDir; }

    // Declared first so that it is destroyed last: the session and the fixture are gone before the
    // folder is removed.
    QTemporaryDir temp;
    std::unique_ptr<FixtureVault> fx;
    std::shared_ptr<OpenVault> vault;
};

TEST_P(MoveItemsTest, MovesFilesAndFoldersInOrderOnDiskAndInTheDatabase) {
    const QString dest = fx->vault.folderPath(fx->docs);
    // One entry is shown already, so the two moved ones must be appended at indexes 1 and 2, which
    // is also what inDirIdx has to say.
    QList<CurDirEntry> shown{entryOf(fx->letter)};
    const CurDirEntry sunset = entryOf(fx->sunset);
    const CurDirEntry trips = entryOf(fx->trips, true);
    // Copied before the move, because moveEntriesInto rewrites the path inside the entry itself.
    const QString tripsWas = trips->path;

    const MoveCounts counts = moveEntriesInto({sunset, trips}, dest, *vault->persistence(), shown);

    EXPECT_EQ(counts.moved, 2);
    EXPECT_EQ(counts.skipped, 0);
    ASSERT_EQ(shown.size(), 3);
    // Entries are shared pointers, so this compares identity: the list must hold the very objects
    // passed in, not copies of them.
    EXPECT_EQ(shown[1], sunset);
    EXPECT_EQ(shown[2], trips);
    EXPECT_EQ(sunset->path, dest + "/" + fx->sunset);
    EXPECT_EQ(sunset->info->inDirIdx, 1);
    EXPECT_EQ(trips->info->inDirIdx, 2);
    EXPECT_EQ(sunset->info->parentDir, fx->docs);
    EXPECT_TRUE(QFileInfo(dest + "/" + fx->sunset).isFile());
    // A file two levels below the moved folder shows that the whole tree went along.
    EXPECT_TRUE(QFileInfo(dest + "/" + fx->trips + "/" + fx->beach + "/" + fx->wave).isFile());
    EXPECT_FALSE(QFileInfo::exists(tripsWas));
    EXPECT_EQ(parentInDb(fx->sunset), fx->docs);
    EXPECT_EQ(parentInDb(fx->trips), fx->docs);
    // What lies below a moved folder keeps its parent: the folder's ID.
    EXPECT_EQ(parentInDb(fx->beach), fx->trips);
}

TEST_P(MoveItemsTest, RefusedAndFailingEntriesAreSkippedAndTheOthersGoOn) {
    const QString root = fx->vault.vaultPath();
    const QString tripsPath = fx->vault.folderPath(fx->trips);
    const QString beachPath = fx->vault.folderPath(fx->beach);
    // Something already lies where garden would go.
    QFile blocker(fx->vault.folderPath(fx->docs) + "/" + fx->garden);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("mine");
    blocker.close();
    const struct {
        const char* what;
        QString id;
        bool isDir;
        QString dest;
        QString parentBefore;
    } cases[] = {
        {"a file into its own folder", fx->sunset, false, root, fx->vault.name()},
        {"a folder into itself", fx->trips, true, tripsPath, fx->vault.name()},
        {"a folder into a folder below it", fx->trips, true, beachPath, fx->vault.name()},
        {"a file onto an existing entry", fx->garden, false, fx->vault.folderPath(fx->docs), fx->vault.name()},
    };
    for (const auto& c : cases) {
        const CurDirEntry refused = entryOf(c.id, c.isDir);
        // The second entry is the control: it comes after the refused one, so it moves only if a
        // refusal does not end the loop.
        const CurDirEntry other = entryOf(fx->notes);
        const QString pathBefore = refused->path;
        const QString otherBefore = other->path;
        QList<CurDirEntry> shown;
        const MoveCounts counts = moveEntriesInto({refused, other}, c.dest, *vault->persistence(), shown);
        // The notes file lies in the root itself, so with the root as destination it is refused
        // too: 2 skipped and 0 moved. In the other cases it is 1 and 1.
        const bool otherMoves = c.dest != root;
        EXPECT_EQ(counts.skipped, otherMoves ? 1 : 2) << c.what;
        EXPECT_EQ(counts.moved, otherMoves ? 1 : 0) << c.what;
        EXPECT_EQ(refused->path, pathBefore) << c.what;
        EXPECT_TRUE(QFileInfo::exists(pathBefore)) << c.what;
        // An item in the root has the vault's name as its parent, and a refused move must leave
        // that row alone.
        EXPECT_EQ(parentInDb(c.id), c.parentBefore) << c.what;
        EXPECT_FALSE(shown.contains(refused)) << c.what;
        EXPECT_EQ(shown.size(), otherMoves ? 1 : 0) << c.what;
        // Put notes back for the next case.
        if (otherMoves) {
            QList<CurDirEntry> back;
            moveEntriesInto({other}, root, *vault->persistence(), back);
            EXPECT_EQ(other->path, otherBefore) << c.what;
        }
    }
    // The file that was in the way must keep its content: a refused move may not overwrite it.
    QFile check(fx->vault.folderPath(fx->docs) + "/" + fx->garden);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("mine"));
}

INSTANTIATE_TEST_SUITE_P(Flavours, MoveItemsTest, ::testing::Values(VaultKind::legacy, VaultKind::v3));

} // namespace
