// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace ombrel {

// The vault key object. Built from the password for legacy vaults (and as the
// first key of every vault entry), or from a version-3 vault's data key.
class AesEncrypt {
public:
    // Key text = the password doubled until it has 32 characters, then cut to 32.
    // Throws OmbrelError for an empty password.
    explicit AesEncrypt(const QString& password);
    static AesEncrypt fromDataKey(const SecureBytes& dataKey);

    // The key material: UTF-8 of the key text, or the data key. May exceed 32
    // bytes when the key text holds non-ASCII characters.
    const SecureBytes& aesKey() const { return _aesKey; }
    // First 32 lower-case hex digits of SHA-256 over the key material.
    const QByteArray& pwdHash() const { return _pwdHash; }
    bool isDataKey() const { return _isDataKey; }

    // The 32 bytes every cipher keys from: the first 32 bytes of aesKey.
    const std::uint8_t* cipherKey() const { return _aesKey.data(); }

    // AES-256-CTR from a zero counter block with PKCS#7 padding, one piece at a time.
    QByteArray aesEncrypt(QByteArrayView plain) const;
    // Throws FormatError when the padding is not valid.
    QByteArray aesDecrypt(QByteArrayView cipher) const;

private:
    AesEncrypt() = default;
    void setKey(SecureBytes key, bool isDataKey);

    SecureBytes _aesKey;
    QByteArray _pwdHash;
    bool _isDataKey = false;
};

using AesKey = std::shared_ptr<const AesEncrypt>;

// The 32-byte ChaCha20-Poly1305 key of a key object.
SecureBytes keyFrom(const AesEncrypt& key);

// AES-256-CTR keystream from a zero counter block (no padding): encrypts and decrypts.
void aesCtrXor(const std::uint8_t* key32, const std::uint8_t* in, std::uint8_t* out, std::size_t n);

} // namespace ombrel
