// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/V2File.h"

#include "core/Errors.h"
#include "core/crypto/EncryptedFileHeader.h"
#include "core/crypto/Random.h"

#include <QFile>
#include <QtEndian>

namespace ombrel {

namespace {

// Reads and writes the body of version-2 files: a run of records, each a 4-byte little-endian
// length, a nonce, the ciphertext and a tag. V2Writer puts out the header on construction, cuts
// appended plaintext into full records and leaves the remainder to finish(). V2RecordReader undoes
// this one record per next() call. The path-based functions at the end all go through
// readAndDecryptV2ByChunk(), and their callbacks decide how far it reads.
constexpr qsizetype kNonce = qsizetype(ChaChaAead::kNonceSize);
constexpr qsizetype kTag = qsizetype(ChaChaAead::kTagSize);

const std::uint8_t* u8(const char* p) { return reinterpret_cast<const std::uint8_t*>(p); }
std::uint8_t* u8(char* p) { return reinterpret_cast<std::uint8_t*>(p); }

} // namespace

void openForReading(QFile& file) {
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileSystemError(file.errorString(), file.fileName());
}

V2RecordReader::V2RecordReader(QIODevice& in, const AesEncrypt& key)
    : _in(in), _key(keyFrom(key)) {}

bool V2RecordReader::next(QByteArray& out) {
    char prefix[4];
    const qint64 got = _in.read(prefix, 4);
    if (got < 0) throw FileSystemError(_in.errorString(), QString());
    if (got < 4) return false;
    const quint32 length = qFromLittleEndian<quint32>(prefix);
    // Refuse lengths beyond the file before allocating for them.
    if (!_in.isSequential() && qint64(length) > _in.size() - _in.pos())
        throw FormatError("truncated version-2 chunk");
    QByteArray& record = _record.bytes();
    record.resize(qsizetype(length));
    // The minimum length keeps n from going negative; a length of exactly kNonce + kTag is a valid
    // record with empty plaintext.
    if (_in.read(record.data(), length) != qint64(length) || length < kNonce + kTag)
        throw FormatError("truncated version-2 chunk");
    const qsizetype n = qsizetype(length) - kNonce - kTag;
    out.resize(n);
    try {
        _aead.open(_key.data(), u8(record.constData()), u8(record.constData() + kNonce), std::size_t(n),
                   u8(record.constData() + kNonce + n), u8(out.data()));
    } catch (...) {
        // The caller's buffer may already hold plaintext that failed authentication, so it is
        // zeroed before the exception goes on.
        out.fill(0);
        throw;
    }
    return true;
}

// Only a reference to the device is kept, so it must outlive the writer.
V2Writer::V2Writer(QIODevice& out, const AesEncrypt& key) : _out(out), _key(keyFrom(key)) {
    const QByteArray header = EncryptedFileHeader::v2().toBytes();
    write(header.constData(), header.size());
}

void V2Writer::append(QByteArrayView plain) {
    _total += plain.size();
    const char* p = plain.data();
    qsizetype n = plain.size();
    QByteArray& pending = _pending.bytes();
    while (n > 0) {
        // The shortcut requires an empty pending buffer, or the input would overtake bytes
        // appended earlier. Appending 2,500,000 bytes to a new writer writes two full records
        // directly and keeps 402,848 bytes pending.
        if (pending.isEmpty() && n >= kV2ChunkSize) {
            // A full record straight from the input, without copying it first.
            writeRecord(p, qsizetype(kV2ChunkSize));
            p += kV2ChunkSize;
            n -= kV2ChunkSize;
            continue;
        }
        const qsizetype take = std::min(n, qsizetype(kV2ChunkSize) - pending.size());
        pending.append(p, take);
        p += take;
        n -= take;
        if (pending.size() == kV2ChunkSize) {
            writeRecord(pending.constData(), pending.size());
            pending.resize(0);
        }
    }
}

void V2Writer::finish() {
    QByteArray& pending = _pending.bytes();
    // When the total is an exact multiple of kV2ChunkSize nothing is pending, and no empty record
    // is added.
    if (!pending.isEmpty()) writeRecord(pending.constData(), pending.size());
    pending.resize(0);
}

// The stored length leaves out its own 4 bytes: with a 12-byte nonce and 16-byte tag, 5 plaintext
// bytes give length 33 and 37 bytes on disk.
void V2Writer::writeRecord(const char* plain, qsizetype n) {
    const qsizetype length = kNonce + n + kTag;
    QByteArray& record = _record.bytes();
    record.resize(4 + length);
    char* r = record.data();
    qToLittleEndian<quint32>(quint32(length), r);
    // A nonce must not repeat under one key with ChaCha20-Poly1305, so each record draws its own.
    secureRandom(r + 4, std::size_t(kNonce));
    _aead.seal(_key.data(), u8(r + 4), u8(plain), std::size_t(n), u8(r + 4 + kNonce),
               u8(r + 4 + kNonce + n));
    write(r, record.size());
}

void V2Writer::write(const char* data, qsizetype n) {
    if (_out.write(data, n) != n) throw FileSystemError(_out.errorString(), QString());
}

void readAndDecryptV2ByChunk(const QString& path, const AesEncrypt& key,
                             const std::function<bool(const QByteArray&)>& onChunk) {
    QFile file(path);
    openForReading(file);
    if (!file.seek(EncryptedFileHeader::kSize)) return;
    V2RecordReader reader(file, key);
    ScratchBuffer plain;
    // The same buffer serves every record, so the reference given to onChunk is good only during
    // that call.
    while (reader.next(plain.bytes()))
        if (!onChunk(plain.bytes())) break;
}

bool isV2UnderKey(const QString& path, const AesEncrypt& key) {
    if (fileFormatVersion(path) != 2) return false;
    try {
        // Answering false stops after the first record, which is enough to test the key.
        readAndDecryptV2ByChunk(path, key, [](const QByteArray&) { return false; });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

qint64 countDecryptedV2(const QString& path, const AesEncrypt& key) {
    qint64 total = 0;
    // A record that fails to open throws out of here, so no partial count is returned.
    readAndDecryptV2ByChunk(path, key, [&total](const QByteArray& chunk) {
        total += chunk.size();
        return true;
    });
    return total;
}

} // namespace ombrel
