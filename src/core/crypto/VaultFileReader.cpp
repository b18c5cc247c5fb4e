// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/VaultFileReader.h"

#include "core/Errors.h"
#include "core/crypto/ScratchBuffer.h"
#include "core/crypto/V2File.h"

#include <QFile>

namespace ombrel {

// Decrypts whole vault files from disk, handing plaintext to a callback chunk by chunk.
// readAndDecryptByChunk() parses the header and sends version 2 to V2RecordReader and version 1 to
// readV1Body(), which decrypts the AES region first and XORs the rest with the password hash
// through this function. The mask repeats every 32 bytes, so pwdHash must hold at least 32 and
// position must start within 0 to 31; it is updated in place so that consecutive calls continue
// the same mask. A callback stops the reading by answering false.
void detail::xorWithHash(const QByteArray& pwdHash, char* data, qsizetype n, int& position) {
    const char* mask = pwdHash.constData();
    for (qsizetype i = 0; i < n; ++i) {
        data[i] = char(data[i] ^ mask[position]);
        position = (position + 1) & 31;
    }
}

namespace {

void readV1Body(QFile& file, const EncryptedFileHeader& header, const AesEncrypt& key,
                const ChunkHandler& onChunk) {
    if (header.chunkSize < 0 || header.chunkSize > kMaxV1ChunkSize || header.aesChunkCount < 0)
        throw FormatError("invalid vault file header");
    const qint64 pieceSize = header.chunkSize + 16;
    // The count comes from the file; capping it at 2^40 keeps a huge value from overflowing the
    // product.
    const qint64 aesRegion = pieceSize * std::min<qint64>(header.aesChunkCount, qint64(1) << 40);
    qint64 bodyPos = 0;
    int xorPos = 0;
    ScratchBuffer scratch;
    QByteArray& piece = scratch.bytes();
    for (;;) {
        piece.resize(qsizetype(pieceSize));
        const qint64 got = file.read(piece.data(), pieceSize);
        if (got < 0) throw FileSystemError(file.errorString(), file.fileName());
        piece.resize(qsizetype(got));
        if (got == 0) {
            // An empty chunk tells the handler that a version-1 body has ended; the version-2 path
            // makes no such closing call.
            onChunk(header, QByteArray());
            return;
        }
        bodyPos += got;
        // A piece belongs to the AES region if it starts inside it. With chunk size 1024 and count
        // 2 the region is 2080 bytes: the pieces at 0 and 1040 are AES, the one at 2080 is XORed.
        if (bodyPos - got < aesRegion) {
            if (!onChunk(header, key.aesDecrypt(piece))) return;
            continue;
        }
        detail::xorWithHash(key.pwdHash(), piece.data(), piece.size(), xorPos);
        if (!onChunk(header, piece)) return;
    }
}

} // namespace

void readAndDecryptByChunk(const QString& path, const AesEncrypt& key, const ChunkHandler& onChunk) {
    QFile file(path);
    openForReading(file);
    const QByteArray head = file.read(EncryptedFileHeader::kSize);
    const EncryptedFileHeader header = EncryptedFileHeader::deserialize(head);
    if (!header.valid) {
        // A bad header is not thrown but reported through one call with valid false and no data.
        onChunk(header, QByteArray());
        return;
    }
    if (header.version == 2) {
        V2RecordReader reader(file, key);
        ScratchBuffer plain;
        while (reader.next(plain.bytes()))
            if (!onChunk(header, plain.bytes())) return;
        return;
    }
    if (header.version == 1) {
        readV1Body(file, header, key, onChunk);
        return;
    }
    throw FormatError(QStringLiteral("unsupported vault file version %1").arg(header.version));
}

QByteArray readAndDecrypt(const QString& path, const AesEncrypt& key) {
    QByteArray all;
    readAndDecryptByChunk(path, key, [&all](const EncryptedFileHeader&, const QByteArray& chunk) {
        // An empty chunk ends the collection, so a file with an invalid header gives an empty
        // result rather than an exception.
        if (chunk.isEmpty()) return false;
        all += chunk;
        return true;
    });
    return all;
}

} // namespace ombrel
