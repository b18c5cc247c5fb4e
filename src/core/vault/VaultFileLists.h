// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace ombrel {

// Files below a vault folder for the key upgrade: recursive, links not followed,
// "/" separators; skips the share cache "Temp/" and names ending with "tmp".
QStringList vaultFilesUnder(const QString& vaultFolder);

namespace detail {

// The same for the format migration; skips "Temp/" and names ending with ".v2tmp".
QStringList collectVaultFiles(const QString& vaultFolder);

} // namespace detail

} // namespace ombrel
