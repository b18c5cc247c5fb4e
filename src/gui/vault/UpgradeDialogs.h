// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFuture>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

namespace ombrel {

class OpenVault;
class VaultFolderModel;

// Moves the folder's open legacy (or half-upgraded) vault to its version-3 name and
// data key under a modal dialog that cannot be dismissed. True when the run finished
// while the dialog was shown and the vault took over its result (database, folder,
// key), the folder then showing its root; the caller leaves the vault otherwise.
QCoro::Task<bool> showVaultUpgradeDialog(QWidget* context, QPointer<VaultFolderModel> folder);

// Resumes once no upgrade dialog is running (before a vault database is opened).
QCoro::Task<> waitForRunningUpgrade();
// Another run that renames vaults (a password change): waitForRunningUpgrade also
// waits until it has finished.
void holdVaultOpeningsUntil(QFuture<void> finished);

// For an open vault on this PC: when its database says files may still be version 1,
// rewrites those as version 2 under a modal dialog; records the version when all
// succeeded (at once when there are none).
QCoro::Task<> runV2MigrationIfNeeded(QWidget* context, std::shared_ptr<OpenVault> vault);

} // namespace ombrel
