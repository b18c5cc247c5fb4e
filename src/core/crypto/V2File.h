// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/crypto/ChaCha.h"
#include "core/crypto/ScratchBuffer.h"
#include "core/crypto/SecureBytes.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <functional>

namespace ombrel {

inline constexpr qint64 kV2ChunkSize = 1048576;                 // plaintext bytes per record
inline constexpr qint64 kV2RecordSize = 4 + 12 + kV2ChunkSize + 16; // a full record on disk

// Reads the records of a version-2 body from a device positioned after the header.
class V2RecordReader {
public:
    V2RecordReader(QIODevice& in, const AesEncrypt& key);
    // Decrypts the next record into `out`, reusing its storage. False at the end of
    // the file; a trailing fragment of 1 to 3 bytes is ignored. Throws FormatError
    // ("truncated version-2 chunk") or AuthenticationError; `out` is wiped when a
    // record fails, so nothing of it is handed out.
    bool next(QByteArray& out);

private:
    QIODevice& _in;
    SecureBytes _key;
    ChaChaAead _aead;
    ScratchBuffer _record;
};

// Writes a version-2 file: the header, then records of exactly 1,048,576
// plaintext bytes, the last one shorter. A plaintext of 0 bytes gives the header alone.
class V2Writer {
public:
    V2Writer(QIODevice& out, const AesEncrypt& key); // writes the header
    void append(QByteArrayView plain);
    void finish(); // writes the last record; call once
    qint64 plaintextSize() const { return _total; }

private:
    void writeRecord(const char* plain, qsizetype n);
    void write(const char* data, qsizetype n);

    QIODevice& _out;
    SecureBytes _key;
    ChaChaAead _aead;
    ScratchBuffer _pending;
    ScratchBuffer _record;
    qint64 _total = 0;
};

// Decrypts every record of a version-2 file (the header is skipped unexamined) and
// hands each plaintext to onChunk until it answers false.
void readAndDecryptV2ByChunk(const QString& path, const AesEncrypt& key,
                             const std::function<bool(const QByteArray&)>& onChunk);

// Whether the file is version 2 and its first record opens under the key
// (a file without records: true under every key).
bool isV2UnderKey(const QString& path, const AesEncrypt& key);

// The plaintext length of a version-2 file, decrypting every record.
qint64 countDecryptedV2(const QString& path, const AesEncrypt& key);

// Opens a vault file for reading; throws FileSystemError when it cannot.
void openForReading(QFile& file);

} // namespace ombrel
