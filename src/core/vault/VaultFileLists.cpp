// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/VaultFileLists.h"

#include <QDirIterator>

namespace ombrel {

namespace {

// Walks the vault folder once for both public lists, which differ only in the suffix they skip:
// "a.tmp" is left out of vaultFilesUnder() but kept by collectVaultFiles(), while "a.v2tmp" is
// left out of both.
QStringList filesUnder(const QString& vaultFolder, const QString& skippedSuffix) {
    const QString root = QDir(vaultFolder).absolutePath();
    // The closing slash limits the match to that folder at the root: "Temporary/x" and "a/Temp/x"
    // stay listed.
    const QString shareCache = root + "/Temp/";
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(shareCache) || path.endsWith(skippedSuffix)) continue;
        files << path;
    }
    files.sort(); // a stable order, so reruns visit the files alike
    return files;
}

} // namespace

QStringList vaultFilesUnder(const QString& vaultFolder) { return filesUnder(vaultFolder, "tmp"); }

QStringList detail::collectVaultFiles(const QString& vaultFolder) {
    return filesUnder(vaultFolder, ".v2tmp");
}

} // namespace ombrel
