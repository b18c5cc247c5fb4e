#include "vault/V2Migration.h"

#include "crypto/EncryptedFileHeader.h"
#include "crypto/Workers.h"
#include "vault/FileRewrite.h"
#include "vault/VaultFileLists.h"

#include <QThreadPool>

namespace ombrel {

QStringList v1FilesToMigrate(const QString& vaultFolder) {
    QStringList files;
    for (const QString& path : _collectVaultFiles(vaultFolder))
        if (fileFormatVersion(path) == 1) files << path;
    return files;
}

QCoro::Task<bool> V2Migration::run() {
    const int total = int(files.size());
    onProgress(done, total);
    for (const QString& file : files) {
        const AesKey fileKey = key;
        // On a worker, so the dialog keeps drawing while a large file is rewritten.
        auto migrate = [file, fileKey] { return migrateFileToV2(file, *fileKey); };
        auto job = runOnWorker(QThreadPool::globalInstance(), std::move(migrate));
        const bool ok = co_await job;
        if (!ok) ++failures;
        ++done;
        onProgress(done, total);
        if (!shouldContinue()) co_return false;
    }
    co_return failures == 0;
}

} // namespace ombrel
