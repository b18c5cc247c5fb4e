// SPDX-License-Identifier: GPL-3.0-or-later
#include "V1Writer.h"

#include "core/Errors.h"
#include "core/crypto/EncryptedFileHeader.h"
#include "core/crypto/VaultFileReader.h"

#include <QFile>

namespace ombrel::test {

// Builds a version-1 vault file in memory as header, then AES pieces, then masked rest, and
// writeV1File puts those bytes on disk. With 40 plaintext bytes, S = 16 and N = 2, two 16-byte
// pieces are encrypted and the last 8 bytes are masked.
QByteArray encodeV1(QByteArrayView plain, const AesEncrypt& key, qint64 chunkSize, qint64 aesChunks) {
    // Pieces are read back as S + 16 bytes, which only holds when S is a multiple of 16.
    if (chunkSize <= 0 || chunkSize % 16 != 0) throw OmbrelError("version-1 chunk size must be a positive multiple of 16");
    EncryptedFileHeader header;
    header.version = 1;
    header.chunkSize = chunkSize;
    header.aesChunkCount = aesChunks;
    QByteArray out = header.toBytes();
    qsizetype pos = 0;
    for (qint64 i = 0; i < aesChunks && pos < plain.size(); ++i) {
        const qsizetype n = std::min<qsizetype>(qsizetype(chunkSize), plain.size() - pos);
        out += key.aesEncrypt(plain.sliced(pos, n));
        pos += n;
    }
    QByteArray rest = plain.sliced(pos).toByteArray();
    // The mask starts at position 0 for the rest, whatever its offset in the plaintext.
    int xorPosition = 0;
    detail::xorWithHash(key.pwdHash(), rest.data(), rest.size(), xorPosition);
    return out + rest;
}

void writeV1File(const QString& path, QByteArrayView plain, const AesEncrypt& key, qint64 chunkSize,
                 qint64 aesChunks) {
    QFile f(path);
    // Encoding comes before opening, so a bad chunk size throws before an existing file is
    // truncated.
    const QByteArray bytes = encodeV1(plain, key, chunkSize, aesChunks);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw FileSystemError(f.errorString(), path);
}

} // namespace ombrel::test
