// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace ombrel {

class Persistence;

// What a finished key upgrade hands over: the new key, the vault's folder name
// after the run and its database, open at its (new) place.
struct VaultKeyResult {
    AesKey key;
    QString folderName;
    std::shared_ptr<Persistence> persistence;
};

// Whether a vault still has to move to a version-3 name and data key: a legacy
// name, or the "upgrade" marker of an interrupted run; or has a password change to finish.
bool vaultNeedsUpgrade(Persistence& db, const QString& vaultName);

// One run of the key upgrade. Every step can be repeated and the order of the
// steps makes an interruption at any point harmless: the next run continues.
class VaultUpgrade {
public:
    QString dataDir;  // the data folder holding the vault
    QString password; // as typed
    std::function<void(int done, int total)> onProgress = [](int, int) {};
    std::function<bool()> shouldContinue = [] { return true; };

    // Runs on the vault's open database; throws on any error that ends the run.
    QCoro::Task<VaultKeyResult> run(std::shared_ptr<Persistence> db, QString vaultName);
};

} // namespace ombrel
