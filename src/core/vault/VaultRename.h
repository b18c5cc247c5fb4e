// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ombrel {

// Finishes a key upgrade that stopped between renaming the vault folder and its
// database: moves legacyName.db to v3Name.db when the folder already has the new
// name and nothing else is in the way.
void repairVaultRename(const QString& dataFolder, const QString& legacyName, const QString& v3Name);

// Finishes password changes that stopped between renaming a vault folder and its
// database: a database without its folder whose change marker names a renamed folder
// that has no database moves to that folder's name.
void repairRekeyRenames(const QString& dataFolder);

// Deletes every entry directly in the data folder whose name starts with "~rekey_"
// (recursively, errors ignored).
void cleanupStaleRekeys(const QString& dataFolder);

} // namespace ombrel
