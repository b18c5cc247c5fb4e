// SPDX-License-Identifier: GPL-3.0-or-later
// A sort's positions are stored in one background transaction. The program killed
// anywhere in that write, between its statements or while committing, leaves the
// stored order as it was or as sorted, never a mix.
#include "CrashAfter.h"
#include "TempDir.h"
#include "VaultBuilder.h"

#include "core/store/Database.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

const QString kPassword = QStringLiteral("12\\times 12");
// Enough rows that the write's changed pages outgrow SQLite's page cache, so pages
// reach the database file between statements and not only at the commit.
constexpr int kItems = 1200;

// Runs the probe (list, sort by size, leave the vault), killed at its killAt-th
// file-system call when killAt > 0.
CrashRun runProbe(const QString& vaultPath, int killAt = 0, const QString& countTo = {}) {
    return runWithCrashAfter(QStringLiteral("store_sort_probe"), {vaultPath, kPassword, "2"}, killAt, countTo);
}

// A copy of the vault to kill the program on: its own database, and the vault
// folder, which the program only lists, linked.
QString copyOfVault(const QString& dataDir, const QString& vaultName, const QString& to) {
    const QString vault = to + "/" + vaultName;
    EXPECT_TRUE(QFile::copy(dataDir + "/" + vaultName + ".db", vault + ".db"));
    EXPECT_TRUE(QFile::link(dataDir + "/" + vaultName, vault));
    return vault;
}

// fileID → inDirIdx as stored; opening the file rolls back what a killed write left.
QHash<QString, qint64> storedPositions(const QString& dbPath) {
    Database db = Database::open(dbPath, false);
    QHash<QString, qint64> positions;
    Query q(db, "SELECT fileID, inDirIdx FROM file_info");
    while (q.next())
        positions.insert(q.text(0), q.int64(1));
    return positions;
}

TEST(InterruptedSort, KilledWhileStoringLeavesTheOldOrTheNewOrder) {
    QTemporaryDir pristine;
    const QString dataDir = pristine.filePath("data");
    QString vaultName;
    {
        VaultBuilder v(dataDir, kPassword, VaultKind::legacy, 2);
        vaultName = v.name();
        Database::Transaction tx(v.db());
        for (int i = 0; i < kItems; ++i)
            v.add(v.name(), {.name = QStringLiteral("/DCIM/IMG_%1.jpg").arg(i),
                             .content = "x",
                             .type = FileType::pic,
                             .fileSize = (qint64(i) * 7919) % 100003,
                             .thumbnail = QByteArray(3000, char('a' + i % 26)),
                             .picW = 4000,
                             .picH = 3000});
        tx.commit();
    }
    const QString dbName = vaultName + ".db";
    const QHash<QString, qint64> before = storedPositions(dataDir + "/" + dbName);
    ASSERT_EQ(before.size(), kItems);

    const QString countFile = pristine.filePath("calls");
    QHash<QString, qint64> sorted;
    {
        QTemporaryDir probe;
        const CrashRun run = runProbe(copyOfVault(dataDir, vaultName, probe.path()), 0, countFile);
        ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        sorted = storedPositions(probe.path() + "/" + dbName);
    }
    ASSERT_NE(sorted, before);
    const int total = readFile(countFile).trimmed().toInt();
    ASSERT_GT(total, 10);

    // Every one of the first calls, then 40 more spread over the rest.
    QList<int> points;
    for (int k = 1; k <= std::min(20, total); ++k)
        points << k;
    const double step = std::max(1.0, double(total - 20) / 40);
    for (double k = 20 + step; k <= total; k += step)
        points << int(k);

    int crashed = 0, old = 0, fresh = 0;
    for (const int k : points) {
        SCOPED_TRACE(testing::Message() << "killed at call " << k << " of " << total);
        QTemporaryDir work;
        const CrashRun run = runProbe(copyOfVault(dataDir, vaultName, work.path()), k);
        crashed += run.crashed;
        const QHash<QString, qint64> stored = storedPositions(work.path() + "/" + dbName);
        const bool isOld = stored == before, isNew = stored == sorted;
        EXPECT_TRUE(isOld || isNew) << "a mix of the two orders";
        old += isOld;
        fresh += isNew;
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_GE(crashed, 30) << "kill points that really stopped the program";
    std::printf("%d kill points over %d file-system calls: %d left the old order, %d the new\n",
                crashed, total, old, fresh);
}

} // namespace
