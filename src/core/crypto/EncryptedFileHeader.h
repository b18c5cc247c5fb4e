// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace ombrel {

// The 64-byte text header of every vault file:
// "KMRV,<version>,<chunk size>,<AES chunk count>," + random filler up to byte 60
// + a 3-digit checksum of bytes 0..60.
struct EncryptedFileHeader {
    static constexpr int kSize = 64;
    // How a version-2 file begins: a reader that sees only its first bytes, unchecked,
    // picks the version-2 reading by them.
    static constexpr char kV2Prefix[] = "KMRV,2,";

    bool valid = false;
    qint64 version = 0;
    qint64 chunkSize = 0;
    qint64 aesChunkCount = 0;

    // Header text with fresh random filler.
    QByteArray toBytes() const;
    // Parses the first 64 bytes of a file. Throws FormatError when a number piece
    // is not a decimal integer; otherwise `valid` tells whether the header checks out.
    static EncryptedFileHeader deserialize(QByteArrayView bytes);
    // Sum of the character codes mod 256, as 3 decimal digits.
    static QByteArray checkSum(QByteArrayView text);

    static EncryptedFileHeader v2();
};

// Version of a vault file: 0 when the header is missing, not valid or unreadable.
int fileFormatVersion(const QString& path);

} // namespace ombrel
