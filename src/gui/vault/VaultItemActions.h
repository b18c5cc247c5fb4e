// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/CurDirFileInfo.h"

#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace ombrel {

class VaultFolderModel;

// The actions the vault screens run on items of the shown folder. Each takes the
// screen it runs from for its dialogs and the folder it shows, and checks that both
// are still there after every wait: the vault may be left while a dialog is open.

// Writes decrypted copies of the selected files back to their original paths.
QCoro::Task<void> restoreVaultItems(QWidget* screen, QPointer<VaultFolderModel> folder, ItemSelection items);
// Asks, then deletes the selected items; true when the user confirmed and it ran.
QCoro::Task<bool> deleteVaultItems(QWidget* screen, QPointer<VaultFolderModel> folder, ItemSelection items);
// Asks for a destination folder and exports the items there under the export screen.
QCoro::Task<void> decryptVaultItems(QWidget* screen, QPointer<VaultFolderModel> folder, QStringList paths);
// Hands a decrypted copy of a file to the program that opens it.
QCoro::Task<void> shareVaultItem(QWidget* screen, QPointer<VaultFolderModel> folder, CurDirEntry entry);
// The "File Info" dialog; resumes when it is closed.
QCoro::Task<void> showFileInfoDialog(QWidget* screen, QPointer<VaultFolderModel> folder, CurDirEntry entry);
// The picture viewer's item menu at a global position.
QCoro::Task<void> showViewerItemCtxMenu(QWidget* screen, QPointer<VaultFolderModel> folder, CurDirEntry entry,
                                        QPoint globalPos, std::function<void()> onCoverSet,
                                        std::function<void()> onItemGone);

} // namespace ombrel
