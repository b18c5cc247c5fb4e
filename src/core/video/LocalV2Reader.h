// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/video/VideoRecords.h"
#include "core/video/VideoSource.h"

#include <QByteArray>
#include <QString>

#include <mutex>

namespace ombrel {

// A version-2 file on this PC read by records on whatever thread asks: positioned reads
// of its own descriptor and one kept record, under a lock.
class LocalV2Reader final : public DirectVideoReader {
public:
    // Throws FileSystemError when the file cannot be opened.
    LocalV2Reader(const QString& path, const AesEncrypt& key);
    ~LocalV2Reader() override;
    LocalV2Reader(const LocalV2Reader&) = delete;
    LocalV2Reader& operator=(const LocalV2Reader&) = delete;

    // Never crosses a record boundary: the caller asks again for the rest.
    VideoBytes read(qint64 position, qint64 count) override;

private:
    QString _path;
    int _fd;
    std::mutex _mutex;
    VideoRecords _records;
    QByteArray _raw; // the encrypted record last read, its storage reused
};

} // namespace ombrel
