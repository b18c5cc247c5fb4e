#include "VaultLookup.h"

#include "crypto/VaultNames.h"
#include "vault/VaultRename.h"

#include "Await.h"
#include <QDir>
#include <QFileInfo>

namespace ombrel::tool {

std::optional<FoundVault> findVault(const QString& dataDir, const QString& password,
                                    Lookup lookup) {
    const QDir dir(dataDir);
    const QString legacyName = getUserFolderName(password);
    if (QFileInfo(dir.filePath(legacyName)).isDir())
        return FoundVault{dir.filePath(legacyName), legacyName, std::make_shared<AesEncrypt>(password)};
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    const auto secrets = test::await(findVaultByPassword(password, names));
    if (!secrets) return std::nullopt;
    if (lookup == Lookup::repair) repairVaultRename(dataDir, legacyName, secrets->folderName);
    return FoundVault{dir.filePath(secrets->folderName), secrets->folderName,
                      std::make_shared<AesEncrypt>(AesEncrypt::fromDataKey(secrets->dataKey))};
}

} // namespace ombrel::tool
