// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/video/VideoRecords.h"
#include "core/video/VideoSource.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

namespace ombrel {

// True random access into a version-2 vault file: the record holding a position is
// found by arithmetic, read with one ranged read and decrypted; the last decrypted
// record is kept, so a player reading forwards decrypts every record once.
class V2RecordSource : public VideoSource {
public:
    // Reads `count` bytes of the encrypted file at `offset` (fewer at its end).
    using ReadAt = std::function<QCoro::Task<QByteArray>(qint64 offset, qint64 count)>;

    V2RecordSource(qint64 encryptedLength, ReadAt readAt, std::function<void()> onDispose,
                   AesKey key);
    ~V2RecordSource() override;

    // The plaintext size of an encrypted file of `encryptedLength` bytes.
    static qint64 plainSize(qint64 encryptedLength);

    QCoro::Task<qint64> size(qint64 hint) override;
    // Never crosses a record boundary: the caller asks again for the rest.
    // Throws AuthenticationError (wrong key, altered record) and FormatError
    // ("truncated video record").
    QCoro::Task<VideoBytes> read(qint64 position, qint64 count, qint64 reader) override;
    void dispose() override;

    qint64 cachedIndex() const { return _records.cachedIndex(); }

protected:
    const AesKey& key() const { return _key; }
    bool isDisposed() const { return _disposed; }

private:
    qint64 _encryptedLength;
    ReadAt _readAt;
    std::function<void()> _onDispose;
    AesKey _key;
    VideoRecords _records;
    bool _disposed = false;
};

// A version-2 source over a file on this PC, read with positioned reads. The file
// stays open until the source is disposed. Its direct reader reads the same file on the
// player's thread.
class LocalV2Source final : public V2RecordSource {
public:
    // Throws FileSystemError when the file cannot be opened.
    static std::shared_ptr<LocalV2Source> open(const QString& path, AesKey key);

    LocalV2Source(std::shared_ptr<QFile> file, AesKey key);

    // Made on first use; throws FileSystemError when the file cannot be opened again.
    std::shared_ptr<DirectVideoReader> directReader() override;
    void dispose() override;

private:
    QString _path;
    std::shared_ptr<DirectVideoReader> _direct;
};

} // namespace ombrel
