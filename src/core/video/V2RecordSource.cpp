#include "core/video/V2RecordSource.h"

#include "core/Errors.h"
#include "core/crypto/EncryptedFileHeader.h"
#include "core/crypto/V2File.h"

#include <QtEndian>

namespace ombrel {

namespace {
constexpr qint64 kHeader = EncryptedFileHeader::kSize;
constexpr qint64 kNonce = qint64(ChaChaAead::kNonceSize);
constexpr qint64 kTag = qint64(ChaChaAead::kTagSize);
const std::uint8_t* u8(const char* p) {
    return reinterpret_cast<const std::uint8_t*>(p);
}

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
      _onDispose(std::move(onDispose)), _key(std::move(key)), _chachaKey(keyFrom(*_key)) {}

V2RecordSource::~V2RecordSource() = default;

qint64 V2RecordSource::plainSize(qint64 encryptedLength) {
    const qint64 body = encryptedLength - kHeader;
    if (body <= 0) return 0;
    const qint64 records = (body + kV2RecordSize - 1) / kV2RecordSize;
    return std::max<qint64>(0, body - (kNonce + kTag + 4) * records);
}

QCoro::Task<qint64> V2RecordSource::size(qint64) {
    co_return plainSize(_encryptedLength);
}

QCoro::Task<VideoBytes> V2RecordSource::read(qint64 position, qint64 count, qint64) {
    const std::shared_ptr<VideoSource> keep = shared_from_this();
    if (_disposed || position < 0 || count <= 0) co_return VideoBytes{};
    const qint64 index = position / kV2ChunkSize;
    if (index != _cachedIndex) {
        const qint64 at = kHeader + index * kV2RecordSize;
        if (_encryptedLength < at + 4) co_return VideoBytes{};
        const qint64 want = std::min(kV2RecordSize, _encryptedLength - at);
        auto reading = _readAt(at, want);
        const QByteArray raw = co_await reading;
        if (_disposed) co_return VideoBytes{};
        decryptRecord(raw, index);
    }
    const qint64 offset = position % kV2ChunkSize;
    if (offset >= _cached->size()) co_return VideoBytes{};
    const qint64 n = std::min<qint64>(_cached->size() - offset, count);
    co_return VideoBytes{_cached, QByteArrayView(_cached->constData() + offset, n)};
}

void V2RecordSource::decryptRecord(const QByteArray& raw, qint64 index) {
    if (raw.size() < 4) throw FormatError("truncated video record");
    const qint64 length = qFromLittleEndian<quint32>(raw.constData());
    if (raw.size() < 4 + length || length < kNonce + kTag)
        throw FormatError("truncated video record");
    const qint64 n = length - kNonce - kTag;
    // The record's storage is reused while no read still holds a view into it:
    // fresh memory costs a page fault per 4 KiB on first touch.
    if (!_cached || _cached.use_count() > 1) _cached = makePlainPiece(QByteArray());
    _cachedIndex = -1;
    _cached->resize(n);
    const char* record = raw.constData() + 4;
    try {
        _aead.open(_chachaKey.data(), u8(record), u8(record + kNonce), std::size_t(n),
                   u8(record + kNonce + n), reinterpret_cast<std::uint8_t*>(_cached->data()));
    } catch (...) {
        wipeBytes(*_cached);
        _cached->clear();
        throw;
    }
    _cachedIndex = index;
}

void V2RecordSource::dispose() {
    if (_disposed) return;
    _disposed = true;
    _cachedIndex = -1;
    _cached.reset();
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
          [file] { file->close(); }, std::move(key)) {}

} // namespace ombrel
