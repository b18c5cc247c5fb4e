// SPDX-License-Identifier: GPL-3.0-or-later
#include "VaultLookup.h"

#include "core/calc/VaultLookup.h"
#include "core/crypto/VaultNames.h"
#include "core/vault/VaultRename.h"

#include "Await.h"
#include <QDir>
#include <QFileInfo>

namespace ombrel::tool {

// Finds the folder a password opens, trying the cheapest and most direct match first. An existing
// legacy folder ends the search before any repair or key derivation. Otherwise the subfolder names
// are tried as version-3 vaults, and then as vaults whose password change is unfinished.
std::optional<VaultHit> findVault(const QString& dataDir, const QString& password, Lookup lookup) {
    const QDir dir(dataDir);
    const QString legacyName = getUserFolderName(password);
    if (QFileInfo(dir.filePath(legacyName)).isDir()) return VaultHit{legacyName, dataDir, {}, {}, {}};
    if (lookup == Lookup::repair) repairRekeyRenames(dataDir);
    // Listed after the repair, so that the names reflect any rename it made.
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    const auto secrets = test::await(findVaultByPassword(password, names));
    if (!secrets) {
        KnownVaults known;
        for (const QString& name : names) known.add(name, dataDir);
        auto changing = test::await(findChangingVault(password, known));
        if (!changing) return std::nullopt;
        return VaultHit{changing->folderName, dataDir, std::move(changing->secrets), {}, {}};
    }
    if (lookup == Lookup::repair) repairVaultRename(dataDir, legacyName, secrets->folderName);
    // Copied before secrets is moved from below.
    const QString name = secrets->folderName;
    return VaultHit{name, dataDir, std::move(*secrets), {}, {}};
}

} // namespace ombrel::tool
