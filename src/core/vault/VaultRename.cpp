// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/VaultRename.h"

#include "core/crypto/VaultNames.h"
#include "core/vault/DurableFile.h"
#include "core/vault/RekeyMarker.h"

#include <QDir>
#include <QFileInfo>

namespace ombrel {

// Settles what an interrupted rename left in a data folder. Both repairs move only a database,
// because the folder is renamed before it, and they leave everything alone when the target name
// already has a database.
void repairVaultRename(const QString& dataFolder, const QString& legacyName, const QString& v3Name) {
    const QDir dir(dataFolder);
    if (!QFileInfo(dir.filePath(v3Name)).isDir() || QFileInfo::exists(dir.filePath(legacyName)) ||
        QFileInfo::exists(dir.filePath(v3Name + ".db")) || !QFileInfo(dir.filePath(legacyName + ".db")).isFile())
        return;
    renameDurably(dir.filePath(legacyName + ".db"), dir.filePath(v3Name + ".db"));
}

void repairRekeyRenames(const QString& dataFolder) {
    const QDir dir(dataFolder);
    for (const QFileInfo& file : dir.entryInfoList({"3_*.db"}, QDir::Files)) {
        const QString name = file.completeBaseName();
        // A database that still has its folder did not stop between the two renames, so its marker
        // is not read.
        if (parseVaultName(name).kind != 3 || QFileInfo::exists(dir.filePath(name))) continue;
        const std::optional<RekeyMarker> marker = peekRekeyMarker(dir.filePath(name));
        // With A.db, no folder A and a marker from A to B, the move needs folder B present and
        // B.db absent.
        if (!marker || marker->fromName != name || !QFileInfo(dir.filePath(marker->toName)).isDir() ||
            QFileInfo::exists(dir.filePath(marker->toName + ".db")))
            continue;
        renameDurably(file.filePath(), dir.filePath(marker->toName + ".db"));
    }
}

void cleanupStaleRekeys(const QString& dataFolder) {
    const QDir dir(dataFolder);
    const QFileInfoList entries = dir.entryInfoList({"~rekey_*"}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // isDir follows links, so a link to a folder is removed itself instead of having its
        // target emptied.
        if (entry.isDir() && !entry.isSymLink()) QDir(entry.filePath()).removeRecursively();
        else QFile::remove(entry.filePath());
    }
}

} // namespace ombrel
