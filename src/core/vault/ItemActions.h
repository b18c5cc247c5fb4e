// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/CurDirFileInfo.h"
#include "core/vault/DecryptAndWrite.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace ombrel {

class VaultFolderModel;

namespace detail {

// A free path for restoring a file: `path` itself when nothing lies there, else
// folder/base_(n)ext for n = 1, 2, … where ext runs from the name's last "."
// unless that dot starts the name (a.jpg → a_(1).jpg, .profile → .profile_(1)).
QString uniqueRestorePath(const QString& path);

} // namespace detail

struct RestoreCounts {
    int restored = 0;
    int renamed = 0; // restored under a new name, to keep an existing file
    int failed = 0;
};

// The entries that restore can write: files, in the given order.
QList<CurDirEntry> restorableFiles(const QList<CurDirEntry>& selection);

// Writes decrypted copies of vault files back to their original paths, one after
// the other, creating missing folders. An original path that is empty or not
// absolute, or whose name cannot be a file name, counts as failed: nothing is
// ever written relative to the working folder.
QCoro::Task<RestoreCounts> restoreVaultFiles(QList<CurDirEntry> files, VaultSource source, AesKey key);

struct DeleteCounts {
    int files = 0;
    int folders = 0;
};

// Deletes the entries of the folder's shown folder: a folder with everything in it, a
// file alone; then drops each from the list with its rows and those below it. An
// entry that fails is skipped and the others go on. Only for a vault on this PC.
QCoro::Task<DeleteCounts> deleteVaultEntries(QPointer<VaultFolderModel> folder,
                                              QList<CurDirEntry> entries);

// A vault's share cache: vaultPath + "/Temp/"; empty for a phone vault or when no
// vault on this PC is meant.
QString shareCacheFolder(const QString& vaultPath);

// Deletes the vault's share cache with everything in it; file-system errors are ignored.
void cleanupShareCacheFiles(const QString& vaultPath);

struct ShareCopy {
    DecryptResult result;
    QString path; // the decrypted copy, when result.ok
};

// Decrypts a file into the share cache of the source's vault under the last
// component of its original name (an older copy of that name is replaced), for
// handing it to another program.
QCoro::Task<ShareCopy> copyToShareCache(CurDirEntry entry, VaultSource source, AesKey key);

} // namespace ombrel
