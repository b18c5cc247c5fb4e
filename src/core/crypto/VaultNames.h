// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ombrel {

// What a folder name says about itself.
struct VaultName {
    int kind = 0;                   // 0 = not a vault name, 1 = legacy, 3 = version 3
    std::optional<QByteArray> salt; // 16 bytes, version-3 names only
};

// A password's secrets for one version-3 salt.
struct VaultSecrets {
    QString folderName; // "3_" + base32(salt) + base32(first 8 output bytes)
    SecureBytes dataKey; // output bytes 32..63
};

// Legacy folder name: the first 16 hex digits of SHA-256 over "vlt_hash_pfx" + password,
// each UTF-16 code unit contributing its low 8 bits.
QString getUserFolderName(const QString& password);

// A fresh random 16-byte salt.
QByteArray newVaultSalt();

namespace detail {

QString base32(QByteArrayView bytes);
std::optional<QByteArray> unbase32(QStringView text);

} // namespace detail

VaultName parseVaultName(const QString& name);
std::optional<QByteArray> saltOfVaultName(const QString& name);

// Blocking form of the derivation, for workers and tools.
VaultSecrets deriveVaultSecretsNow(const QString& password, QByteArrayView salt);

// The derivation on a background worker.
QCoro::Task<VaultSecrets> deriveVaultSecrets(QString password, QByteArray salt);

// Derives the version-3 names among `names` in batches of four and returns the
// secrets of the first name (in the given order) that the password produces.
QCoro::Task<std::optional<VaultSecrets>> findVaultByPassword(QString password, QStringList names);

} // namespace ombrel
