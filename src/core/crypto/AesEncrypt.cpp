// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/AesEncrypt.h"

#include "core/Errors.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>

namespace ombrel {


namespace {

// Turns a password or a data key into a key object and encrypts with AES-256 in counter mode. Both
// ways of building one end in setKey, which stores the key material and a hash made of the first
// 16 digest bytes, or 32 hex digits. aesEncrypt pads and aesDecrypt checks and strips the padding;
// both go through aesCtrXor, since XOR with the same keystream works in either direction.
QByteArray sha256Hex32(const SecureBytes& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(digest), 16).toHex();
    OPENSSL_cleanse(digest, sizeof digest);
    return hex;
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

} // namespace

// in and out may be the same buffer, as aesEncrypt passes them.
void aesCtrXor(const std::uint8_t* key32, const std::uint8_t* in, std::uint8_t* out,
               std::size_t n) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    const unsigned char counter[16] = {};
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, key32, counter) != 1)
        throw OmbrelError("AES cipher unavailable");
    while (n > 0) {
        // OpenSSL takes lengths as int, so long input goes in steps of at most 1 GiB. The context
        // carries the counter on, so the result equals that of a single call.
        const int step = n > (1u << 30) ? (1 << 30) : int(n);
        int produced = 0;
        if (EVP_EncryptUpdate(ctx.get(), out, &produced, in, step) != 1)
            throw OmbrelError("AES cipher failed");
        in += step;
        out += step;
        n -= std::size_t(step);
    }
}

AesEncrypt::AesEncrypt(const QString& password) {
    // Doubling an empty text would never reach 32 characters.
    if (password.isEmpty()) throw OmbrelError("empty password");
    // "abc" grows to 6, 12, 24 and 48 characters and is then cut to 32.
    QString text = password;
    while (text.size() < 32) text += text;
    text.truncate(32);
    setKey(secureUtf8(text), false);
    // QString storage cannot be wiped reliably after implicit sharing; overwrite our copy.
    text.fill(QChar(0));
}

AesEncrypt AesEncrypt::fromDataKey(const SecureBytes& dataKey) {
    AesEncrypt key;
    key.setKey(dataKey, true);
    return key;
}

void AesEncrypt::setKey(SecureBytes key, bool isDataKey) {
    // cipherKey and keyFrom read 32 bytes without checking, so they rely on this minimum.
    if (key.size() < 32) throw OmbrelError("vault key shorter than 32 bytes");
    _aesKey = std::move(key);
    // The hash reads the member because key has been moved from.
    _pwdHash = sha256Hex32(_aesKey);
    _isDataKey = isDataKey;
}

QByteArray AesEncrypt::aesEncrypt(QByteArrayView plain) const {
    // The padding is 1 to 16 bytes: 20 bytes get 12, and 16 bytes get a whole extra block, so
    // there is a last byte to read the length from.
    const qsizetype pad = 16 - plain.size() % 16;
    QByteArray buf(plain.size() + pad, char(pad));
    std::memcpy(buf.data(), plain.data(), std::size_t(plain.size()));
    auto* p = reinterpret_cast<std::uint8_t*>(buf.data());
    aesCtrXor(cipherKey(), p, p, std::size_t(buf.size()));
    return buf;
}

QByteArray AesEncrypt::aesDecrypt(QByteArrayView cipher) const {
    QByteArray buf(cipher.size(), Qt::Uninitialized);
    aesCtrXor(cipherKey(), reinterpret_cast<const std::uint8_t*>(cipher.data()),
              reinterpret_cast<std::uint8_t*>(buf.data()), std::size_t(cipher.size()));
    // Empty input gives 0, which fails the range test below and throws. That test also keeps the
    // loop inside the buffer.
    const int pad = buf.isEmpty() ? 0 : std::uint8_t(buf.back());
    bool ok = cipher.size() % 16 == 0 && pad >= 1 && pad <= 16 && pad <= buf.size();
    for (int i = 1; ok && i <= pad; ++i) ok = std::uint8_t(buf[buf.size() - i]) == pad;
    if (!ok) throw FormatError("invalid padding in AES data");
    buf.chop(pad);
    return buf;
}

// Takes the same 32 bytes that cipherKey points to; longer key material is cut.
SecureBytes keyFrom(const AesEncrypt& key) {
    return SecureBytes(key.aesKey().begin(), key.aesKey().begin() + 32);
}

} // namespace ombrel
