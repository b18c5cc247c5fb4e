// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QWidget;

namespace ombrel {

class OpenVault;
class VaultFolderModel;

// Whether the screens offer adding items to the vault: only on a vault on this
// computer, never on a phone's or a network vault.
bool offersAdding(const OpenVault& vault);

// Encrypts files and folders of this computer into `intoFolder` (a folder path of the
// shown vault; empty: the folder shown) under the add dialog. The shown folder is listed
// again when the run ends, so the grid shows the new items.
QCoro::Task<void> addItemsToVault(QWidget* screen, VaultFolderModel& folder, QStringList sources,
                                  QString intoFolder = {});
// "Add files...": the files the user picks, into the folder shown.
QCoro::Task<void> pickFilesToAdd(QWidget* screen, VaultFolderModel& folder);
// "Add a folder...": the folder the user picks, with its tree, into the folder shown.
QCoro::Task<void> pickFolderToAdd(QWidget* screen, VaultFolderModel& folder);
// "New folder": asks for a name and makes an empty folder item in the folder shown;
// returns at once.
void askForNewFolder(QWidget* screen, VaultFolderModel& folder);

} // namespace ombrel
