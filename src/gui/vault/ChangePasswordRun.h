// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/vault/VaultRekey.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace ombrel {

class VaultFolderModel;

// Changes the password of the folder's open vault to `newPassword` under a modal work
// dialog that cannot be dismissed; vault openings wait until the run is over. When the
// change is done and the session is still open, the session takes the vault over under
// its new name, key, database and password, and the folder is emptied to show its root
// again. The outcome says what became of the vault.
QCoro::Task<RekeyOutcome> showPasswordChangeDialog(QWidget* context, QPointer<VaultFolderModel> folder,
                                                   QString newPassword);

} // namespace ombrel
