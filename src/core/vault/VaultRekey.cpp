// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/VaultRekey.h"

#include "core/Errors.h"
#include "core/app/LogCategories.h"
#include "core/crypto/TextCipher.h"
#include "core/crypto/VaultNames.h"
#include "core/store/Persistence.h"
#include "core/vault/DurableFile.h"
#include "core/vault/FileJobs.h"
#include "core/vault/FileRewrite.h"
#include "core/vault/OpenVault.h"
#include "core/vault/RekeyMarker.h"
#include "core/vault/VaultFileLists.h"

#include <QDir>
#include <QFileInfo>

namespace ombrel {

namespace {

using Progress = std::function<void(int, int)>;
using Continue = std::function<bool()>;

struct Row {
    QString fileID;
    QString parentDir;
    QByteArray info;
};

QString joinPath(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

// Moves every item description to the new key and the root items to the new name, and
// notes in the marker that this is done, in one transaction: after it the rows are
// wholly under the new key, before it wholly under the old one.
void rekeyRows(Database& sql, RekeyMarker& marker, const AesEncrypt& from, const AesEncrypt& to) {
    Database::Transaction transaction(sql);
    std::vector<Row> rows;
    {
        Query select(sql, "SELECT fileID, parentDir, info FROM file_info");
        while (select.next()) rows.push_back({select.text(0), select.text(1), select.utf8(2)});
    }
    for (Row& row : rows) {
        if (!row.info.isEmpty()) {
            try {
                const QString plain = QString::fromUtf8(decryptTextUtf8(row.info, from));
                row.info = encryptText(plain, to).toUtf8();
            } catch (const std::exception&) {
                // kept as it is: the item shows without its description, as it did before
                logSwallowed(lcVault, "item description kept undecoded by the password change");
            }
        }
        if (row.parentDir == marker.fromName) row.parentDir = marker.toName;
        Query update(sql, "UPDATE file_info SET parentDir = ?, info = ? WHERE fileID = ?");
        update.bind(1, row.parentDir).bindUtf8(2, row.info).bind(3, row.fileID).run();
    }
    marker.rowsRekeyed = true;
    storeRekeyMarker(sql, marker);
    transaction.commit();
}

// Folder first, then database; the lookup of the data folders finishes a database left
// under the old name beside a renamed folder.
void renameVaultOnDisk(const QString& dataDir, const QString& from, const QString& to) {
    if (!renameDurably(joinPath(dataDir, from), joinPath(dataDir, to)))
        throw FileSystemError(QStringLiteral("cannot rename the vault folder"), joinPath(dataDir, from));
    if (!renameDurably(joinPath(dataDir, from + ".db"), joinPath(dataDir, to + ".db")))
        throw FileSystemError(QStringLiteral("cannot rename the vault database"), joinPath(dataDir, from + ".db"));
}

std::shared_ptr<Persistence> openDatabaseAt(const QString& vaultPath) {
    auto db = std::make_shared<Persistence>(vaultPath);
    if (!db->init()) throw OmbrelError(QStringLiteral("cannot open the vault database"));
    db->database().exec("PRAGMA synchronous = FULL");
    return db;
}

// Takes a change from wherever it stopped to its end: the rename (when the vault still
// has its old name), the descriptions, then every file. A file already version 2 under
// the new key is passed over, so a rerun only does what is left.
QCoro::Task<VaultKeyResult> finishRekey(std::shared_ptr<Persistence> db, QString dataDir, QString vaultName,
                                        RekeyMarker marker, RekeyKeys keys, Progress onProgress,
                                        Continue shouldContinue) {
    if (vaultName == marker.fromName) {
        db->close();
        renameVaultOnDisk(dataDir, marker.fromName, marker.toName);
        vaultName = marker.toName;
        db = openDatabaseAt(joinPath(dataDir, vaultName));
    } else if (vaultName != marker.toName) {
        throw OmbrelError(QStringLiteral("the vault's name is neither of its password change"));
    }
    db->database().exec("PRAGMA synchronous = FULL");
    if (!marker.rowsRekeyed) rekeyRows(db->database(), marker, *keys.from, *keys.to);

    const QStringList files = vaultFilesUnder(joinPath(dataDir, vaultName));
    const int total = int(files.size());
    onProgress(0, total);
    int failures = 0;
    // A file the old key cannot read is left as it is and not counted: nothing could
    // read it before the change either.
    auto rekey = [keys](const QString& file) {
        return rekeyFileToV2(file, *keys.from, *keys.to) || !detail::readableWith(file, *keys.from);
    };
    auto progress = [&onProgress, &failures, total](qsizetype done, bool ok) {
        if (!ok) ++failures;
        onProgress(int(done), total);
    };
    auto jobs = runFileJobs(files, rekey, progress, shouldContinue);
    const qsizetype visited = co_await jobs;
    if (visited == files.size() && failures == 0) {
        syncFoldersOf(files); // every replacement is on disk before the marker goes
        deleteRekeyMarker(db->database());
        db->setCurrentEncVersion();
    }
    db->database().exec("PRAGMA synchronous = OFF");
    co_return VaultKeyResult{keys.to, vaultName, db};
}

// Moves a legacy vault, or one whose key upgrade stopped, to its version-3 key under the
// current password. False when the upgrade did not complete.
QCoro::Task<bool> upgradeFirst(std::shared_ptr<Persistence>& db, QString& name, AesKey& key, QString dataDir,
                               QString password, Progress onProgress, Continue shouldContinue) {
    VaultUpgrade upgrade;
    upgrade.dataDir = dataDir;
    upgrade.password = password;
    upgrade.onProgress = onProgress;
    upgrade.shouldContinue = shouldContinue;
    auto run = upgrade.run(db, name);
    VaultKeyResult upgraded = co_await run;
    if (upgraded.persistence->loadCfgValue(QStringLiteral("upgrade"))) {
        upgraded.persistence->close();
        co_return false;
    }
    db = upgraded.persistence;
    name = upgraded.folderName;
    key = upgraded.key;
    co_return true;
}

VaultRekeyResult ending(RekeyOutcome outcome, QString error) {
    VaultRekeyResult result;
    result.outcome = outcome;
    result.error = std::move(error);
    return result;
}

} // namespace

int filesToRekey(const OpenVault& vault) { return int(vaultFilesUnder(vault.path()).size()); }

bool vaultRekeyPending(Persistence& db) {
    return db.loadCfgValue(QString::fromLatin1(RekeyMarker::kKey)).has_value();
}

QCoro::Task<VaultRekeyResult> VaultRekey::run(std::shared_ptr<OpenVault> vault) {
    const QString password = newPassword;
    const Progress progress = onProgress;
    const Continue carryOn = shouldContinue;
    const QString dataDir = vault->dataDir();
    std::shared_ptr<Persistence> db = vault->persistence();
    QString name = vault->name();
    AesKey fromKey = vault->key();
    if (dataDir.isEmpty() || vault->readOnly() || !db || !db->opened() || !fromKey)
        co_return ending(RekeyOutcome::unchanged, QStringLiteral("the vault cannot be changed here"));
    if (vaultRekeyPending(*db))
        co_return ending(RekeyOutcome::unchanged, QStringLiteral("a password change is already under way"));

    // Once a legacy vault has moved to its version-3 key, the session no longer matches
    // the vault even when the change itself does not start.
    RekeyOutcome notChanged = RekeyOutcome::unchanged;
    if (vaultNeedsUpgrade(*db, name)) {
        notChanged = RekeyOutcome::reopenWithCurrentPassword;
        bool upgraded = false;
        QString error;
        try {
            auto upgrade = upgradeFirst(db, name, fromKey, dataDir, vault->passwordText(), progress, carryOn);
            upgraded = co_await upgrade;
        } catch (const std::exception& e) {
            error = errorText(e);
        }
        if (!upgraded) co_return ending(RekeyOutcome::reopenWithCurrentPassword, error);
    }

    VaultSecrets to;
    try {
        auto derive = deriveVaultSecrets(password, newVaultSalt());
        to = co_await derive;
    } catch (const std::exception& e) {
        co_return ending(notChanged, errorText(e));
    }
    // The session may have been left while the key was derived.
    if (!db->opened() || !carryOn()) co_return ending(notChanged, QStringLiteral("stopped"));
    if (QFileInfo::exists(joinPath(dataDir, to.folderName)) || QFileInfo::exists(joinPath(dataDir, to.folderName + ".db")))
        co_return ending(notChanged, QStringLiteral("the new vault name is taken"));

    const VaultSecrets from{name, fromKey->aesKey()};
    RekeyMarker marker = RekeyMarker::make(from, to);
    const RekeyKeys keys{fromKey, std::make_shared<const AesEncrypt>(AesEncrypt::fromDataKey(to.dataKey))};
    try {
        db->database().exec("PRAGMA synchronous = FULL");
        storeRekeyMarker(db->database(), marker);
    } catch (const std::exception& e) {
        co_return ending(notChanged, errorText(e));
    }
    db->close();
    // Until the folder has its new name, a failure is undone: the marker goes again.
    if (!renameDurably(joinPath(dataDir, name), joinPath(dataDir, to.folderName))) {
        const QString error = QStringLiteral("cannot rename the vault folder");
        try {
            if (db->init()) {
                deleteRekeyMarker(db->database());
                db->database().exec("PRAGMA synchronous = OFF");
                co_return ending(notChanged, error);
            }
        } catch (const std::exception&) {
            logSwallowed(lcVault, "password change marker left after a failed rename");
        }
        co_return ending(RekeyOutcome::finishesAtNextOpening, error);
    }
    if (!renameDurably(joinPath(dataDir, name + ".db"), joinPath(dataDir, to.folderName + ".db")))
        co_return ending(RekeyOutcome::finishesAtNextOpening, QStringLiteral("cannot rename the vault database"));

    try {
        auto finishing = finishRekey(openDatabaseAt(joinPath(dataDir, to.folderName)), dataDir, to.folderName,
                                     marker, keys, progress, carryOn);
        VaultKeyResult changed = co_await finishing;
        if (vaultRekeyPending(*changed.persistence)) {
            changed.persistence->close();
            co_return ending(RekeyOutcome::finishesAtNextOpening, QStringLiteral("stopped before every file was rewritten"));
        }
        VaultRekeyResult result;
        result.outcome = RekeyOutcome::done;
        result.vault = std::move(changed);
        co_return result;
    } catch (const std::exception& e) {
        co_return ending(RekeyOutcome::finishesAtNextOpening, errorText(e));
    }
}

QCoro::Task<VaultKeyResult> VaultRekey::resume(std::shared_ptr<Persistence> db, QString dataDir, QString vaultName,
                                               QString password, Progress onProgress, Continue shouldContinue) {
    const std::optional<RekeyMarker> marker = loadRekeyMarker(db->database());
    if (!marker) throw OmbrelError(QStringLiteral("no password change to finish"));
    auto search = findVaultByPassword(password, {marker->fromName, marker->toName});
    const std::optional<VaultSecrets> secrets = co_await search;
    const std::optional<RekeyKeys> keys = secrets ? unwrapRekeyKeys(*marker, *secrets) : std::nullopt;
    if (!keys) throw OmbrelError(QStringLiteral("this password does not open the vault"));
    auto finishing = finishRekey(db, dataDir, vaultName, *marker, *keys, onProgress, shouldContinue);
    co_return co_await finishing;
}

} // namespace ombrel
