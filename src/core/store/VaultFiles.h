#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <optional>

namespace ombrel {

// One entry of a vault folder listing.
struct VaultDirEntry {
    QString path; // the folder's path, "/", the entry's name; "/" separators only
    bool isDir = false;
};

// Where a vault's raw entries come from: a folder on this PC, or a phone. Paths
// follow the source's scheme: a file-system path, "phone:/<vault>/...", "net:/<vault>/...".
// Called from the UI thread only.
class VaultFiles {
public:
    virtual ~VaultFiles() = default;

    // The direct children of a folder, in no promised order.
    virtual QCoro::Task<QList<VaultDirEntry>> list(QString path) = 0;
    // The file's content as a sequence of chunks; the consumer may stop early by
    // dropping the generator. A failure ends the sequence with the error.
    virtual QCoro::AsyncGenerator<QByteArray> read(QString path) = 0;
    virtual QCoro::Task<QByteArray> readAll(QString path) = 0;
    virtual QCoro::Task<bool> isDir(QString path) = 0;
    // Forgets what the source keeps about the vault; called once on leaving it.
    virtual QCoro::Task<void> close() = 0;

    // Whether the vault may be changed (only a vault on this PC).
    virtual bool writable() const { return false; }
    // Where the vault lies, for the read-only badge; none for this PC.
    virtual std::optional<QString> sourceName() const { return std::nullopt; }
};

} // namespace ombrel
