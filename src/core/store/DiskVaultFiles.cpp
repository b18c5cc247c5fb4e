#include "store/DiskVaultFiles.h"

#include "Errors.h"
#include "crypto/V2File.h"
#include "crypto/Workers.h"
#include "store/StoreWorkers.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace ombrel {

std::shared_ptr<DiskVaultFiles> DiskVaultFiles::instance() {
    static const auto files = std::make_shared<DiskVaultFiles>();
    return files;
}

QList<VaultDirEntry> DiskVaultFiles::listNow(const QString& path) {
    const QFileInfo folder(path);
    if (!folder.isDir()) throw FileSystemError("folder not found", path);
    if (!folder.isReadable()) throw FileSystemError("folder cannot be read", path);
    // "\" separates only where it is the system's separator; elsewhere it is
    // an ordinary character of a name.
    QString prefix = QDir::fromNativeSeparators(path);
    if (!prefix.endsWith(u'/')) prefix += u'/';
    QList<VaultDirEntry> entries;
    // The directory entry's own type answers isDir without a stat per file;
    // links are followed.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        entries.append({prefix + it.fileName(), it.fileInfo().isDir()});
    }
    return entries;
}

// A camera folder of 100,000 entries takes a while to read: on a worker.
QCoro::Task<QList<VaultDirEntry>> DiskVaultFiles::list(QString path) {
    auto job = [path] { return listNow(path); };
    auto listing = runOnWorker(folderPool(), std::move(job));
    co_return co_await listing;
}

QCoro::AsyncGenerator<QByteArray> DiskVaultFiles::read(QString path) {
    QFile file(path);
    openForReading(file);
    for (;;) {
        QByteArray chunk(kChunkSize, Qt::Uninitialized);
        const qint64 n = file.read(chunk.data(), kChunkSize);
        if (n < 0) throw FileSystemError(file.errorString(), path);
        if (n == 0) break;
        chunk.truncate(n);
        co_yield chunk;
    }
}

QCoro::Task<QByteArray> DiskVaultFiles::readAll(QString path) {
    QFile file(path);
    openForReading(file);
    QByteArray all = file.readAll();
    if (file.error() != QFileDevice::NoError) throw FileSystemError(file.errorString(), path);
    co_return all;
}

QCoro::Task<bool> DiskVaultFiles::isDir(QString path) {
    co_return QFileInfo(path).isDir();
}

QCoro::Task<void> DiskVaultFiles::close() {
    co_return;
}

} // namespace ombrel
