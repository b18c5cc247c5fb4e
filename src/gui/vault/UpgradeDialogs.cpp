// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/UpgradeDialogs.h"

#include "core/app/S.h"
#include "core/store/Persistence.h"
#include "core/vault/OpenVault.h"
#include "core/vault/V2Migration.h"
#include "core/vault/VaultFolderModel.h"
#include "core/vault/VaultUpgrade.h"
#include "gui/vault/WorkDialog.h"

#include <QPointer>

#include <QPromise>

#include <qcoro/qcorofuture.h>

namespace ombrel {

namespace {

// The running upgrade, if any: finished when its dialog's work ends.
QFuture<void> runningUpgrade;

} // namespace

// Runs the upgrade as a coroutine and hands its result to the vault only if the dialog and the
// folder are still there afterwards. The local shared pointer keeps the vault alive across the
// waits.
QCoro::Task<bool> showVaultUpgradeDialog(QWidget* context, QPointer<VaultFolderModel> folder) {
    if (!folder) co_return false;
    const std::shared_ptr<OpenVault> vault = folder->sharedVault();
    QPromise<void> running;
    // Started and published before the first co_await, so that a vault opening that begins during
    // the wait already finds this run.
    running.start();
    runningUpgrade = running.future();
    QPointer<detail::WorkDialog> dialog =
        new detail::WorkDialog(context, S::upgrade_enc_title(), S::upgrade_enc_hint());
    dialog->open();
    bool tookOver = false;
    try {
        auto shown = detail::untilFirstFrame();
        co_await shown;
        VaultUpgrade upgrade;
        upgrade.dataDir = vault->dataDir();
        upgrade.password = vault->passwordText();
        upgrade.onProgress = [dialog](int done, int total) {
            if (dialog) dialog->setProgress(done, total);
        };
        upgrade.shouldContinue = [dialog] { return dialog && dialog->stillShown(); };
        auto run = upgrade.run(vault->persistence(), vault->name());
        VaultKeyResult result = co_await run;
        // Both were out of our hands during the wait, so both are tested again. Without a taker
        // the result's database is closed here, since nobody else holds the result.
        if (dialog && dialog->stillShown() && folder) {
            vault->moveToUpgraded(std::move(result));
            // The vault's path may have changed with the move, so the folder is pointed at the new
            // root after it.
            folder->curDir = vault->path();
            tookOver = true;
        } else {
            result.persistence->close();
        }
    } catch (const std::exception&) {
        tookOver = false; // the caller reports the failure and leaves the vault
    }
    // Reached after success and after a std::exception alike; without it waitForRunningUpgrade
    // would go on waiting.
    running.finish();
    if (dialog) dialog->finish(tookOver);
    co_return tookOver;
}

void holdVaultOpeningsUntil(QFuture<void> finished) {
    runningUpgrade = std::move(finished);
}

// Reads the shared future again after each wait and ends when the one found there has finished;
// with no run recorded it returns at once.
QCoro::Task<> waitForRunningUpgrade() {
    // Another run may start while we wait; wait for that one too.
    for (QFuture<void> running = runningUpgrade; running.isValid() && !running.isFinished(); running = runningUpgrade)
        co_await running;
}

QCoro::Task<> runV2MigrationIfNeeded(QWidget* context, std::shared_ptr<OpenVault> vault) {
    // Holds the database the run begins with, so the version is not written to another one the
    // vault may have switched to meanwhile.
    const std::shared_ptr<Persistence> db = vault->persistence();
    if (!db || !db->opened() || db->currentEncVersion() >= 2) co_return;
    V2Migration migration;
    migration.files = v1FilesToMigrate(vault->path());
    migration.key = vault->key();
    if (migration.files.isEmpty()) {
        // With no files to rewrite the version is recorded without a dialog, and the next call
        // returns at the version test.
        db->setCurrentEncVersion();
        co_return;
    }
    QPointer<detail::WorkDialog> dialog =
        new detail::WorkDialog(context, S::migration_title(), S::migration_hint());
    dialog->setProgress(0, int(migration.files.size()));
    dialog->open();
    auto shown = detail::untilFirstFrame();
    co_await shown;
    migration.onProgress = [dialog](int done, int total) {
        if (dialog) dialog->setProgress(done, total);
    };
    // A dialog that is gone or hidden tells the run not to continue. Unless the run reports itself
    // complete, the version stays as it was and a later call looks for files again.
    migration.shouldContinue = [dialog] { return dialog && dialog->stillShown(); };
    auto run = migration.run();
    const bool complete = co_await run;
    // Recorded only for the database the migration started with, still open.
    if (complete && db->opened()) db->setCurrentEncVersion();
    if (dialog) dialog->finish(complete);
}

} // namespace ombrel
