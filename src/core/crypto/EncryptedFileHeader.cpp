// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/EncryptedFileHeader.h"

#include "core/Errors.h"
#include "core/crypto/Random.h"

#include <QFile>

namespace ombrel {

namespace {

// Writes and parses the fixed 64-byte text header of a vault file. toBytes() and deserialize()
// mirror each other: comma-separated fields, filler up to 61 characters, then three checksum
// digits over those 61. A wrong magic, size or checksum leaves valid false, while a malformed
// number throws; fileFormatVersion() turns both outcomes into 0.
constexpr char kMagic[] = "KMRV";
constexpr int kChecksummed = 61;

qint64 parseNumber(QByteArrayView piece) {
    bool ok = false;
    const qint64 value = piece.toByteArray().toLongLong(&ok, 10);
    // toLongLong() tolerates surrounding blanks, so the characters are checked as well: " 2" is
    // refused, "+2" passes.
    const bool digitsOnly = !piece.isEmpty() && std::all_of(piece.begin(), piece.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+';
    });
    if (!ok || !digitsOnly) throw FormatError("invalid number in vault file header");
    return value;
}

} // namespace

// The padding keeps the width at three: "a" is 97 and gives "097"; "AB" is 65 + 66 and gives
// "131".
QByteArray EncryptedFileHeader::checkSum(QByteArrayView text) {
    unsigned sum = 0;
    for (const char c : text) sum += std::uint8_t(c);
    return QByteArray::number(sum % 256).rightJustified(3, '0');
}

QByteArray EncryptedFileHeader::toBytes() const {
    static constexpr char kFiller[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray text = kMagic;
    // The last comma ends the count, so filler digits cannot run into it. For version 2 the fields
    // take 17 characters ("KMRV,2,1048576,0,"), leaving 44 for filler.
    text += ',' + QByteArray::number(version) + ',' + QByteArray::number(chunkSize) + ',' +
            QByteArray::number(aesChunkCount) + ',';
    std::uint8_t random[kChecksummed];
    secureRandom(random, sizeof random);
    for (int i = 0; text.size() < kChecksummed; ++i)
        text += kFiller[random[i] % 62]; // 256 mod 62 bias is irrelevant for filler
    text.truncate(kChecksummed);
    return text + checkSum(text);
}

EncryptedFileHeader EncryptedFileHeader::deserialize(QByteArrayView bytes) {
    EncryptedFileHeader header;
    if (bytes.size() < kSize || !bytes.startsWith(kMagic)) return header;
    const QByteArrayView text = bytes.first(kSize);
    const QList<QByteArrayView> pieces = [&] {
        QList<QByteArrayView> out;
        qsizetype from = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == ',') {
                out << text.sliced(from, i - from);
                from = i + 1;
            }
        }
        return out;
    }();
    if (pieces.size() < 4) return header;
    header.version = parseNumber(pieces[1]);
    header.chunkSize = parseNumber(pieces[2]);
    header.aesChunkCount = parseNumber(pieces[3]);
    // The checksum is compared after the numbers are parsed, so a damaged number throws instead of
    // returning with valid false.
    header.valid = text.endsWith(checkSum(text.first(kChecksummed)));
    return header;
}

EncryptedFileHeader EncryptedFileHeader::v2() {
    EncryptedFileHeader header;
    header.valid = true;
    header.version = 2;
    header.chunkSize = 1048576;
    header.aesChunkCount = 0;
    return header;
}

int fileFormatVersion(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    try {
        const EncryptedFileHeader header = EncryptedFileHeader::deserialize(file.read(EncryptedFileHeader::kSize));
        return header.valid ? int(header.version) : 0;
    } catch (const FormatError&) {
        return 0;
    }
}

} // namespace ombrel
