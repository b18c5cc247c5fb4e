// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/calc/VaultLookup.h"

#include "core/Errors.h"
#include "core/store/DataLocations.h"
#include "core/vault/RekeyMarker.h"
#include "core/vault/VaultRename.h"

#include <QDir>
#include <QHash>

#include <algorithm>

namespace ombrel {

// Finds the vault that a password opens and makes folders for new vaults. listKnownVaults tidies
// each data folder and gathers its vault names into a KnownVaults, which the searches then take as
// input. findLegacyVault settles the matter by comparing names, while findVersion3Vault derives
// secrets and turns to findChangingVault when no name matches. A hit comes back as a FoundVault
// whose folder name is the one in the known list.
void KnownVaults::add(const QString& name, const QString& dataDir) {
    if (!contains(name)) _entries.emplace_back(name, dataDir);
}

bool KnownVaults::contains(const QString& name) const {
    return std::any_of(_entries.begin(), _entries.end(), [&](const auto& e) { return e.first == name; });
}

// Yields a null string for an unknown name, so callers ask contains first or pass a name taken
// from the list.
QString KnownVaults::dataDirOf(const QString& name) const {
    for (const auto& [vault, dataDir] : _entries)
        if (vault == name) return dataDir;
    return {};
}

QStringList KnownVaults::names() const {
    QStringList out;
    out.reserve(size());
    for (const auto& entry : _entries) out << entry.first;
    return out;
}

KnownVaults listKnownVaults(const QString& defaultDataDir) {
    KnownVaults known;
    // The default folder serves only as a switch here; the folders to scan come from
    // DataLocations.
    if (defaultDataDir.isEmpty()) return known;
    for (const QString& folder : DataLocations::available()) {
        // Both calls run before the folder is listed, so the names collected are those that stand
        // after any repair.
        cleanupStaleRekeys(folder);
        repairRekeyRenames(folder);
        for (const QString& name : DataLocations::vaultsIn(folder)) known.add(name, folder);
    }
    return known;
}

std::optional<FoundVault> findLegacyVault(const QString& password, const KnownVaults& known) {
    // The name follows from the password alone, so a match in the list is enough and secrets stays
    // empty.
    const QString legacy = getUserFolderName(password);
    if (!known.contains(legacy)) return std::nullopt;
    return FoundVault{known.dataDirOf(legacy), legacy, std::nullopt};
}

QCoro::Task<std::optional<FoundVault>> findVersion3Vault(QString password, KnownVaults known) {
    const QStringList names = known.names(); // named: g++ 12 destroys temporaries in co_await twice
    auto search = findVaultByPassword(password, names);
    std::optional<VaultSecrets> found = co_await search;
    // The marker search may derive again for other names, so it runs only after the current names
    // have failed.
    if (!found) {
        auto changing = findChangingVault(password, known);
        co_return co_await changing;
    }
    const QString name = found->folderName;
    const QString dataDir = known.dataDirOf(name);
    // A key upgrade that stopped between renaming the folder and its database is finished here.
    repairVaultRename(dataDir, getUserFolderName(password), name);
    co_return FoundVault{dataDir, name, std::move(found)};
}

QCoro::Task<std::optional<FoundVault>> findChangingVault(QString password, KnownVaults known) {
    QStringList otherNames;
    QHash<QString, QString> vaultByOtherName;
    for (const QString& name : known.names()) {
        if (parseVaultName(name).kind != 3) continue;
        const auto marker = peekRekeyMarker(QDir(known.dataDirOf(name)).filePath(name));
        // A marker counts only if the folder bears one of its two names. With a marker from A to B
        // on a folder named A, B becomes the other name, and a password that derives B leads back
        // to folder A.
        if (!marker || (name != marker->fromName && name != marker->toName)) continue;
        const QString other = name == marker->fromName ? marker->toName : marker->fromName;
        otherNames << other;
        vaultByOtherName.insert(other, name);
    }
    // Without candidates the search ends here, before any derivation.
    if (otherNames.isEmpty()) co_return std::nullopt;
    auto search = findVaultByPassword(password, otherNames);
    std::optional<VaultSecrets> found = co_await search;
    if (!found) co_return std::nullopt;
    // The secrets carry the other name, so it is mapped back to the folder's present name. In the
    // result, folderName and secrets->folderName therefore differ.
    const QString name = vaultByOtherName.value(found->folderName);
    co_return FoundVault{known.dataDirOf(name), name, std::move(found)};
}

// Only ASCII letters and digits fill the first three classes; a space or an accented letter counts
// as other, so "Abcdef1é" passes with exactly 8 units.
bool passwordIsStrong(const QString& text) {
    if (text.size() < kStrongPasswordLength) return false;
    bool upper = false, lower = false, digit = false, other = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z') upper = true;
        else if (u >= u'a' && u <= u'z') lower = true;
        else if (u >= u'0' && u <= u'9') digit = true;
        else other = true;
    }
    return upper && lower && digit && other;
}

QCoro::Task<VaultSecrets> createVaultFolder(QString password, QString location) {
    const QByteArray salt = newVaultSalt();
    auto derive = deriveVaultSecrets(password, salt);
    VaultSecrets secrets = co_await derive;
    const QString path = location + QLatin1Char('/') + secrets.folderName;
    // The folder is made after the derivation, which supplies its name, so a failed derivation
    // leaves nothing on disk. mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(path)) throw FileSystemError(QStringLiteral("cannot create the vault folder"), path);
    co_return secrets;
}

} // namespace ombrel
