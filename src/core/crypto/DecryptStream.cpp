// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/DecryptStream.h"

#include "core/Errors.h"
#include "core/crypto/V2File.h"
#include "core/crypto/VaultFileReader.h"

#include <QtEndian>

namespace ombrel {

namespace {
// Decrypts a vault file whose bytes arrive in pieces of any size. push() collects input in one
// buffer, parses the 64-byte header once it is complete, and then emits plaintext for whatever has
// fully arrived. The header's version picks the path: length-prefixed sealed records for version
// 2, or an AES region followed by XORed bytes for version 1. finish() must come after the last
// push(), because only then can a short AES piece or a cut-off record be told from input still on
// its way. The generator and the in-memory function both drive the decoder in that order.
constexpr qsizetype kNonce = qsizetype(ChaChaAead::kNonceSize);
constexpr qsizetype kTag = qsizetype(ChaChaAead::kTagSize);
const std::uint8_t* u8(const char* p) { return reinterpret_cast<const std::uint8_t*>(p); }
} // namespace

// _chachaKey is derived from the moved-in _key, which works only because _key is declared first in
// the class and so is initialised first.
VaultStreamDecoder::VaultStreamDecoder(AesKey key)
    : _key(std::move(key)), _chachaKey(keyFrom(*_key)) {}

// mid() clamps to the bytes present but _offset moves by the full n, so a caller must first check
// that pending() covers n.
QByteArray VaultStreamDecoder::take(qsizetype n) {
    QByteArray bytes = _pending.mid(_offset, n);
    _offset += n;
    return bytes;
}

void VaultStreamDecoder::push(QByteArrayView piece, std::vector<QByteArray>& out) {
    // Drop consumed bytes before growing, so the buffer stays about one record long.
    if (_offset > 0) {
        _pending.remove(0, _offset);
        _offset = 0;
    }
    _pending.append(piece.data(), piece.size());

    if (!_header) {
        // A header split over several input pieces stays in _pending until all 64 bytes are there.
        if (pending() < EncryptedFileHeader::kSize) return;
        const EncryptedFileHeader header = EncryptedFileHeader::deserialize(take(EncryptedFileHeader::kSize));
        if (!header.valid) throw FormatError("not a Ombrel vault file");
        if (header.version != 1 && header.version != 2)
            throw FormatError(QStringLiteral("unsupported vault file version %1").arg(header.version));
        if (header.version == 1 &&
            (header.chunkSize < 0 || header.chunkSize > kMaxV1ChunkSize || header.aesChunkCount < 0))
            throw FormatError("invalid vault file header");
        _header = header;
        _aesPiecesLeft = header.aesChunkCount;
    }

    if (_header->version == 2) {
        while (pending() >= 4) {
            const quint32 length = qFromLittleEndian<quint32>(_pending.constData() + _offset);
            // No record is longer than a full one: a longer length would have the
            // stream buffered up to 4 GiB waiting for it.
            if (length < kNonce + kTag || qint64(length) > kV2RecordSize - 4)
                throw FormatError("truncated vault file");
            // The length prefix is not consumed here, so the next push() reads it again together
            // with the rest of the record.
            if (pending() < 4 + qint64(length)) return;
            const char* record = _pending.constData() + _offset + 4;
            const qsizetype n = qsizetype(length) - kNonce - kTag;
            QByteArray plain(n, Qt::Uninitialized);
            // record points into _pending, which must not change before this call is done. _offset
            // and out are updated only afterwards, so a record that throws here yields no
            // plaintext.
            _aead.open(_chachaKey.data(), u8(record), u8(record + kNonce), std::size_t(n),
                       u8(record + kNonce + n), reinterpret_cast<std::uint8_t*>(plain.data()));
            _offset += 4 + qsizetype(length);
            out.push_back(std::move(plain));
        }
        return;
    }
    decodeV1(out, false);
}

// The AES region is decrypted piece by piece (chunk size + 16 bytes each, the last
// one possibly shorter), exactly as the file reader does, for any AES chunk count.
void VaultStreamDecoder::decodeV1(std::vector<QByteArray>& out, bool atEnd) {
    const qsizetype pieceSize = qsizetype(_header->chunkSize) + 16;
    while (!_prefixDone) {
        if (_aesPiecesLeft == 0) {
            _prefixDone = true;
            break;
        }
        // A piece shorter than pieceSize is accepted only as the tail of ended input; before that,
        // the missing bytes may still arrive.
        if (pending() < pieceSize && !(atEnd && pending() > 0)) return;
        out.push_back(_key->aesDecrypt(take(std::min(pieceSize, pending()))));
        --_aesPiecesLeft;
    }
    if (pending() > 0) {
        QByteArray rest = take(pending());
        // XORed bytes need no block boundary, so whatever is pending goes out at once;
        // _xorPosition carries the place in the mask over to the next push().
        detail::xorWithHash(_key->pwdHash(), rest.data(), rest.size(), _xorPosition);
        out.push_back(std::move(rest));
    }
}

void VaultStreamDecoder::finish(std::vector<QByteArray>& out) {
    if (!_header) throw FormatError("truncated vault file");
    if (_header->version == 1) {
        decodeV1(out, true);
        return;
    }
    // Stricter than V2RecordReader::next(), which ignores a trailing fragment of 1 to 3 bytes:
    // here a single leftover byte throws.
    if (pending() > 0) throw FormatError("truncated vault file");
}

// The key is taken by value because the coroutine body runs later, when a caller's reference could
// be gone.
QCoro::AsyncGenerator<QByteArray> decryptVaultStream(QCoro::AsyncGenerator<QByteArray> input, AesKey key) {
    VaultStreamDecoder decoder(std::move(key));
    std::vector<QByteArray> out;
    auto it = co_await input.begin();
    while (it != input.end()) {
        decoder.push(*it, out);
        for (QByteArray& piece : out) co_yield std::move(piece);
        out.clear();
        co_await ++it;
    }
    decoder.finish(out);
    for (QByteArray& piece : out) co_yield std::move(piece);
}

QByteArray decryptVaultBytes(QByteArrayView bytes, AesKey key) {
    VaultStreamDecoder decoder(std::move(key));
    std::vector<QByteArray> out;
    decoder.push(bytes, out);
    decoder.finish(out);
    QByteArray all;
    for (const QByteArray& piece : out) all += piece;
    return all;
}

} // namespace ombrel
