// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/ChangePasswordRun.h"

#include "core/app/LogCategories.h"
#include "core/app/S.h"
#include "core/crypto/SecureBytes.h"
#include "core/store/Persistence.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/vault/UpgradeDialogs.h"
#include "gui/vault/WorkDialog.h"

#include <QPointer>
#include <QPromise>

namespace ombrel {

// Runs a VaultRekey as one coroutine: it puts up the work dialog, waits for its first frame,
// awaits the rekey and settles the session with the result. A promise started here holds back
// vault openings until its finish() near the end. The folder and the dialog are held by QPointer
// and tested again after a suspension, while the shared vault pointer keeps the session object
// alive throughout.
QCoro::Task<RekeyOutcome> showPasswordChangeDialog(QWidget* context,
                                                   QPointer<VaultFolderModel> shownFolder,
                                                   QString newPassword) {
    if (!shownFolder) co_return RekeyOutcome::unchanged;
    const std::shared_ptr<OpenVault> vault = shownFolder->sharedVault();
    QPromise<void> running;
    running.start();
    holdVaultOpeningsUntil(running.future());
    QPointer<detail::WorkDialog> dialog =
        new detail::WorkDialog(context, S::chg_pwd_dlg_title(), S::chg_pwd_progress_hint());
    dialog->open();
    auto shown = detail::untilFirstFrame();
    co_await shown;
    VaultRekey rekey;
    rekey.newPassword = newPassword;
    rekey.onProgress = [dialog](int done, int total) {
        if (dialog) dialog->setProgress(done, total);
    };
    // A dialog that is destroyed or no longer shown makes this false, which asks the run to stop.
    rekey.shouldContinue = [dialog] { return dialog && dialog->stillShown(); };
    auto run = rekey.run(vault);
    VaultRekeyResult result = co_await run;
    if (result.outcome == RekeyOutcome::done && result.vault) {
        // Taken over even when the dialog went: a session still open must not stay on
        // the database the change has moved.
        if (!vault->closed()) {
            // The move comes first, because the folder's curDir is then read from the vault's
            // path.
            vault->moveToChangedPassword(secureUtf8(newPassword), std::move(*result.vault));
            if (shownFolder) {
                shownFolder->resetForLogout(); // what was kept for the old name goes
                shownFolder->curDir = vault->path();
            }
        } else {
            // The session was closed during the run, so nothing takes over the new database and
            // its persistence is closed here.
            result.vault->persistence->close();
        }
    }
    if (result.outcome != RekeyOutcome::done) qCWarning(lcVault, "password change ended before it was done");
    running.finish();
    if (dialog) dialog->finish(result.outcome == RekeyOutcome::done);
    co_return result.outcome;
}

} // namespace ombrel
