// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class Persistence;

// One entry of a vault folder listing.
struct VaultDirEntry {
    QString path; // the folder's path, "/", the entry's name; "/" separators only
    bool isDir = false;
};

// How much of a database copy has arrived, on the UI thread: bytes done of total
// (-1 while the size is not known). A copy that is read again starts again from 0.
using DatabaseCopyProgress = std::function<void(qint64 done, qint64 total)>;

// One vault file as a reader that jumps about (a video player) reaches it.
struct SeekableFile {
    // The encrypted file's length in bytes; -1 when the source cannot tell before reading it.
    qint64 size = -1;
    // `count` bytes at `offset` (fewer at the end of the file). Null when the source
    // only reads files front to back.
    std::function<QCoro::Task<QByteArray>(qint64 offset, qint64 count)> readAt;
    // A new pass over the whole file from its first byte; every pass reads the same file.
    std::function<QCoro::AsyncGenerator<QByteArray>()> readFromStart;
    // The file's path on this PC when it lies here, for a reader that opens it itself.
    std::optional<QString> localPath;
};

// Where a vault's raw entries come from: a folder on this PC, or a phone. Paths
// follow the source's scheme: a file-system path, "phone:/<vault>/...", "net:/<vault>/...".
// Called from the UI thread only.
class VaultFiles : public std::enable_shared_from_this<VaultFiles> {
public:
    virtual ~VaultFiles() = default;

    // The direct children of a folder, in no promised order.
    virtual QCoro::Task<QList<VaultDirEntry>> list(QString path) = 0;
    // The file's content as a sequence of chunks; the consumer may stop early by
    // dropping the generator. A failure ends the sequence with the error.
    virtual QCoro::AsyncGenerator<QByteArray> read(QString path) = 0;
    virtual QCoro::Task<QByteArray> readAll(QString path) = 0;
    virtual QCoro::Task<bool> isDir(QString path) = 0;
    // How a reader that seeks reaches the file; by default front to back only, through
    // read(). Throws when the file cannot be found.
    virtual QCoro::Task<SeekableFile> openSeekable(QString path);
    // The database of the vault at `vaultPath`, opened: on this PC the file is brought
    // up to date on a worker and opened in place; a source that copiesDatabase() reads
    // it whole (reporting onProgress) and opens the first copy that checks out,
    // read-only. Null when no copy checked out; read errors are thrown.
    virtual QCoro::Task<std::shared_ptr<Persistence>> openDatabase(QString vaultPath,
                                                                   DatabaseCopyProgress onProgress) = 0;
    // Forgets what the source keeps about the vault; called once on leaving it.
    virtual QCoro::Task<void> close() = 0;

    // Whether the vault may be changed (only a vault on this PC).
    virtual bool writable() const { return false; }
    // Whether openDatabase works on a copy of the database rather than the file itself.
    virtual bool copiesDatabase() const { return false; }
    // Where the vault lies, for the read-only badge; none for this PC.
    virtual std::optional<QString> sourceName() const { return std::nullopt; }
    // Whether the source can go away while the vault is open (a USB phone).
    virtual bool canVanish() const { return false; }
    // Whether the vault's own folder is still there; asked after a failed listing.
    virtual QCoro::Task<bool> reachable();
};

} // namespace ombrel
