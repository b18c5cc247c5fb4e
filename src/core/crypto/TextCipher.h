// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"

#include <QByteArray>
#include <QString>

namespace ombrel {

// Short texts of a vault database (item descriptions, settings). A data key gives
// "c3:" + Base64(nonce | ChaCha20-Poly1305 ciphertext | tag); any other key gives
// Base64 of the AES encryption of the UTF-8 bytes (the same output every time).
QString encryptText(const QString& text, const AesEncrypt& key);

// Throws FormatError (bad Base64, bad padding, malformed UTF-8 in a "c3:" text)
// or AuthenticationError (wrong key for a "c3:" text).
QString decryptText(QStringView text, const AesEncrypt& key);

// decryptText's result as UTF-8 bytes, straight from the database's UTF-8 text:
// the fast path for parsing item descriptions.
QByteArray decryptTextUtf8(QByteArrayView text, const AesEncrypt& key);

bool isChachaText(QStringView text);
QString chachaEncryptText(const QString& text, const std::uint8_t* key32);
QString chachaDecryptText(QStringView text, const std::uint8_t* key32);

// Standard Base64 with padding; throws FormatError when the text is not Base64.
QByteArray decodeBase64(QByteArrayView text);

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool isValidUtf8(QByteArrayView bytes);

} // namespace ombrel
