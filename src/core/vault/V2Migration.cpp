// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/V2Migration.h"

#include "core/crypto/EncryptedFileHeader.h"
#include "core/vault/DurableFile.h"
#include "core/vault/FileJobs.h"
#include "core/vault/FileRewrite.h"
#include "core/vault/VaultFileLists.h"

namespace ombrel {

// Finds the files still in format version 1 and rewrites them through runFileJobs(), counting
// progress and failures as they finish. The list is fixed before run(), which returns true only
// after a full, unstopped pass without failures.
QStringList v1FilesToMigrate(const QString& vaultFolder) {
    QStringList files;
    for (const QString& path : detail::collectVaultFiles(vaultFolder))
        if (fileFormatVersion(path) == 1) files << path;
    return files;
}

QCoro::Task<bool> V2Migration::run() {
    const int total = int(files.size());
    onProgress(done, total);
    // The jobs hold their own share of the key, while progress uses this object, which must
    // therefore outlive the task.
    const AesKey fileKey = key;
    auto migrate = [fileKey](const QString& file) { return migrateFileToV2(file, *fileKey); };
    auto progress = [this, total](qsizetype count, bool ok) {
        if (!ok) ++failures;
        done = int(count);
        onProgress(done, total);
    };
    auto jobs = runFileJobs(files, migrate, progress, shouldContinue);
    const qsizetype visited = co_await jobs;
    // Stopped (the dialog is gone), even after the last file: nothing is recorded.
    if (visited < files.size() || !shouldContinue() || failures > 0) co_return false;
    // Folders are synced before true is returned, since the caller may then record the new
    // version.
    syncFoldersOf(files);
    co_return true;
}

} // namespace ombrel
