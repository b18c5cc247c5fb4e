// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/video/V2RecordSource.h"

#include "core/Errors.h"
#include "core/crypto/V2File.h"
#include "core/video/LocalV2Reader.h"

namespace ombrel {

namespace {

// One buffer serves every record read of a file: the source drops its copy after
// decrypting, so the next read finds it unshared and reuses its storage.
QCoro::Task<QByteArray> readFileAt(std::shared_ptr<QFile> file, std::shared_ptr<QByteArray> buffer,
                                   qint64 offset, qint64 count) {
    buffer->resize(count);
    if (!file->seek(offset)) throw FileSystemError(file->errorString(), file->fileName());
    const qint64 n = file->read(buffer->data(), count);
    if (n < 0) throw FileSystemError(file->errorString(), file->fileName());
    buffer->resize(n);
    co_return *buffer;
}
} // namespace

V2RecordSource::V2RecordSource(qint64 encryptedLength, ReadAt readAt,
                               std::function<void()> onDispose, AesKey key)
    : _encryptedLength(encryptedLength), _readAt(std::move(readAt)),
      _onDispose(std::move(onDispose)), _key(std::move(key)), _records(encryptedLength, *_key) {}

V2RecordSource::~V2RecordSource() = default;

qint64 V2RecordSource::plainSize(qint64 encryptedLength) {
    return VideoRecords::plainSize(encryptedLength);
}

QCoro::Task<qint64> V2RecordSource::size(qint64) {
    co_return plainSize(_encryptedLength);
}

QCoro::Task<VideoBytes> V2RecordSource::read(qint64 position, qint64 count, qint64) {
    const std::shared_ptr<VideoSource> keep = shared_from_this();
    if (_disposed || position < 0 || count <= 0) co_return VideoBytes{};
    const qint64 index = VideoRecords::indexOf(position);
    if (!_records.holds(index)) {
        const qint64 want = _records.lengthOf(index);
        if (want == 0) co_return VideoBytes{};
        auto reading = _readAt(_records.offsetOf(index), want);
        const QByteArray raw = co_await reading;
        if (_disposed) co_return VideoBytes{};
        _records.decrypt(raw, index);
    }
    co_return _records.slice(position, count);
}

void V2RecordSource::dispose() {
    if (_disposed) return;
    _disposed = true;
    _records.clear();
    if (_onDispose) _onDispose();
}

std::shared_ptr<LocalV2Source> LocalV2Source::open(const QString& path, AesKey key) {
    auto file = std::make_shared<QFile>(path);
    openForReading(*file);
    return std::make_shared<LocalV2Source>(std::move(file), std::move(key));
}

LocalV2Source::LocalV2Source(std::shared_ptr<QFile> file, AesKey key)
    : V2RecordSource(
          file->size(),
          [file, buffer = std::make_shared<QByteArray>()](qint64 offset, qint64 count) {
              return readFileAt(file, buffer, offset, count);
          },
          [file] { file->close(); }, std::move(key)),
      _path(file->fileName()) {}

std::shared_ptr<DirectVideoReader> LocalV2Source::directReader() {
    if (isDisposed()) return nullptr;
    if (!_direct) _direct = std::make_shared<LocalV2Reader>(_path, *key());
    return _direct;
}

void LocalV2Source::dispose() {
    _direct.reset();
    V2RecordSource::dispose();
}

} // namespace ombrel
