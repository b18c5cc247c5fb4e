// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/crypto/VaultNames.h"

#include <QString>

#include <optional>

namespace ombrel {

class Database;

// The "rekey" row of vault_cfg while a password change is under way: both names, and
// each data key wrapped under the other, so that whichever password is typed next
// reaches both keys. Neither a password nor a key is stored in the clear.
struct RekeyMarker {
    static constexpr const char* kKey = "rekey";

    QString fromName;        // the vault's name before the change
    QString toName;          // its name after it
    QString fromKeyUnderTo;  // the old data key, wrapped under the new one
    QString toKeyUnderFrom;  // the new data key, wrapped under the old one
    bool rowsRekeyed = false; // the item descriptions are under the new key

    // Wraps the two data keys into a new marker.
    static RekeyMarker make(const VaultSecrets& from, const VaultSecrets& to);
    QString toText() const;
    // None for a text that is not a marker.
    static std::optional<RekeyMarker> parse(const QString& text);
};

// Both keys of a change.
struct RekeyKeys {
    AesKey from;
    AesKey to;
};

// Reads the marker; none when the vault has no change under way.
std::optional<RekeyMarker> loadRekeyMarker(Database& db);
// Writes it (within the caller's transaction, if any).
void storeRekeyMarker(Database& db, const RekeyMarker& marker);
void deleteRekeyMarker(Database& db);

// The marker of the database at `vaultPath` + ".db" without changing the file; none when
// the file is missing, unreadable or holds no marker.
std::optional<RekeyMarker> peekRekeyMarker(const QString& vaultPath);

// Both keys from the secrets of either name; none when the secrets are of neither name
// or a wrapped key does not open (wrong key, damaged row).
std::optional<RekeyKeys> unwrapRekeyKeys(const RekeyMarker& marker, const VaultSecrets& secrets);

} // namespace ombrel
