// SPDX-License-Identifier: GPL-3.0-or-later
// A password change killed at many points: after every kill, opening the vault with
// the new password and with the old one finishes it, and then every item decrypts to
// its original bytes under the one password that owns the vault.
#include "Await.h"
#include "CrashAfter.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/crypto/TextCipher.h"
#include "core/crypto/V2File.h"
#include "core/crypto/VaultFileReader.h"
#include "core/crypto/VaultNames.h"
#include "core/store/Database.h"

#include <QDirIterator>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

const QString kOld = QStringLiteral("\\frac{355}{113}");
const QString kNew = QStringLiteral("Tau=6.2831+x");

void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir()) QDir().mkpath(target);
        else QFile::copy(path, target);
    }
}

struct Fixture {
    QTemporaryDir dir;
    QString dataDir = dir.filePath("data");
    QString oldFile = writeFile(dir.filePath("old"), kOld.toUtf8());
    QString newFile = writeFile(dir.filePath("new"), kNew.toUtf8());
    QHash<QString, QByteArray> plainByRelativePath; // within the vault folder
    QHash<QString, QByteArray> shareCache;          // files under Temp/
    int rows = 0;
    int rootRows = 0;
};

// A version-3 vault with version-1 and version-2 files, folders, an empty file, a
// file of several pieces, and the share cache that no job may touch.
std::unique_ptr<Fixture> makeFixture() {
    auto f = std::make_unique<Fixture>();
    VaultBuilder v(f->dataDir, kOld, VaultKind::v3, 2);
    const auto add = [&](const QString& parent, const QString& name, const QByteArray& content, int format) {
        NewItem item;
        item.name = "/storage/emulated/0/DCIM/" + name;
        item.content = content;
        item.format = format;
        const QString id = v.add(parent, item);
        f->plainByRelativePath.insert(QDir(v.vaultPath()).relativeFilePath(v.itemPath(id)), content);
        ++f->rows;
        f->rootRows += parent == v.name();
    };
    add(v.name(), "a.jpg", makeJpeg(64, 48, 1), 2);
    add(v.name(), "b.bin", patternBytes(2 * 1048576 + 77, 2), 2);
    add(v.name(), "c.txt", patternBytes(1048576 + 300, 3), 1);
    const QString folder = v.addFolder(v.name(), "Holidays");
    ++f->rows;
    ++f->rootRows;
    add(folder, "d.jpg", makeJpeg(32, 32, 4), 1);
    add(folder, "e.mp4", patternBytes(70000, 5), 2);
    add(folder, "empty.dat", {}, 2);
    for (int i = 0; i < 6; ++i) add(folder, QStringLiteral("p%1.jpg").arg(i), makeJpeg(24, 24, 10 + i), 1 + i % 2);
    QDir(v.vaultPath()).mkpath("Temp");
    f->shareCache.insert("Temp/shared.jpg", "not a vault file");
    f->shareCache.insert("Temp/old.rekeytmp", "kept");
    for (auto it = f->shareCache.begin(); it != f->shareCache.end(); ++it)
        writeFile(v.vaultPath() + "/" + it.key(), it.value());
    return f;
}

CrashRun runPasswd(const Fixture& f, const QString& dataDir, int killAt = 0, const QString& countTo = {}) {
    return runWithCrashAfter(QStringLiteral("ombrel-vaulttool"), {"passwd", f.oldFile, f.newFile, dataDir}, killAt,
                             countTo);
}

// Opens the vault with a password as the program does (finishing what is pending).
CrashRun openWith(const QString& dataDir, const QString& passwordFile) {
    return runWithCrashAfter(QStringLiteral("ombrel-vaulttool"),
                             {"upgrade", "--data-dir", dataDir, "--password-file", passwordFile});
}

