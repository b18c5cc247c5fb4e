// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/vault/OpenVault.h"

#include <QString>

#include <optional>

namespace ombrel::tool {

enum class Lookup {
    repair,   // a version-3 hit also finishes a key upgrade stopped between its two renames
    readOnly, // nothing in the data folder is changed
};

// The vault that the password opens in the data folder, looked up as the program
// does: the legacy name first, then the version-3 names in batches of derivations.
std::optional<VaultHit> findVault(const QString& dataDir, const QString& password,
                                    Lookup lookup = Lookup::repair);

} // namespace ombrel::tool
