// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/DiskVaultFiles.h"

#include "core/Errors.h"
#include "core/crypto/V2File.h"
#include "core/crypto/Workers.h"
#include "core/store/Persistence.h"
#include "core/store/StoreWorkers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringBuilder>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace ombrel {

std::shared_ptr<DiskVaultFiles> DiskVaultFiles::instance() {
    static const auto files = std::make_shared<DiskVaultFiles>(true);
    return files;
}

std::shared_ptr<DiskVaultFiles> DiskVaultFiles::unchanging() {
    static const auto files = std::make_shared<DiskVaultFiles>(false);
    return files;
}

namespace {

// prefix + the entry's decoded name. The vault's own names are ASCII, which decodes
// to the same characters whatever the system's encoding: made in one allocation.
QString joinedPath(const QString& prefix, const char* name) {
    const QLatin1StringView bytes(name);
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii) return prefix + QFile::decodeName(name);
    return prefix % bytes;
}

} // namespace

QList<VaultDirEntry> DiskVaultFiles::listNow(const QString& path) {
    const QFileInfo folder(path);
    if (!folder.isDir()) throw FileSystemError("folder not found", path);
    if (!folder.isReadable()) throw FileSystemError("folder cannot be read", path);
    // "\" separates only where it is the system's separator; elsewhere it is
    // an ordinary character of a name.
    QString prefix = QDir::fromNativeSeparators(path);
    if (!prefix.endsWith(u'/')) prefix += u'/';
    // Read with readdir: a file information object per entry costs more than the
    // rest of the listing of a 100,000-item folder together. The directory entry's
    // own type answers isDir without a stat per file; links (and file systems
    // that give no type) are followed with a stat.
    const QByteArray encoded = QFile::encodeName(path);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir) throw FileSystemError("folder cannot be read", path);
    const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
    QList<VaultDirEntry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            isDir = ::fstatat(::dirfd(dir), name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        entries.append({joinedPath(prefix, name), isDir});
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

QCoro::Task<SeekableFile> DiskVaultFiles::openSeekable(QString path) {
    SeekableFile file;
    file.readFromStart = [files = shared_from_this(), path] { return files->read(path); };
    file.localPath = path;
    co_return file;
}

// A large vault's first open builds an index over every row, which takes a second
// or more: done on a worker, so that init() on the UI thread finds it built.
QCoro::Task<std::shared_ptr<Persistence>> DiskVaultFiles::openDatabase(QString vaultPath, DatabaseCopyProgress) {
    if (!_changes) {
        auto persistence = std::make_shared<Persistence>(vaultPath);
        persistence->initReadOnly();
        co_return persistence;
    }
    auto preparing = runOnWorker(folderPool(), [vaultPath] {
        Persistence::prepareFile(vaultPath);
        return true;
    });
    co_await preparing;
    auto persistence = std::make_shared<Persistence>(vaultPath);
    persistence->init();
    co_return persistence;
}

QCoro::Task<void> DiskVaultFiles::close() {
    co_return;
}

} // namespace ombrel
