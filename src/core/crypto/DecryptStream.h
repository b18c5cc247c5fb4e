// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/crypto/ChaCha.h"
#include "core/crypto/EncryptedFileHeader.h"

#include <QByteArray>

#include <qcoro/qcoroasyncgenerator.h>

#include <optional>
#include <vector>

namespace ombrel {

// Turns a vault file that arrives as pieces of any size into its plaintext pieces,
// holding at most one version-2 record (or one version-1 AES piece) plus one input piece.
class VaultStreamDecoder {
public:
    explicit VaultStreamDecoder(AesKey key);

    // Appends an input piece; the plaintext pieces it completes go to `out`.
    void push(QByteArrayView piece, std::vector<QByteArray>& out);
    // The input has ended: emits what remains or throws ("truncated vault file").
    void finish(std::vector<QByteArray>& out);

private:
    QByteArray take(qsizetype n);
    qsizetype pending() const { return _pending.size() - _offset; }
    void decodeV1(std::vector<QByteArray>& out, bool atEnd);

    AesKey _key;
    SecureBytes _chachaKey;
    ChaChaAead _aead;
    QByteArray _pending; // input bytes; the first _offset of them are consumed
    qsizetype _offset = 0;
    std::optional<EncryptedFileHeader> _header;
    bool _prefixDone = false;
    qint64 _aesPiecesLeft = 0;
    int _xorPosition = 0;
};

// Lazy: input is pulled only while the consumer asks for output, and dropping the
// output generator stops the reading.
QCoro::AsyncGenerator<QByteArray> decryptVaultStream(QCoro::AsyncGenerator<QByteArray> input, AesKey key);

// The plaintext of a whole vault file held in memory.
QByteArray decryptVaultBytes(QByteArrayView bytes, AesKey key);

} // namespace ombrel
