// SPDX-License-Identifier: GPL-3.0-or-later
// The key upgrade and the format migration killed at many points: after every
// restart the vault opens with its password and, once a run completes, every
// item decrypts to its original bytes.
#include "Await.h"
#include "CrashAfter.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/crypto/EncryptedFileHeader.h"
#include "core/crypto/TextCipher.h"
#include "core/crypto/V2File.h"
#include "core/crypto/VaultFileReader.h"
#include "core/crypto/VaultNames.h"
#include "core/store/Database.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

const QString kPassword = QStringLiteral("\\frac{22}{7}+1");

// Runs "ombrel-vaulttool upgrade", killed at its killAt-th file-system call when killAt > 0.
CrashRun runUpgrade(const QString& dataDir, const QString& passwordFile, int killAt = 0, const QString& countTo = {},
                   const QString& syncfsTo = {}) {
    return runWithCrashAfter(QStringLiteral("ombrel-vaulttool"),
                             {"upgrade", "--data-dir", dataDir, "--password-file", passwordFile}, killAt, countTo,
                             syncfsTo);
}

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

// A vault as older phone apps left it, and what each of its files holds.
struct Fixture {
    QTemporaryDir dir;
    QString dataDir;
    QString passwordFile;
    QHash<QString, QByteArray> plainByRelativePath; // within the vault folder
    QHash<QString, QByteArray> shareCache;          // files under Temp/
    int rows = 0;
};

// `staleSuffix`: the temporary file an earlier crash of this job left next to an item.
void addItems(VaultBuilder& v, Fixture& f, const QString& staleSuffix) {
    const auto add = [&](const QString& parent, const QString& name, const QByteArray& content, int format) {
        NewItem item;
        item.name = "/storage/emulated/0/DCIM/" + name;
        item.content = content;
        item.format = format;
        const QString id = v.add(parent, item);
        f.plainByRelativePath.insert(QDir(v.vaultPath()).relativeFilePath(v.itemPath(id)), content);
        ++f.rows;
        return id;
    };
    const QString first = add(v.name(), "a.jpg", makeJpeg(64, 48, 1), 1);
    add(v.name(), "b.txt", patternBytes(1048576 + 300, 2), 1); // two AES-era pieces
    add(v.name(), "c.bin", patternBytes(5000, 3), 2);
    const QString folder = v.addFolder(v.name(), "Holidays");
    ++f.rows;
    add(folder, "d.jpg", makeJpeg(32, 32, 4), 2);
    const QString inner = v.addFolder(folder, "Beach");
    ++f.rows;
    add(inner, "e.mp4", patternBytes(70000, 5), 1);
    add(inner, "empty.dat", {}, 2);
    // A leftover of an earlier crash, and the share cache, which no job may touch.
    writeFile(v.itemPath(first) + staleSuffix, "stale");
    QDir(v.vaultPath()).mkpath("Temp");
    f.shareCache.insert("Temp/shared.jpg", "not a vault file");
    f.shareCache.insert("Temp/old.v2tmp", "kept");
    for (auto it = f.shareCache.begin(); it != f.shareCache.end(); ++it) writeFile(v.vaultPath() + "/" + it.key(), it.value());
}

std::unique_ptr<Fixture> makeFixture(VaultKind kind, int format, const QString& staleSuffix) {
    auto f = std::make_unique<Fixture>();
    f->dataDir = f->dir.filePath("data");
    f->passwordFile = writeFile(f->dir.filePath("pw"), kPassword.toUtf8());
    VaultBuilder v(f->dataDir, kPassword, kind, format);
    addItems(v, *f, staleSuffix);
    return f;
}

