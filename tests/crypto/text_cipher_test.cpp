// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Errors.h"
#include "core/crypto/TextCipher.h"
#include "core/crypto/VaultNames.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {
// Checks that texts survive encryption and decryption under two kinds of AesEncrypt. One holds a
// 32-byte data key and gives texts that isChachaText recognises; the other is made from a password
// and gives texts that it does not. The failure cases change the key, the text or its base64 form
// and expect a distinct error type for each sort of damage.
AesEncrypt dataKeyObject(char fill) { return AesEncrypt::fromDataKey(SecureBytes(32, std::uint8_t(fill))); }
} // namespace

TEST(TextCipher, ChachaTextsRoundTripAndDifferEachTime) {
    const AesEncrypt key = dataKeyObject('k');
    for (const QString& text : {QString(), QString("{\"name\":\"a.jpg\"}"), QString::fromUtf8("照片 №1 ×°")}) {
        const QString a = encryptText(text, key), b = encryptText(text, key);
        EXPECT_TRUE(isChachaText(a));
        EXPECT_NE(a, b);
        EXPECT_EQ(decryptText(a, key), text);
        EXPECT_EQ(decryptText(b, key), text);
        EXPECT_EQ(decryptTextUtf8(a.toUtf8(), key), text.toUtf8());
    }
}

TEST(TextCipher, LegacyTextsAreDeterministic) {
    const AesEncrypt key(QStringLiteral("1234"));
    const QString text = QString::fromUtf8("{\"srcPath\":\"/sdcard/DCIM/é.jpg\"}");
    const QString a = encryptText(text, key);
    EXPECT_FALSE(isChachaText(a));
    EXPECT_EQ(a, encryptText(text, key));
    EXPECT_EQ(decryptText(a, key), text);
    // The plain text is 33 bytes of UTF-8, so a whole number of 16-byte blocks shows that the
    // cipher text was padded.
    EXPECT_EQ(QByteArray::fromBase64(a.toLatin1()).size() % 16, 0);
}

TEST(TextCipher, BadTextsFail) {
    const AesEncrypt key = dataKeyObject('k');
    const QString good = encryptText("secret", key);
    EXPECT_THROW(decryptText(u"c3:not base64!", key), FormatError);
    EXPECT_THROW(decryptText(u"c3:AAAA", key), FormatError); // shorter than nonce + tag
    EXPECT_THROW(decryptText(good, dataKeyObject('x')), AuthenticationError);
    QString altered = good;
    // Index 10 lies behind the three characters of "c3:", so the text keeps its form and valid
    // base64. Swapping A and B guarantees a real change, which only authentication can notice.
    altered[10] = altered[10] == 'A' ? 'B' : 'A';
    EXPECT_THROW(decryptText(altered, key), AuthenticationError);
    EXPECT_THROW(decryptText(u"@@@@", AesEncrypt(QStringLiteral("1234"))), FormatError);
}

TEST(TextCipher, Base64AndUtf8Helpers) {
    EXPECT_EQ(decodeBase64("aGVsbG8="), "hello");
    EXPECT_EQ(decodeBase64("aGVsbG8"), "hello"); // unpadded
    EXPECT_EQ(decodeBase64(""), "");
    EXPECT_THROW(decodeBase64(" aGVsbG8="), FormatError);
    EXPECT_THROW(decodeBase64("a-_b"), FormatError);
    EXPECT_TRUE(isValidUtf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    // In order: an overlong slash, the surrogate U+D800, U+110000 just above the Unicode limit, a
    // sequence cut short, and a lone continuation byte.
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"})
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
}
