// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/crypto/ChaCha.h"
#include "core/crypto/SecureBytes.h"
#include "core/video/PlainBytes.h"

#include <QByteArray>

namespace ombrel {

// The record arithmetic of a version-2 video file and its last decrypted record, shared
// by the sources that read such files: a reader going forwards decrypts each record once.
class VideoRecords {
public:
    VideoRecords(qint64 encryptedLength, const AesEncrypt& key);

    // The plaintext size of an encrypted file of `encryptedLength` bytes.
    static qint64 plainSize(qint64 encryptedLength);

    // The record holding plaintext `position`.
    static qint64 indexOf(qint64 position);
    // Where record `index` starts in the file and how many bytes of it to read; a count
    // of 0 when the file ends before it.
    qint64 offsetOf(qint64 index) const;
    qint64 lengthOf(qint64 index) const;

    bool holds(qint64 index) const { return index == _cachedIndex; }
    qint64 cachedIndex() const { return _cachedIndex; }
    // Decrypts the record read from the file as record `index` and keeps it. Throws
    // AuthenticationError (wrong key, altered record) and FormatError ("truncated video record").
    void decrypt(const QByteArray& raw, qint64 index);
    // Up to `count` bytes at `position` from the kept record, never past its end; empty
    // when the record ends before `position`. The record must be the one holding it.
    VideoBytes slice(qint64 position, qint64 count) const;
    // Drops the kept record.
    void clear();

private:
    qint64 _encryptedLength;
    SecureBytes _chachaKey;
    ChaChaAead _aead;
    qint64 _cachedIndex = -1;
    PlainPiece _cached; // the plaintext of record _cachedIndex
};

} // namespace ombrel
