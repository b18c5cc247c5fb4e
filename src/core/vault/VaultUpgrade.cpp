// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/VaultUpgrade.h"

#include "core/Errors.h"
#include "core/app/LogCategories.h"
#include "core/crypto/TextCipher.h"
#include "core/crypto/VaultNames.h"
#include "core/store/Persistence.h"
#include "core/vault/DurableFile.h"
#include "core/vault/FileJobs.h"
#include "core/vault/FileRewrite.h"
#include "core/vault/VaultFileLists.h"
#include "core/vault/VaultRekey.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <mutex>

namespace ombrel {

namespace {

const QString kUpgradeMarker = QStringLiteral("upgrade");

// Replacements synced together: enough to spare most journal commits, few enough that
// an interruption loses little finished work.
constexpr qsizetype kFilesPerSync = 32;

// What the workers of one batch have staged, by original path.
struct StagedBatch {
    std::mutex mutex;
    QHash<QString, StagedRewrite> byPath;
};

struct Row {
    QString fileID;
    QString parentDir;
    QByteArray info;
};

// Re-encrypts the legacy item descriptions under the new key and moves root items
// to the new folder name, in one transaction. Rows already in the "c3:" form are
// left alone (a resumed run), and so is a text the old key cannot decrypt.
void rekeyRows(Persistence& db, const AesEncrypt& oldKey, const AesEncrypt& newKey,
               const QString& legacyName, const QString& vaultName) {
    Database& sql = db.database();
    Database::Transaction transaction(sql);
    std::vector<Row> rows;
    {
        Query select(sql, "SELECT fileID, parentDir, info FROM file_info");
        while (select.next()) rows.push_back({select.text(0), select.text(1), select.utf8(2)});
    }
    for (Row& row : rows) {
        bool changed = false;
        if (!row.info.isEmpty() && !row.info.startsWith("c3:")) {
            try {
                const QString plain = QString::fromUtf8(decryptTextUtf8(row.info, oldKey));
                row.info = encryptText(plain, newKey).toUtf8();
                changed = true;
            } catch (const std::exception&) {
                logSwallowed(lcVault, "item description kept undecoded by the upgrade");
                // kept as it is: the item shows without its description, as before
            }
        }
        if (row.parentDir == legacyName) {
            row.parentDir = vaultName;
            changed = true;
        }
        if (!changed) continue;
        Query update(sql, "UPDATE file_info SET parentDir = ?, info = ? WHERE fileID = ?");
        update.bind(1, row.parentDir).bindUtf8(2, row.info).bind(3, row.fileID).run();
    }
    transaction.commit();
}

QString joinPath(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

} // namespace

bool vaultNeedsUpgrade(Persistence& db, const QString& vaultName) {
    return parseVaultName(vaultName).kind == 1 || db.loadCfgValue(kUpgradeMarker).has_value() ||
           vaultRekeyPending(db);
}

QCoro::Task<VaultKeyResult> VaultUpgrade::run(std::shared_ptr<Persistence> db, QString vaultName) {
    // An interrupted password change is finished the same way, with either password.
    if (vaultRekeyPending(*db)) {
        auto resuming = VaultRekey::resume(db, dataDir, vaultName, password, onProgress, shouldContinue);
        co_return co_await resuming;
    }
    const auto oldKey = std::make_shared<const AesEncrypt>(password);
    const QString legacyName = getUserFolderName(password);

    VaultSecrets secrets;
    if (parseVaultName(vaultName).kind == 1) {
        db->database().exec("PRAGMA synchronous = FULL");
        db->setCfgValue(kUpgradeMarker, QStringLiteral("1"));
        const QByteArray salt = newVaultSalt();
        auto derive = deriveVaultSecrets(password, salt);
        secrets = co_await derive;
        db->close();
        // Folder first, then database: a stop in between is repaired at the next
        // password entry, which finds the folder under its new name.
        if (!renameDurably(joinPath(dataDir, vaultName), joinPath(dataDir, secrets.folderName)))
            throw FileSystemError(QStringLiteral("cannot rename the vault folder"), joinPath(dataDir, vaultName));
        if (!renameDurably(joinPath(dataDir, vaultName + ".db"), joinPath(dataDir, secrets.folderName + ".db")))
            throw FileSystemError(QStringLiteral("cannot rename the vault database"), joinPath(dataDir, vaultName + ".db"));
        vaultName = secrets.folderName;
        db = std::make_shared<Persistence>(joinPath(dataDir, vaultName));
        if (!db->init()) throw OmbrelError(QStringLiteral("cannot open the vault database"));
    } else {
        const auto salt = saltOfVaultName(vaultName);
        if (!salt) throw OmbrelError(QStringLiteral("this password does not open the vault"));
        const QByteArray existingSalt = *salt;
        auto derive = deriveVaultSecrets(password, existingSalt);
        secrets = co_await derive;
        if (secrets.folderName != vaultName) throw OmbrelError(QStringLiteral("this password does not open the vault"));
    }
    const auto newKey = std::make_shared<const AesEncrypt>(AesEncrypt::fromDataKey(secrets.dataKey));

    db->database().exec("PRAGMA synchronous = FULL");
    rekeyRows(*db, *oldKey, *newKey, legacyName, vaultName);

    const QStringList files = vaultFilesUnder(joinPath(dataDir, vaultName));
    onProgress(0, int(files.size()));
    int failures = 0;
    qsizetype visited = 0;
    // Files are rewritten in batches: each batch's replacements are written and
    // verified, synced together, and only then renamed over their originals.
    for (qsizetype first = 0; first < files.size(); first += kFilesPerSync) {
        const QStringList batch = files.mid(first, kFilesPerSync);
        auto staged = std::make_shared<StagedBatch>();
        auto stage = [oldKey, newKey, staged](const QString& file) {
            std::optional<StagedRewrite> rewrite = stageRekeyToV2(file, *oldKey, *newKey);
            if (!rewrite) return false;
            const std::lock_guard lock(staged->mutex);
            staged->byPath.insert(file, *rewrite);
            return true;
        };
        auto progress = [this, first, total = int(files.size())](qsizetype done, bool) {
            onProgress(int(first + done), total);
        };
        auto jobs = runFileJobs(batch, stage, progress, shouldContinue);
        const qsizetype ran = co_await jobs;
        const QStringList started = batch.mid(0, ran);
        QList<StagedRewrite> ready;
        for (const QString& file : started)
            if (const auto it = staged->byPath.constFind(file); it != staged->byPath.constEnd()) ready << *it;
        const QList<bool> inPlace = putStagedInPlace(ready);
        QSet<QString> done;
        for (qsizetype i = 0; i < ready.size(); ++i)
            if (inPlace[i]) done.insert(ready[i].path);
        // A file that fails but is still readable with the old key keeps the marker set,
        // so the next opening tries it again; one the old key cannot read is not counted.
        for (const QString& file : started)
            if (!done.contains(file) && detail::readableWith(file, *oldKey)) ++failures;
        visited += ran;
        if (ran < batch.size()) break;
    }
    if (visited == files.size()) {
        if (failures == 0) {
            syncFoldersOf(files); // every replacement is on disk before the marker goes
            db->setCfgValue(kUpgradeMarker, std::nullopt);
            db->setCurrentEncVersion();
        }
        db->database().exec("PRAGMA synchronous = OFF");
    }
    co_return VaultKeyResult{newKey, vaultName, db};
}

} // namespace ombrel
