// SPDX-License-Identifier: GPL-3.0-or-later
// An add run killed at many points, between files and inside them: the vault opened
// again shows only whole items, each reading back as its source, and no temporary file.
#include "Await.h"
#include "CrashAfter.h"
#include "TempDir.h"
#include "VaultBuilder.h"

#include "core/crypto/SecureBytes.h"
#include "core/crypto/TextCipher.h"
#include "core/crypto/V2File.h"
#include "core/crypto/VaultFileReader.h"
#include "core/store/Persistence.h"
#include "core/vault/OpenVault.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

const QString kPassword = QStringLiteral("12\\times\\pi");

void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(path, target);
    }
}

// The vault before the run (one item already in it) and the files to add.
struct Fixture {
    QTemporaryDir dir;
    QString dataDir = dir.filePath("data");
    QString sources = dir.filePath("sources");
    QString passwordFile;
    QString vaultName;
    std::optional<VaultSecrets> secrets;
    QString existingId;
    QByteArray existing = patternBytes(3000, 9);
};

std::unique_ptr<Fixture> makeFixture() {
    auto f = std::make_unique<Fixture>();
    f->passwordFile = writeFile(f->dir.filePath("pw"), kPassword.toUtf8());
    VaultBuilder v(f->dataDir, kPassword, VaultKind::v3);
    f->existingId = v.addFile(v.name(), "/home/me/before.bin", f->existing);
    f->vaultName = v.name();
    f->secrets = v.secrets();
    const QString s = f->sources;
    QDir().mkpath(s + "/Album/Inner");
    writeFile(s + "/first.txt", "the first file\n");
    writeFile(s + "/photo.jpg", makeJpeg(640, 480, 4));
    writeFile(s + "/Album/large.bin", patternBytes(2 * kV2ChunkSize + 777, 5)); // three records
    writeFile(s + "/Album/Inner/note.txt", "inside\n");
    writeFile(s + "/Album/zz.bin", patternBytes(70000, 6));
    writeFile(s + "/last.txt", "the last file\n");
    return f;
}

QStringList sourceArgs(const Fixture& f, const QString& dataDir) {
    return {"add", f.passwordFile, dataDir, f.sources + "/first.txt", f.sources + "/photo.jpg",
            f.sources + "/Album", f.sources + "/last.txt"};
}

// Opens the vault as the program does (which clears what a killed run left) and checks
// that every row has its entry, every file reads back as the source its row names, and
// no temporary file remains. The number of rows.
int expectWholeItems(const Fixture& f, const QString& dataDir) {
    const auto session = OpenVault::make(secureUtf8(kPassword), VaultHit{f.vaultName, dataDir, f.secrets, {}, {}});
    EXPECT_FALSE(await(session->open()).has_value());
    const QString vault = session->path();
    QDirIterator files(vault, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_FALSE(path.endsWith("tmp")) << "left behind: " << path.toStdString();
    }

    // Each row's entry lies in its parent's folder: walk the rows from the root down.
    QHash<QString, QString> folderOf{{f.vaultName, vault}};
    struct Row {
        QString id, parent;
        QJsonObject info;
    };
    QList<Row> pending;
    {
        Query q(session->persistence()->database(), "SELECT fileID, parentDir, info FROM file_info");
        while (q.next())
            pending.append({q.text(0), q.text(1),
                            QJsonDocument::fromJson(decryptTextUtf8(q.utf8(2), *session->key())).object()});
    }
    const int rows = int(pending.size());
    for (bool progress = true; progress && !pending.isEmpty();) {
        progress = false;
        for (qsizetype i = 0; i < pending.size(); ++i) {
            const Row row = pending[i];
            if (!folderOf.contains(row.parent)) continue;
            pending.removeAt(i--);
            progress = true;
            const QString path = folderOf[row.parent] + "/" + row.id;
            const QString origin = row.info.value("origFileName").toString();
            if (row.info.value("fileType").toString() == "dir") {
                EXPECT_TRUE(QFileInfo(path).isDir()) << origin.toStdString();
                folderOf.insert(row.id, path);
                continue;
            }
            EXPECT_TRUE(QFileInfo(path).isFile()) << origin.toStdString();
            EXPECT_EQ(fileFormatVersion(path), 2) << origin.toStdString();
            const QByteArray expected = row.id == f.existingId ? f.existing : readFile(origin);
            EXPECT_EQ(readAndDecrypt(path, *session->key()), expected) << origin.toStdString();
            EXPECT_EQ(row.info.value("fileSize").toInteger(), expected.size());
        }
    }
    EXPECT_TRUE(pending.isEmpty()) << "rows whose folder has no row";
    session->close();
    return rows;
}

// Kill points: every one of the first calls (opening the database, the first file),
// then `spread` more over the rest of the run.
QList<int> killPoints(int totalCalls, int everyFirst, int spread) {
    QList<int> points;
    for (int k = 1; k <= std::min(everyFirst, totalCalls); ++k) points << k;
    const double step = std::max(1.0, double(totalCalls - everyFirst) / spread);
    for (double k = everyFirst + step; k <= totalCalls; k += step) points << int(k);
    return points;
}

} // namespace

TEST(AddCrash, AKilledRunLeavesWholeItemsOrNothing) {
    const auto f = makeFixture();
    const QString countFile = f->dir.filePath("calls");
    constexpr int kAllRows = 1 + 8; // the item before, then 2 folders and 6 files
    {
        QTemporaryDir probe;
        copyTree(f->dataDir, probe.path());
        const CrashRun run = runWithCrashAfter("ombrel-vaulttool", sourceArgs(*f, probe.path()), 0, countFile);
        ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        EXPECT_EQ(expectWholeItems(*f, probe.path()), kAllRows);
    }
    const int total = readFile(countFile).trimmed().toInt();
    ASSERT_GT(total, 40);
    int crashed = 0;
    qsizetype leftHalfWritten = 0;
    QSet<int> rowCounts;
    for (const int k : killPoints(total, 30, 40)) {
        SCOPED_TRACE(testing::Message() << "killed at call " << k << " of " << total);
        QTemporaryDir work;
        copyTree(f->dataDir, work.path());
        const CrashRun killed = runWithCrashAfter("ombrel-vaulttool", sourceArgs(*f, work.path()), k);
        crashed += killed.crashed;
        // What the killed run left half-written, for the opening to clear away.
        leftHalfWritten += QDir(work.filePath(f->vaultName)).entryList({"*tmp"}, QDir::Files).size();
        const int rows = expectWholeItems(*f, work.path());
        EXPECT_GE(rows, 1) << "the item added before the run is kept";
        rowCounts.insert(rows);
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_GE(crashed, 50) << "kill points that really stopped the run";
    EXPECT_GT(leftHalfWritten, 0) << "no kill fell inside a file";
    // The kills fell before the first item, between items and after the last.
    EXPECT_TRUE(rowCounts.contains(1));
    EXPECT_GE(rowCounts.size(), 5);
    std::printf("%d kill points over %d file-system calls stopped the run\n", crashed, total);
}
