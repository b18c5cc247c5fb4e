// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/vault/VaultUpgrade.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class OpenVault;
class Persistence;

// How a password change ended, and so what the session holding the vault must do.
enum class RekeyOutcome {
    done,      // the vault is under the new password: take the result over
    unchanged, // nothing was changed; the session stays as it was
    // The change passed the point where the vault gets its new name and then stopped
    // (stopped on request, a file that could not be rewritten, an error). Every item is
    // kept; the vault opens with either password and that opening finishes the change.
    // The session must leave the vault.
    finishesAtNextOpening,
    // A legacy vault moves to a version-3 key under its current password first; that
    // step stopped. The vault opens with the current password only, which finishes the
    // key upgrade; the change itself has to be started again. The session must leave.
    reopenWithCurrentPassword,
};

struct VaultRekeyResult {
    RekeyOutcome outcome = RekeyOutcome::unchanged;
    std::optional<VaultKeyResult> vault; // with `done`: the new key, name and database
    QString error;                       // what stopped it, for the log; empty when done
};

// The number of files a change of this vault's password rewrites, for the confirmation.
int filesToRekey(const OpenVault& vault);

// Whether the vault's database holds an unfinished password change.
bool vaultRekeyPending(Persistence& db);

// One change of a disk vault's password: a new salt, name and data key for the new
// password; every file rewritten as version 2 under the new key, every item description
// re-encrypted, the folder and its database renamed. Killed at any point, the next
// opening with either password finishes it (see VaultUpgrade, which resumes it).
class VaultRekey {
public:
    QString newPassword;
    std::function<void(int done, int total)> onProgress = [](int, int) {};
    std::function<bool()> shouldContinue = [] { return true; };

    // Changes the password of the open, writable vault (a legacy one is first moved to
    // a version-3 key under its current password). Checks are the caller's
    // (checkPasswordChange). Never throws: the outcome says what happened.
    QCoro::Task<VaultRekeyResult> run(std::shared_ptr<OpenVault> vault);

    // Finishes an interrupted change of the vault `vaultName` in `dataDir` with whichever
    // of the two passwords was typed. Throws when the password is neither, or on an error
    // that ends the run; an early stop returns with the change still pending.
    static QCoro::Task<VaultKeyResult> resume(std::shared_ptr<Persistence> db, QString dataDir, QString vaultName,
                                              QString password, std::function<void(int, int)> onProgress,
                                              std::function<bool()> shouldContinue);
};

} // namespace ombrel
