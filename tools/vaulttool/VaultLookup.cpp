#include "VaultLookup.h"

#include "core/crypto/VaultNames.h"
#include "core/vault/VaultRename.h"

#include "Await.h"
#include <QDir>
#include <QFileInfo>

namespace ombrel::tool {

std::optional<VaultHit> findVault(const QString& dataDir, const QString& password, Lookup lookup) {
    const QDir dir(dataDir);
    const QString legacyName = getUserFolderName(password);
    if (QFileInfo(dir.filePath(legacyName)).isDir()) return VaultHit{legacyName, dataDir, {}, {}, {}};
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    const auto secrets = test::await(findVaultByPassword(password, names));
    if (!secrets) return std::nullopt;
    if (lookup == Lookup::repair) repairVaultRename(dataDir, legacyName, secrets->folderName);
    const QString name = secrets->folderName;
    return VaultHit{name, dataDir, std::move(*secrets), {}, {}};
}

} // namespace ombrel::tool