// The data folder holds one whole vault that `owner` opens and the other password does
// not: every file version 2 under its data key with its original bytes, every
// description under that key, root rows under its name, no marker, nothing temporary.
void expectWhole(const Fixture& f, const QString& dataDir, const QString& owner, const QString& other) {
    const QStringList dirs = QDir(dataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(dirs.size(), 1);
    const QString name = dirs.first();
    const auto secrets = await(findVaultByPassword(owner, {name}));
    ASSERT_TRUE(secrets.has_value()) << name.toStdString();
    EXPECT_FALSE(await(findVaultByPassword(other, {name})).has_value());
    const AesEncrypt key = AesEncrypt::fromDataKey(secrets->dataKey);
    const QString vault = QDir(dataDir).filePath(name);
    for (auto it = f.plainByRelativePath.begin(); it != f.plainByRelativePath.end(); ++it) {
        const QString path = vault + "/" + it.key();
        EXPECT_TRUE(isV2UnderKey(path, key)) << it.key().toStdString();
        EXPECT_EQ(readAndDecrypt(path, key), it.value()) << it.key().toStdString();
    }
    for (auto it = f.shareCache.begin(); it != f.shareCache.end(); ++it)
        EXPECT_EQ(readFile(vault + "/" + it.key()), it.value());
    QDirIterator files(vault, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_FALSE(path.endsWith(".rekeytmp") && !path.startsWith(vault + "/Temp/")) << "left: " << path.toStdString();
    }
    EXPECT_EQ(QDir(dataDir).entryList(QDir::Files | QDir::Hidden), QStringList{name + ".db"});
    EXPECT_TRUE(QDir(dataDir).entryList({"~rekey_*"}, QDir::AllEntries | QDir::Hidden).isEmpty());

    Database db = Database::open(vault + ".db", false);
    int rows = 0, rootRows = 0;
    Query q(db, "SELECT parentDir, info FROM file_info");
    while (q.next()) {
        ++rows;
        rootRows += q.text(0) == name;
        EXPECT_NO_THROW(decryptTextUtf8(q.utf8(1), key));
    }
    EXPECT_EQ(rows, f.rows);
    EXPECT_EQ(rootRows, f.rootRows);
    Query marker(db, "SELECT value FROM vault_cfg WHERE key IN ('rekey', 'upgrade')");
    EXPECT_FALSE(marker.next());
}

// Whether the data folder's one database holds an unfinished change (read as any opener
// reads it, rolling back a transaction the kill cut short).
bool changePending(const QString& dataDir) {
    const QStringList databases = QDir(dataDir).entryList({"*.db"}, QDir::Files);
    if (databases.size() != 1) {
        ADD_FAILURE() << "databases: " << databases.join(' ').toStdString();
        return false;
    }
    Database db = Database::open(QDir(dataDir).filePath(databases.first()), false);
    Query marker(db, "SELECT value FROM vault_cfg WHERE key = 'rekey'");
    return marker.next();
}

// `count` calls spread evenly over [from, to).
QList<int> spread(int from, int to, int count) {
    QList<int> points;
    const double step = std::max(1.0, double(to - from) / count);
    for (double k = from; k < to; k += step) points << int(k);
    return points;
}

} // namespace

TEST(RekeyCrash, PasswordChangeSurvivesBeingKilledAnywhere) {
    const auto pristine = makeFixture();
    const QString countFile = pristine->dir.filePath("calls");
    {
        QTemporaryDir probe;
        copyTree(pristine->dataDir, probe.path());
        const CrashRun run = runPasswd(*pristine, probe.path(), 0, countFile);
        ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        expectWhole(*pristine, probe.path(), kNew, kOld);
    }
    const int total = readFile(countFile).trimmed().toInt();
    ASSERT_GT(total, 40);
    const auto killedCopy = [&](QTemporaryDir& work, int k) {
        const QString dataDir = work.filePath("data");
        copyTree(pristine->dataDir, dataDir);
        return std::make_pair(dataDir, runPasswd(*pristine, dataDir, k));
    };
    // The first call whose kill leaves a change pending: the marker's commit. A kill
    // before it leaves the vault as it was; from it on, the change is pending until
    // its very end.
    int lo = 1, hi = total;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        QTemporaryDir work;
        const QString dataDir = killedCopy(work, mid).first;
        if (changePending(dataDir)) hi = mid;
        else lo = mid + 1;
    }
    const int begins = lo;
    // Kill points: some before the change begins, every call from its marker over the
    // renames and the descriptions, then more spread over the files to the end.
    const int dense = 30;
    QList<int> points = spread(1, begins - 3, 10);
    for (int k = std::max(1, begins - 3); k < std::min(total, begins + dense); ++k) points << k;
    points += spread(begins + dense, total + 1, 35);
    int crashed = 0;
    bool changed = false; // once a kill point leaves the change to finish, every later one does
    int finishedByOpening = 0;
    int i = 0;
    for (const int k : points) {
        SCOPED_TRACE(testing::Message() << "killed at call " << k << " of " << total);
        QTemporaryDir work;
        const auto [dataDir, killed] = killedCopy(work, k);
        crashed += killed.crashed;
        const bool pending = changePending(dataDir);
        // Both passwords are tried, in turns in either order. While a change is pending,
        // whichever comes first opens the vault and finishes it.
        const bool newFirst = i++ % 2;
        const CrashRun first = openWith(dataDir, newFirst ? pristine->newFile : pristine->oldFile);
        const CrashRun second = openWith(dataDir, newFirst ? pristine->oldFile : pristine->newFile);
        for (const CrashRun* opened : {&first, &second})
            EXPECT_TRUE(opened->exitCode == 0 || opened->stdErr.contains("no vault")) << opened->stdErr.toStdString();
        if (pending) {
            EXPECT_EQ(first.exitCode, 0) << first.stdErr.toStdString();
        }
        const QString name = QDir(dataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
        const bool underNew = await(findVaultByPassword(kNew, {name})).has_value();
        EXPECT_TRUE(underNew || !pending) << "a pending change went back to the old password";
        EXPECT_TRUE(underNew || !changed) << "a later kill point went back to the old password";
        changed = changed || underNew;
        finishedByOpening += pending;
        if (underNew) expectWhole(*pristine, dataDir, kNew, kOld);
        else expectWhole(*pristine, dataDir, kOld, kNew);
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(changed);
    EXPECT_GE(finishedByOpening, 40) << "kill points that left a change for the opening to finish";
    EXPECT_GE(crashed, 50) << "kill points that really stopped the run";
    std::printf("%d kill points over %d file-system calls stopped the run (the change begins at call %d), "
                "%d left a change to finish\n",
                crashed, total, begins, finishedByOpening);
}
