// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/VaultFiles.h"

#include <memory>

namespace ombrel {

// The vault files of a folder on this PC. Stateless: one instance serves every
// disk vault. File-system errors reach the caller as FileSystemError.
class DiskVaultFiles final : public VaultFiles {
public:
    // The program's: the vault may be changed, its database is brought up to date.
    static std::shared_ptr<DiskVaultFiles> instance();
    // For looking at a vault without changing it (developer tools): not writable, the
    // database opened for reading only, byte for byte as it was.
    static std::shared_ptr<DiskVaultFiles> unchanging();

    explicit DiskVaultFiles(bool changes) : _changes(changes) {}

    static constexpr qint64 kChunkSize = 64 * 1024;

    QCoro::Task<QList<VaultDirEntry>> list(QString path) override;
    QCoro::AsyncGenerator<QByteArray> read(QString path) override;
    QCoro::Task<QByteArray> readAll(QString path) override;
    QCoro::Task<bool> isDir(QString path) override;
    // Front to back, and the file's path for a reader that opens it itself.
    QCoro::Task<SeekableFile> openSeekable(QString path) override;
    QCoro::Task<std::shared_ptr<Persistence>> openDatabase(QString vaultPath,
                                                           DatabaseCopyProgress onProgress) override;
    QCoro::Task<void> close() override;
    bool writable() const override { return _changes; }

    // The listing itself, for callers outside a coroutine.
    static QList<VaultDirEntry> listNow(const QString& path);

private:
    bool _changes;
};

} // namespace ombrel
