// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/share/ShareEntry.h"
#include "core/store/VaultFiles.h"

#include <QHash>

#include <memory>

namespace ombrel {

class VaultShareClient;

// The files of the vault a phone shares over the network, read-only, under the
// paths "net:/" + vault name + "/...". Every entry seen in a listing is kept with
// its size, so that reading a listed file asks for nothing but its bytes.
class NetworkVaultFiles final : public VaultFiles {
public:
    // Bytes per request when a whole file is read.
    static constexpr qint64 kPieceSize = 4 << 20;

    // `root` is "net:/" + the vault's name; `name` is the phone's.
    NetworkVaultFiles(std::shared_ptr<VaultShareClient> client, QString root, QString name);

    const std::shared_ptr<VaultShareClient>& client() const { return _client; }
    const QString& root() const { return _root; }

    QCoro::Task<QList<VaultDirEntry>> list(QString path) override;
    // The whole file, one piece of at most 4 MiB after the other.
    QCoro::AsyncGenerator<QByteArray> read(QString path) override;
    QCoro::Task<QByteArray> readAll(QString path) override;
    QCoro::Task<bool> isDir(QString path) override;
    // Any range, and passes front to back one ranged read after the other.
    QCoro::Task<SeekableFile> openSeekable(QString path) override;
    // The read-only copy of the phone's database, with the phone's own checks.
    QCoro::Task<std::shared_ptr<Persistence>> openDatabase(QString vaultPath,
                                                           DatabaseCopyProgress onProgress) override;
    // Forgets the listings; the share goes on.
    QCoro::Task<void> close() override;
    bool copiesDatabase() const override { return true; }
    std::optional<QString> sourceName() const override { return _sourceName; }

    QCoro::Task<qint64> size(QString path);
    // The size a listing gave, without asking the phone.
    std::optional<qint64> cachedSize(const QString& path) const;
    // Exactly one request for the range.
    QCoro::Task<QByteArray> readRange(QString path, qint64 offset, qint64 length);

    // The path relative to the vault's folder: "" for the root, the rest after
    // root + "/" below it; FileSystemError "not in the shared vault" otherwise.
    QString _rel(const QString& path) const;
    // The listed entry of a path, listing its folder when it is not known yet;
    // FileSystemError "not found on the phone" when the folder does not hold it.
    QCoro::Task<ShareEntry> _entry(QString path);

private:
    std::shared_ptr<VaultShareClient> _client;
    QString _root;
    QString _sourceName;
    QHash<QString, ShareEntry> _entries; // by full path
};

} // namespace ombrel
