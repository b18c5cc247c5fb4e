// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/video/VideoRecords.h"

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
} // namespace

VideoRecords::VideoRecords(qint64 encryptedLength, const AesEncrypt& key)
    : _encryptedLength(encryptedLength), _chachaKey(keyFrom(key)) {}

qint64 VideoRecords::plainSize(qint64 encryptedLength) {
    const qint64 body = encryptedLength - kHeader;
    if (body <= 0) return 0;
    const qint64 records = (body + kV2RecordSize - 1) / kV2RecordSize;
    return std::max<qint64>(0, body - (kNonce + kTag + 4) * records);
}

qint64 VideoRecords::indexOf(qint64 position) {
    return position / kV2ChunkSize;
}

qint64 VideoRecords::offsetOf(qint64 index) const {
    return kHeader + index * kV2RecordSize;
}

qint64 VideoRecords::lengthOf(qint64 index) const {
    const qint64 at = offsetOf(index);
    if (_encryptedLength < at + 4) return 0;
    return std::min(kV2RecordSize, _encryptedLength - at);
}

void VideoRecords::decrypt(const QByteArray& raw, qint64 index) {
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

VideoBytes VideoRecords::slice(qint64 position, qint64 count) const {
    const qint64 offset = position % kV2ChunkSize;
    if (!_cached || offset >= _cached->size()) return VideoBytes{};
    const qint64 n = std::min<qint64>(_cached->size() - offset, count);
    return VideoBytes{_cached, QByteArrayView(_cached->constData() + offset, n)};
}

void VideoRecords::clear() {
    _cachedIndex = -1;
    _cached.reset();
}

} // namespace ombrel