// The only vault folder of the data folder.
QString vaultFolderOf(const QString& dataDir) {
    const QStringList dirs = QDir(dataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return dirs.size() == 1 ? dirs.first() : QString();
}

// Checks a data folder after a completed run: a version-3 vault that this password
// and no other opens, every file version 2 under the data key with its original
// bytes, every description in the "c3:" form, root rows under the new name, no
// marker, the format version recorded, no temporary file, the share cache untouched.
void expectCompleted(const Fixture& f) {
    const QString name = vaultFolderOf(f.dataDir);
    ASSERT_EQ(parseVaultName(name).kind, 3) << name.toStdString();
    const auto secrets = await(findVaultByPassword(kPassword, {name}));
    ASSERT_TRUE(secrets.has_value());
    EXPECT_FALSE(await(findVaultByPassword("22/7", {name})).has_value());
    const AesEncrypt key = AesEncrypt::fromDataKey(secrets->dataKey);
    const QString vault = QDir(f.dataDir).filePath(name);
    for (auto it = f.plainByRelativePath.begin(); it != f.plainByRelativePath.end(); ++it) {
        const QString path = vault + "/" + it.key();
        EXPECT_TRUE(isV2UnderKey(path, key)) << it.key().toStdString();
        EXPECT_EQ(readAndDecrypt(path, key), it.value()) << it.key().toStdString();
    }
    for (auto it = f.shareCache.begin(); it != f.shareCache.end(); ++it)
        EXPECT_EQ(readFile(vault + "/" + it.key()), it.value());
    QDirIterator files(vault, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const bool temporary = path.endsWith(".rekeytmp") || path.endsWith(".v2tmp");
        EXPECT_FALSE(temporary && !path.startsWith(vault + "/Temp/")) << "left behind: " << path.toStdString();
    }

    EXPECT_EQ(QDir(f.dataDir).entryList(QDir::Files), QStringList{name + ".db"});
    Database db = Database::open(vault + ".db", false);
    int rows = 0, rootRows = 0;
    Query q(db, "SELECT parentDir, info FROM file_info");
    while (q.next()) {
        ++rows;
        rootRows += q.text(0) == name;
        EXPECT_TRUE(q.utf8(1).startsWith("c3:"));
        EXPECT_NO_THROW(decryptTextUtf8(q.utf8(1), key));
    }
    EXPECT_EQ(rows, f.rows);
    EXPECT_EQ(rootRows, 4);
    Query marker(db, "SELECT value FROM vault_cfg WHERE key = 'upgrade'");
    EXPECT_FALSE(marker.next());
    Query version(db, "SELECT value FROM vault_cfg WHERE key = 'cur_enc_ver'");
    ASSERT_TRUE(version.next());
    EXPECT_EQ(version.text(0), "2");
}

// Kill points: every one of the first calls, where the marker is written and the
// vault and its database are renamed, then `spread` more over the rest of the job.
QList<int> killPoints(int totalCalls, int everyFirst, int spread) {
    QList<int> points;
    for (int k = 1; k <= std::min(everyFirst, totalCalls); ++k) points << k;
    const double step = std::max(1.0, double(totalCalls - everyFirst) / spread);
    for (double k = everyFirst + step; k <= totalCalls; k += step) points << int(k);
    return points;
}

void crashAndResume(VaultKind kind, int format, const QString& staleSuffix) {
    const auto pristine = makeFixture(kind, format, staleSuffix);
    const QString countFile = pristine->dir.filePath("calls");
    const QString syncfsFile = pristine->dir.filePath("syncfs");
    {
        // Count the calls of an uninterrupted run on a copy.
        QTemporaryDir probe;
        copyTree(pristine->dataDir, probe.path());
        const CrashRun run = runUpgrade(probe.path(), pristine->passwordFile, 0, countFile, syncfsFile);
        ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    }
    const int total = readFile(countFile).trimmed().toInt();
    ASSERT_GT(total, 20);
    QList<int> points = killPoints(total, 30, 30);
    // Around each batch sync: before it, and between it and the renames it allows.
    for (const QByteArray& line : readFile(syncfsFile).split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        for (const int k : {line.toInt(), line.toInt() + 1})
            if (!points.contains(k)) points << k;
    }
    int crashed = 0;
    for (const int k : points) {
        SCOPED_TRACE(testing::Message() << "killed at call " << k << " of " << total);
        QTemporaryDir work;
        Fixture f;
        f.dataDir = work.filePath("data");
        f.passwordFile = pristine->passwordFile;
        f.plainByRelativePath = pristine->plainByRelativePath;
        f.shareCache = pristine->shareCache;
        f.rows = pristine->rows;
        copyTree(pristine->dataDir, f.dataDir);

        const CrashRun killed = runUpgrade(f.dataDir, f.passwordFile, k);
        crashed += killed.crashed;
        const CrashRun resumed = runUpgrade(f.dataDir, f.passwordFile);
        ASSERT_EQ(resumed.exitCode, 0) << resumed.stdErr.toStdString();
        expectCompleted(f);
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_GE(crashed, 50) << "kill points that really stopped the job";
    std::printf("%d of %d kill points over %d file-system calls stopped the job\n", crashed,
                int(points.size()), total);
}

} // namespace

TEST(UpgradeCrash, KeyUpgradeSurvivesBeingKilledAnywhere) { crashAndResume(VaultKind::legacy, 1, ".rekeytmp"); }

TEST(UpgradeCrash, FormatMigrationSurvivesBeingKilledAnywhere) { crashAndResume(VaultKind::v3, 1, ".v2tmp"); }

TEST(UpgradeJob, AFileThatCannotBeRewrittenKeepsTheMarkerUntilARunSucceeds) {
    const auto f = makeFixture(VaultKind::legacy, 1, ".rekeytmp");
    const QString legacyVault = QDir(f->dataDir).filePath(vaultFolderOf(f->dataDir));
    // The temporary name of one file is taken by a folder, so that file cannot be rewritten.
    QString blocked;
    for (auto it = f->plainByRelativePath.begin(); it != f->plainByRelativePath.end(); ++it)
        if (it.key().contains('/') && !it.value().isEmpty()) blocked = it.key();
    QDir().mkpath(legacyVault + "/" + blocked + ".rekeytmp");

    const CrashRun first = runUpgrade(f->dataDir, f->passwordFile);
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_TRUE(first.stdErr.contains("could not be completed")) << first.stdErr.toStdString();

    // The vault already has its new name and key, opens with the password, and the
    // file that failed is still readable with the old key.
    const QString name = vaultFolderOf(f->dataDir);
    ASSERT_EQ(parseVaultName(name).kind, 3);
    const auto secrets = await(findVaultByPassword(kPassword, {name}));
    ASSERT_TRUE(secrets.has_value());
    const QString vault = QDir(f->dataDir).filePath(name);
    EXPECT_EQ(readAndDecrypt(vault + "/" + blocked, AesEncrypt(kPassword)), f->plainByRelativePath[blocked]);
    {
        Database db = Database::open(vault + ".db", false);
        Query marker(db, "SELECT value FROM vault_cfg WHERE key = 'upgrade'");
        EXPECT_TRUE(marker.next());
    }

    QDir(vault + "/" + blocked + ".rekeytmp").removeRecursively();
    const CrashRun second = runUpgrade(f->dataDir, f->passwordFile);
    ASSERT_EQ(second.exitCode, 0) << second.stdErr.toStdString();
    expectCompleted(*f);
}
