// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDir.h"
#include "V1Writer.h"
#include "core/crypto/EncryptedFileHeader.h"
#include "core/crypto/V2File.h"
#include "core/crypto/VaultFileReader.h"
#include "core/vault/FileRewrite.h"
#include "core/vault/VaultFileLists.h"
#include "core/vault/VaultRename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// The key is built on the first call and then shared, so each test gets a reference that stays
// valid for the whole run. It comes from a text string, while newKey() is made from 32 raw bytes,
// so the two can never be mixed up by building both the same way.
const AesEncrypt& oldKey() {
    static const AesEncrypt key(QStringLiteral("1234"));
    return key;
}
const AesEncrypt& newKey() {
    static const AesEncrypt key = AesEncrypt::fromDataKey(SecureBytes(32, 0x5a));
    return key;
}

// Writes plain as a version 2 file under key, replacing whatever was at path. The file is closed
// when f goes out of scope, so callers can read it back right after the call. ASSERT_TRUE only
// leaves this helper: if the open fails, the failure is recorded but the calling test carries on.
void writeV2(const QString& path, const QByteArray& plain, const AesEncrypt& key) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    V2Writer w(f, key);
    w.append(plain);
    w.finish();
}

// Keeps the order of paths, so comparing the result with a literal list also checks the order in
// which the files were returned.
QStringList relative(const QString& root, const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) out << QDir(root).relativeFilePath(p);
    return out;
}

} // namespace

