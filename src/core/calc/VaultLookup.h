// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/VaultNames.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

// Vault folder name → the data folder that holds it, in the order found: the default
// data folder's vaults first, then those of each added folder. A name met again in a
// later folder keeps its first folder.
class KnownVaults {
public:
    void add(const QString& name, const QString& dataDir);
    bool contains(const QString& name) const;
    QString dataDirOf(const QString& name) const;
    QStringList names() const;
    bool isEmpty() const { return _entries.empty(); }
    qsizetype size() const { return qsizetype(_entries.size()); }
    void clear() { _entries.clear(); }

private:
    std::vector<std::pair<QString, QString>> _entries;
};

// The vaults of every available data folder, in their order; empty without a default
// data folder (no root folder).
KnownVaults listKnownVaults(const QString& defaultDataDir);

// A vault that a password opens on this PC.
struct FoundVault {
    QString dataDir;
    QString folderName;
    std::optional<VaultSecrets> secrets; // version-3 vaults only
};

// The legacy vault of the password among the known vaults; no key derivation.
std::optional<FoundVault> findLegacyVault(const QString& password, const KnownVaults& known);

// The version-3 vault of the password among the known vaults, derived on workers; also a
// vault in the middle of a password change that the password opens by its other name.
QCoro::Task<std::optional<FoundVault>> findVersion3Vault(QString password, KnownVaults known);

// A vault in the middle of a password change whose name before or after the change is
// the password's: its current folder name, with the secrets of the password's name.
QCoro::Task<std::optional<FoundVault>> findChangingVault(QString password, KnownVaults known);

// The rule for new vault passwords: at least 8 UTF-16 code units with an upper-case
// letter, a lower-case letter, a digit and any other character.
bool passwordIsStrong(const QString& text);
inline constexpr int kStrongPasswordLength = 8;

// Makes a new version-3 vault's folder in `location` for the password and yields its
// secrets. Throws FileSystemError when the folder cannot be created.
QCoro::Task<VaultSecrets> createVaultFolder(QString password, QString location);

} // namespace ombrel
