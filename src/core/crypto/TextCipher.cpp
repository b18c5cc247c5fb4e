// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/TextCipher.h"

#include "core/Errors.h"
#include "core/crypto/ChaCha.h"
#include "core/crypto/Random.h"

#include <openssl/evp.h>

namespace ombrel {

namespace {

// Encrypts and decrypts short texts in two formats. Encryption picks the format by the key: a data
// key gives a "c3:" text sealed with ChaCha20-Poly1305, any other key gives plain Base64 of AES
// output. Decryption goes by the text's prefix instead, so both formats can be read side by side.
// The QString functions are wrappers that convert to and from the byte-level ones, where decoding
// and the UTF-8 checks happen.
constexpr qsizetype kNonce = qsizetype(ChaChaAead::kNonceSize);
constexpr qsizetype kTag = qsizetype(ChaChaAead::kTagSize);

const std::uint8_t* u8(const char* p) { return reinterpret_cast<const std::uint8_t*>(p); }

// One cipher object per thread lets calls reuse it without a lock.
ChaChaAead& threadAead() {
    thread_local ChaChaAead aead;
    return aead;
}

QByteArray chachaSeal(QByteArrayView plain, const std::uint8_t* key32) {
    QByteArray sealed(kNonce + plain.size() + kTag, Qt::Uninitialized);
    auto* p = reinterpret_cast<std::uint8_t*>(sealed.data());
    // Each text gets a fresh random nonce, stored in front of the ciphertext for chachaOpen().
    // Sealing the same text twice therefore gives different results.
    secureRandom(p, std::size_t(kNonce));
    threadAead().seal(key32, p, u8(plain.data()), std::size_t(plain.size()), p + kNonce,
                      p + kNonce + plain.size());
    return "c3:" + sealed.toBase64();
}

// The UTF-8 plaintext of a "c3:" text given as bytes.
QByteArray chachaOpen(QByteArrayView text, const std::uint8_t* key32) {
    // The first three characters are dropped unchecked, so the caller must pass a text that has
    // the prefix.
    const QByteArray sealed = decodeBase64(text.sliced(3));
    // Without this check n below would go negative. A sealed empty text is exactly kNonce + kTag
    // long and passes with n = 0.
    if (sealed.size() < kNonce + kTag) throw FormatError("encrypted text too short");
    const qsizetype n = sealed.size() - kNonce - kTag;
    QByteArray plain(n, Qt::Uninitialized);
    threadAead().open(key32, u8(sealed.constData()), u8(sealed.constData() + kNonce), std::size_t(n),
                      u8(sealed.constData() + kNonce + n), reinterpret_cast<std::uint8_t*>(plain.data()));
    if (!isValidUtf8(plain)) throw FormatError("malformed UTF-8 in decrypted text");
    return plain;
}

} // namespace

QByteArray decodeBase64(QByteArrayView text) {
    if (text.size() % 4 == 0) {
        QByteArray out(text.size() / 4 * 3, Qt::Uninitialized);
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), u8(text.data()),
                                      int(text.size()));
        // EVP_DecodeBlock also accepts surrounding blanks; require a clean text.
        const bool clean = text.isEmpty() || (text.front() > ' ' && text.back() > ' ');
        if (n >= 0 && clean) {
            int pad = 0;
            if (text.endsWith("==")) pad = 2;
            else if (text.endsWith('=')) pad = 1;
            // EVP_DecodeBlock counts padding as decoded zero bytes: "TQ==" returns 3, and cutting
            // off 2 leaves the single byte "M".
            out.truncate(n - pad);
            return out;
        }
    }
    // Texts without their padding are still Base64.
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(),
                                                 QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) throw FormatError("invalid Base64 text");
    return *result;
}

bool isValidUtf8(QByteArrayView bytes) {
    const auto* s = u8(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        char32_t cp;
        // The lead byte gives the sequence length and the top bits of the code point; a stray
        // continuation byte (10xxxxxx) matches no case and is refused.
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        // Must precede the loop below, which would otherwise read past the end on a sequence cut
        // short.
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Smallest code point for each length, indexed by len. C0 80 decodes to 0, below the 0x80
        // needed for two bytes, so it is refused as overlong; ED A0 80 decodes to the surrogate
        // 0xD800 and is refused too.
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool isChachaText(QStringView text) { return text.startsWith(QLatin1String("c3:")); }

QString chachaEncryptText(const QString& text, const std::uint8_t* key32) {
    return QString::fromLatin1(chachaSeal(text.toUtf8(), key32));
}

QString chachaDecryptText(QStringView text, const std::uint8_t* key32) {
    return QString::fromUtf8(chachaOpen(text.toLatin1(), key32));
}

QString encryptText(const QString& text, const AesEncrypt& key) {
    if (key.isDataKey()) return chachaEncryptText(text, key.cipherKey());
    return QString::fromLatin1(key.aesEncrypt(text.toUtf8()).toBase64());
}

QByteArray decryptTextUtf8(QByteArrayView text, const AesEncrypt& key) {
    // The prefix cannot be mistaken for the other format, since ":" is not in the Base64 alphabet.
    if (text.startsWith("c3:")) return chachaOpen(text, key.cipherKey());
    QByteArray plain = key.aesDecrypt(decodeBase64(text));
    // Unlike a "c3:" text, which throws on malformed UTF-8, this format is repaired by a round
    // trip through QString, so the returned bytes are valid UTF-8 either way.
    if (!isValidUtf8(plain)) plain = QString::fromUtf8(plain).toUtf8(); // malformed sequences replaced
    return plain;
}

QString decryptText(QStringView text, const AesEncrypt& key) {
    return QString::fromUtf8(decryptTextUtf8(text.toLatin1(), key));
}

} // namespace ombrel