// Runs both rewrites on the same content: migration keeps the key and changes only the format,
// rekeying changes the key as well. Files already in the wanted state count as success, and a file
// that is neither version is refused by both.
TEST(FileRewrite, RekeyAndMigrateEveryKindOfFile) {
    QTemporaryDir dir;
    const QByteArray plain = patternBytes(2 * 1048576 + 77);
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
        // Expected return values. Migration also succeeds for a version 2 file under the new key
        // although it is handed the old one, because such a file needs no rewriting.
        bool rekeyOk;
        bool migrateOk;
    } cases[] = {
        {"v1 under the old key", [&](const QString& p) { writeV1File(p, plain, oldKey()); }, true, true},
        {"v1 with two AES chunks", [&](const QString& p) { writeV1File(p, plain, oldKey(), 4096, 2); }, true, true},
        {"v2 under the old key", [&](const QString& p) { writeV2(p, plain, oldKey()); }, true, true},
        {"v2 under the new key", [&](const QString& p) { writeV2(p, plain, newKey()); }, true, true},
        {"empty v2", [&](const QString& p) { writeV2(p, {}, oldKey()); }, true, true},
        {"not a vault file", [&](const QString& p) { writeFile(p, "hello"); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath("item");
        c.make(path);
        const QByteArray before = readFile(path);
        // A version 2 file without content is 64 bytes long. The other cases hold either 5 bytes
        // or more than 2 MiB, so the size alone tells which plain text to expect after rekeying.
        const bool wasEmptyV2 = before.size() == 64;

        const QString copy = dir.filePath("copy");
        // QFile::copy refuses to overwrite, so without this the copy of the previous case would be
        // tested again.
        QFile::remove(copy);
        QFile::copy(path, copy);
        EXPECT_EQ(migrateFileToV2(copy, oldKey()), c.migrateOk);
        // Has to be asked before path is rekeyed below, since a successful rekey turns a version 1
        // file into version 2.
        if (fileFormatVersion(path) == 1) {
            EXPECT_EQ(fileFormatVersion(copy), 2);
            EXPECT_EQ(readAndDecrypt(copy, oldKey()), plain);
        } else {
            EXPECT_EQ(readFile(copy), before); // version 2 and foreign files stay as they are
        }

        EXPECT_EQ(rekeyFileToV2(path, oldKey(), newKey()), c.rekeyOk);
        if (c.rekeyOk) {
            EXPECT_TRUE(isV2UnderKey(path, newKey()));
            EXPECT_EQ(readAndDecrypt(path, newKey()), wasEmptyV2 ? QByteArray() : plain);
        } else {
            EXPECT_EQ(readFile(path), before);
        }
        // Each operation has its own suffix next to its target, and neither may leave it behind,
        // whether it succeeded or refused the file.
        EXPECT_FALSE(QFile::exists(path + ".rekeytmp"));
        EXPECT_FALSE(QFile::exists(copy + ".v2tmp"));
    }
}

TEST(FileRewrite, FailuresLeaveTheOriginalAndNoTemporaryFile) {
    QTemporaryDir dir;
    const QByteArray plain = patternBytes(1048576 + 5);
    // A version-2 file under a third key cannot be read: not rewritten, not readable with the old key.
    const QString foreign = dir.filePath("foreign");
    writeV2(foreign, plain, AesEncrypt(QStringLiteral("other")));
    const QByteArray foreignBytes = readFile(foreign);
    EXPECT_FALSE(rekeyFileToV2(foreign, oldKey(), newKey()));
    EXPECT_FALSE(detail::readableWith(foreign, oldKey()));
    EXPECT_EQ(readFile(foreign), foreignBytes);

    // A truncated version-2 file fails half way: the original stays, the temporary file goes.
    const QString cut = dir.filePath("cut");
    writeV2(cut, plain, oldKey());
    // Keeps 1048682 bytes of a file whose plain text is 1048581 bytes long, so the start is intact
    // and the damage lies near the end.
    writeFile(cut, readFile(cut).left(1048672 + 10));
    // A leftover from an earlier run sits at the temporary name; a failing rekey has to clear that
    // away too.
    writeFile(cut + ".rekeytmp", "stale");
    const QByteArray cutBytes = readFile(cut);
    EXPECT_FALSE(rekeyFileToV2(cut, oldKey(), newKey()));
    // Still true for the cut file, so a positive answer says the key fits, not that the whole
    // content can be decrypted.
    EXPECT_TRUE(detail::readableWith(cut, oldKey()));
    EXPECT_EQ(readFile(cut), cutBytes);
    EXPECT_FALSE(QFile::exists(cut + ".rekeytmp"));

    // The temporary file cannot be written (its name is taken by a folder; unlike
    // permissions, this also holds for root).
    const QString locked = dir.filePath("locked");
    writeV1File(locked, plain, oldKey());
    // One folder for each suffix, because rekeying and migration are both tried on this file.
    QDir(dir.path()).mkdir("locked.rekeytmp");
    QDir(dir.path()).mkdir("locked.v2tmp");
    EXPECT_FALSE(rekeyFileToV2(locked, oldKey(), newKey()));
    EXPECT_FALSE(migrateFileToV2(locked, oldKey()));
    EXPECT_TRUE(detail::readableWith(locked, oldKey()));
    EXPECT_EQ(readAndDecrypt(locked, oldKey()), plain);
}

// Staging writes the replacement beside the original, and putStagedInPlace() later swaps the whole
// batch. Between the two steps the old files must remain byte for byte as they were.
TEST(FileRewrite, AStagedBatchReplacesItsOriginalsOnlyWhenPutInPlace) {
    QTemporaryDir dir;
    const QByteArray plain = patternBytes(2 * 1048576 + 11);
    const QString v1 = dir.filePath("v1"), v2 = dir.filePath("v2"), done = dir.filePath("done"),
                  foreign = dir.filePath("foreign");
    writeV1File(v1, plain, oldKey());
    writeV2(v2, plain, oldKey());
    writeV2(done, plain, newKey());
    writeV2(foreign, plain, AesEncrypt(QStringLiteral("other")));
    // Staging must replace this leftover; the decryption of the temporary file further down would
    // fail if the old bytes survived.
    writeFile(v1 + ".rekeytmp", "stale");
    QHash<QString, QByteArray> before;
    for (const QString& path : {v1, v2, done, foreign}) before.insert(path, readFile(path));

    QList<StagedRewrite> staged;
    for (const QString& path : {v1, v2, done}) {
        const std::optional<StagedRewrite> s = stageRekeyToV2(path, oldKey(), newKey());
        ASSERT_TRUE(s.has_value()) << path.toStdString();
        EXPECT_EQ(s->path, path);
        staged << *s;
    }
    EXPECT_FALSE(stageRekeyToV2(foreign, oldKey(), newKey()).has_value());
    EXPECT_FALSE(QFile::exists(foreign + ".rekeytmp"));
    // Staged: each replacement verified next to its untouched original.
    EXPECT_EQ(staged[0].temporary, v1 + ".rekeytmp");
    EXPECT_EQ(staged[1].temporary, v2 + ".rekeytmp");
    EXPECT_TRUE(staged[2].temporary.isEmpty()); // already version 2 under the new key
    for (const QString& path : {v1, v2, done}) EXPECT_EQ(readFile(path), before.value(path));
    EXPECT_EQ(readAndDecrypt(v1 + ".rekeytmp", newKey()), plain);

    // One result per entry, in the order of the batch. The third entry has no temporary file and
    // still counts as true, as there is nothing to move.
    EXPECT_EQ(putStagedInPlace(staged), QList<bool>({true, true, true}));
    for (const QString& path : {v1, v2, done}) {
        EXPECT_TRUE(isV2UnderKey(path, newKey())) << path.toStdString();
        EXPECT_EQ(readAndDecrypt(path, newKey()), plain) << path.toStdString();
        EXPECT_FALSE(QFile::exists(path + ".rekeytmp")) << path.toStdString();
    }
    // Compares raw bytes, not plain text, so encrypting the file again under the same key would be
    // noticed.
    EXPECT_EQ(readFile(done), before.value(done));
    EXPECT_EQ(readFile(foreign), before.value(foreign));

    // A replacement that cannot take its original's place is deleted, the original kept.
    const QString blocked = dir.filePath("blocked");
    writeV1File(blocked, plain, oldKey());
    const std::optional<StagedRewrite> s = stageRekeyToV2(blocked, oldKey(), newKey());
    ASSERT_TRUE(s.has_value());
    // The original becomes a folder only after staging, so that the staging succeeds and just the
    // final rename fails.
    QFile::remove(blocked);
    QDir(dir.path()).mkpath("blocked/inside"); // rename(2) cannot replace a non-empty folder
    EXPECT_EQ(putStagedInPlace({*s}), QList<bool>({false}));
    EXPECT_FALSE(QFile::exists(blocked + ".rekeytmp"));
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

// Temp is skipped by its full name, so Temps/k is still listed, and the symbolic link is left out
// of both lists. The lists differ in temporary files: vaultFilesUnder() drops all three, while
// collectVaultFiles() keeps cachetmp and x.rekeytmp and drops only a/y.v2tmp. Upper case sorts
// before lower case, which puts Temps/k first.
TEST(VaultFileLists, SkipShareCacheAndTemporaryFiles) {
    QTemporaryDir dir;
    const QString v = dir.filePath("vault");
    for (const char* folder : {"vault/a/b", "vault/Temp", "vault/Temps"}) QDir(dir.path()).mkpath(folder);
    for (const char* file : {"vault/x", "vault/a/y", "vault/a/b/z", "vault/Temp/shared.jpg", "vault/Temps/k",
                             "vault/x.rekeytmp", "vault/a/y.v2tmp", "vault/a/cachetmp"})
        writeFile(dir.filePath(file), "1");
    QFile::link(dir.filePath("vault/x"), dir.filePath("vault/link"));
    EXPECT_EQ(relative(v, vaultFilesUnder(v)), (QStringList{"Temps/k", "a/b/z", "a/y", "x"}));
    EXPECT_EQ(relative(v, detail::collectVaultFiles(v)),
              (QStringList{"Temps/k", "a/b/z", "a/cachetmp", "a/y", "x", "x.rekeytmp"}));
}

// The database is renamed only if the new folder exists, the legacy folder is gone and no database
// has the new name yet. Each of the last three cases breaks one of these conditions and must leave
// the files alone.
TEST(VaultRename, RepairOnlyWhenTheDatabaseWasLeftBehind) {
    const QString legacy = "0123456789abcdef", v3 = "3_" + QString(39, 'a');
    const struct {
        const char* what;
        QStringList folders;
        QStringList files;
        QStringList expectedFiles;
    } cases[] = {
        {"stopped between the renames", {v3}, {legacy + ".db"}, {v3 + ".db"}},
        {"legacy folder still there", {v3, legacy}, {legacy + ".db"}, {legacy + ".db"}},
        {"both databases", {v3}, {legacy + ".db", v3 + ".db"}, {legacy + ".db", v3 + ".db"}},
        {"no new folder", {}, {legacy + ".db"}, {legacy + ".db"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, as files left from the previous one would change which
        // condition applies.
        QTemporaryDir dir;
        for (const QString& f : c.folders) QDir(dir.path()).mkdir(f);
        for (const QString& f : c.files) writeFile(dir.filePath(f), "db");
        repairVaultRename(dir.path(), legacy, v3);
        QStringList files = QDir(dir.path()).entryList(QDir::Files);
        EXPECT_EQ(files, c.expectedFiles);
    }
}

// Only names that start with ~rekey_ are removed, folders with their nested content as well as
// plain files. The name keep~rekey_ contains the same text at its end and has to survive.
TEST(VaultRename, CleanupStaleRekeys) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("~rekey_1/inner");
    writeFile(dir.filePath("~rekey_1/inner/f"), "1");
    writeFile(dir.filePath("~rekey_2"), "1");
    writeFile(dir.filePath("keep~rekey_"), "1");
    QDir(dir.path()).mkdir("0123456789abcdef");
    cleanupStaleRekeys(dir.path());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"0123456789abcdef", "keep~rekey_"}));
}
