// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TempDir.h"
#include "core/crypto/EncryptedFileHeader.h"

#include <QFile>

namespace ombrel::test {

// Ways a vault file can go bad after it was listed: none leaves anything readable.
struct FileDamage {
    const char* name;
    void (*apply)(const QString& path);
};

inline const FileDamage kFileDamages[] = {
    {"header overwritten",
     [](const QString& p) {
         QByteArray bytes = readFile(p);
         bytes.replace(0, 8, "XXXXXXXX");
         writeFile(p, bytes);
     }},
    {"cut after the header", [](const QString& p) { writeFile(p, readFile(p).left(64 + 10)); }},
    {"gone", [](const QString& p) { QFile::remove(p); }},
};

// Damage to a version-2 vault file of some plaintext, with the error a reader gives.
struct V2Damage {
    const char* name;
    const char* error;
    void (*apply)(const QString& path);
};

inline const V2Damage kV2Damages[] = {
    {"cut inside a record", "truncated version-2 chunk",
     [](const QString& p) {
         const QByteArray bytes = readFile(p);
         writeFile(p, bytes.first(bytes.size() - 10));
     }},
    {"one byte flipped", "message authentication failed",
     [](const QString& p) {
         QByteArray bytes = readFile(p);
         const qsizetype firstCiphertextByte = EncryptedFileHeader::kSize + 4 + 12;
         bytes[firstCiphertextByte] = char(bytes[firstCiphertextByte] ^ 0x01);
         writeFile(p, bytes);
     }},
    {"wrong header version", "unsupported vault file version 3",
     [](const QString& p) {
         EncryptedFileHeader header = EncryptedFileHeader::v2();
         header.version = 3;
         writeFile(p, header.toBytes() + readFile(p).sliced(EncryptedFileHeader::kSize));
     }},
    {"zero length", "truncated vault file", [](const QString& p) { writeFile(p, {}); }},
};

} // namespace ombrel::test
