// SPDX-License-Identifier: GPL-3.0-or-later
// Changes a vault's password without a window, on the same core run as the program's
// Change Password screen, with one progress line per file.
#include "Commands.h"
#include "VaultLookup.h"

#include "core/Errors.h"
#include "core/calc/VaultLookup.h"
#include "core/crypto/SecureBytes.h"
#include "core/store/Persistence.h"
#include "core/vault/OpenVault.h"
#include "core/vault/PasswordChangeCheck.h"
#include "core/vault/VaultRekey.h"

#include "Await.h"
#include <QDir>

#include <cstdio>

namespace ombrel::tool {

namespace {

// Changes the password of one vault found in a data folder, reporting each refusal or unfinished
// run as an exception with a readable message. The vault is looked up and opened with the old
// password, then checked for a change already under way, then the new password is judged against
// the vaults in the folder, and after that the rekey runs. Asynchronous core calls are awaited one
// by one, so each step sees the finished result of the one before.
QString refusal(PasswordChangeVerdict verdict) {
    switch (verdict) {
    case PasswordChangeVerdict::incorrectCurrent: return QStringLiteral("the old password does not open the vault");
    case PasswordChangeVerdict::same: return QStringLiteral("the new password is the old one");
    case PasswordChangeVerdict::weak:
        return QStringLiteral("the new password is weak: it needs at least %1 characters with an upper-case letter, "
                              "a lower-case letter, a digit and another character")
            .arg(kStrongPasswordLength);
    case PasswordChangeVerdict::exists: return QStringLiteral("the new password already opens a vault");
    case PasswordChangeVerdict::ok: break;
    }
    return {};
}

// Turns an outcome other than done into a sentence telling which password opens the vault now. The
// cause goes in before the full stop: an error "disk full" gives "The password was not changed
// (disk full)."; an empty error adds nothing.
QString failure(const VaultRekeyResult& result) {
    const QString cause = result.error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(result.error);
    switch (result.outcome) {
    case RekeyOutcome::unchanged: return "The password was not changed" + cause + ".";
    case RekeyOutcome::finishesAtNextOpening:
        return "The password change did not finish" + cause +
               ". Every item is kept; opening the vault with the new or the old password finishes it.";
    case RekeyOutcome::reopenWithCurrentPassword:
        return "The vault's move to its new key did not finish" + cause +
               ". Every item is kept and the vault opens with the old password; the password was not changed.";
    case RekeyOutcome::done: break;
    }
    return {};
}

// Every subfolder is added by name, whether or not it is a vault; the password check receives this
// list.
KnownVaults vaultsOf(const QString& dataDir) {
    KnownVaults known;
    for (const QString& name : QDir(dataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        known.add(name, dataDir);
    return known;
}

} // namespace

int passwdCommand(const Args& args) {
    const QStringList& positional = args.positional();
    if (positional.size() != 3) throw UsageError("passwd takes OLD-PASSWORD-FILE NEW-PASSWORD-FILE DATA-DIR");
    const QString oldPassword = readPasswordFile(positional[0]);
    const QString newPassword = readPasswordFile(positional[1]);
    const QString dataDir = QDir(positional[2]).absolutePath();
    // The default lookup mode applies, so finding the vault may also finish interrupted renames in
    // the data folder.
    auto found = findVault(dataDir, oldPassword);
    if (!found) throw OmbrelError("no vault in " + dataDir + " opens with the old password");

    const std::shared_ptr<OpenVault> vault = OpenVault::make(secureUtf8(oldPassword), *std::move(found));
    // A value from open() means a problem, so the true branch is the failure.
    if (test::await(vault->open())) throw OmbrelError("cannot open the vault");
    // Needs the opened database, and must come before the rekey so that a second change does not
    // start on top of an unfinished one.
    if (vaultRekeyPending(*vault->persistence()))
        throw OmbrelError("a password change of this vault is under way; open the vault to finish it first");
    const PasswordChangeVerdict verdict =
        test::await(checkPasswordChange(vault, oldPassword, newPassword, vaultsOf(dataDir)));
    if (verdict != PasswordChangeVerdict::ok) throw OmbrelError(refusal(verdict));

    VaultRekey rekey;
    rekey.newPassword = newPassword;
    rekey.onProgress = [](int done, int total) {
        std::printf("%d / %d\n", done, total);
        // Flushed at each step, since output to a pipe is otherwise held back in a buffer.
        std::fflush(stdout);
    };
    VaultRekeyResult result = test::await(rekey.run(vault));
    if (result.outcome != RekeyOutcome::done) throw OmbrelError(failure(result));
    // The name comes from the result, not from the vault opened above, because the rekey hands
    // back its own vault record.
    std::printf("%s\n", qPrintable(result.vault->folderName));
    // Only the database is closed, as the upgrade command does: the share cache stays.
    result.vault->persistence->close();
    return 0;
}

} // namespace ombrel::tool
