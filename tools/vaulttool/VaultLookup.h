#pragma once

#include "crypto/AesEncrypt.h"

#include <QString>

#include <optional>

namespace ombrel::tool {

struct FoundVault {
    QString path; // the vault folder
    QString name; // its folder name
    AesKey key;   // the password's key for a legacy name, the data key for a version-3 name
};

// The vault that the password opens in the data folder, looked up as the program
// does: the legacy name first, then the version-3 names in batches of derivations.
// A version-3 hit also finishes a key upgrade that stopped between its two renames.
std::optional<FoundVault> findVault(const QString& dataDir, const QString& password);

} // namespace ombrel::tool
