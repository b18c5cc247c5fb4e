// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Errors.h"
#include "core/crypto/AesEncrypt.h"
#include "core/crypto/Argon2.h"
#include "core/crypto/VaultNames.h"

#include <QCoroTask>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Pins the path from a password to a vault: the legacy name and key text, the salted version-3
// name and the data key derived with Argon2id. The known vaults are run through the whole
// derivation and through the native and in-process Argon2id separately, which must agree. The name
// tests then cover the way back, from a folder name to its kind and salt, and the search that
// derives secrets for a password until a listed name matches.
QByteArray hex(const SecureBytes& b) { return view(b).toByteArray().toHex(); }

// Expected values computed independently with Debian's tools:
//   argon2 SALT -id -t 3 -m 16 -p 1 -l 64 -r   (password on standard input)
//   sha256sum over "vlt_hash_pfx" + password (low byte of each UTF-16 unit)
//   sha256sum over the 32-character key text (for pwdHash)
// and RFC 4648 base32 (lower case, no padding) for the version-3 name.
struct KnownVault {
    const char* password; // UTF-8
    const char* salt;     // 16 ASCII bytes, as the CLI takes them
    const char* legacyName;
    // "3_", then 26 base32 characters for the 16 salt bytes, then 13 more that depend on the
    // password.
    const char* v3Name;
    const char* dataKeyHex;
    const char* pwdHash;
};

// The entries cover plain digits, backslashes and braces, non-ASCII characters and a password of
// 49 characters, beyond the 32 kept as key text. The third literal is split after \x97 because a
// hex escape swallows all hex digits that follow, so the 8 would become part of it.
const KnownVault kKnownVaults[] = {
    {"123456", "saltsaltsaltsalt", "aae0d525435f2034", "3_onqwy5dtmfwhi43bnr2hgylmoqql7phst5b4r7e",
     "bcd53a5ddf4b6e1ff699c076eb4d44a72c7e8a09a5d6819797332fec8dca4e47", "3f687c3d102406ca1ac2510689e62990"},
    {"\\frac{1}{3}", "0123456789abcdef", "08ad1646add080b0", "3_gaytemzugu3doobzmfrggzdfmysdd2j2ig34hoc",
     "414629ab4f7829acd9d4d37839a9243b62f9c58ee8867c46b546db5e33b201f7", "5aab0d49a629617679e115edf4fcf43c"},
    {"7\xC3\x97" "8\xC2\xB0", "saltsaltsaltsalt", "0c8fff8b646ae4f6", "3_onqwy5dtmfwhi43bnr2hgylmoqm45xexnqgdiqe",
     "de699038cf139316f8149e5a6864d76d8cafef6d10be52a6734056ac8c11969a", "be2e59811f0a72cd5f86e3ffa9f8f752"},
    {"\\sqrt{2}+{\\pi}-1234567890123456789012345678901234", "0123456789abcdef", "a2212383e2d09254",
     "3_gaytemzugu3doobzmfrggzdfmyhumdkt2ddcpgw",
     "2ab87c4d17115decace84fb2ea236b93c53dd2215bc9640bdbbe167a7d650daf", "87ee33f19818b39678785ebc312b91d8"},
};

} // namespace

TEST(VaultKeys, NamesAndKeysMatchIndependentComputation) {
    for (const KnownVault& v : kKnownVaults) {
        SCOPED_TRACE(v.password);
        const QString password = QString::fromUtf8(v.password);
        EXPECT_EQ(getUserFolderName(password), v.legacyName);
        const VaultSecrets secrets = deriveVaultSecretsNow(password, QByteArray(v.salt));
        EXPECT_EQ(secrets.folderName, v.v3Name);
        EXPECT_EQ(hex(secrets.dataKey), v.dataKeyHex);
        EXPECT_EQ(AesEncrypt(password).pwdHash(), v.pwdHash);
        // The name alone must give back its kind and salt, since the salt is needed to derive the
        // secrets again from a password.
        EXPECT_EQ(parseVaultName(v.v3Name).kind, 3);
        EXPECT_EQ(saltOfVaultName(v.v3Name), QByteArray(v.salt));
    }
}

TEST(VaultKeys, NativeAndInProcessDerivationsAgree) {
    // Without the library there is nothing to compare, so the test stops here with a hint instead
    // of failing on an empty result below.
    ASSERT_NE(detail::loadArgon2id(), nullptr)
        << "libkelbrin.so must sit next to the test executable";
    for (const KnownVault& v : kKnownVaults) {
        const SecureBytes pwd = secureUtf8(QString::fromUtf8(v.password));
        const auto native = nativeArgon2id(pwd, QByteArray(v.salt));
        ASSERT_TRUE(native.has_value());
        EXPECT_EQ(hex(*native), hex(inProcessArgon2id(pwd, QByteArray(v.salt))));
    }
}

TEST(VaultKeys, KeyTextIsDoubledThenCut) {
    const struct {
        QString password;
        // "abcde" grows from 5 to 10, 20 and 40 characters and is cut at 32, which leaves six
        // copies and "ab". "x" reaches exactly 32 by doubling, and 40 digits are only cut.
        QByteArray keyText;
    } cases[] = {
        {"abcde", "abcdeabcdeabcdeabcdeabcdeabcdeab"},
        {"1234567890123456789012345678901234567890", "12345678901234567890123456789012"},
        {"x", QByteArray(32, 'x')},
    };
    for (const auto& c : cases) {
        const AesEncrypt key(c.password);
        EXPECT_EQ(view(key.aesKey()).toByteArray(), c.keyText);
        EXPECT_FALSE(key.isDataKey());
    }
    // Doubling an empty password would never reach 32 characters, so it has to be refused.
    EXPECT_THROW(AesEncrypt{QString()}, OmbrelError);
    // Non-ASCII key texts: 32 characters, more than 32 bytes; ciphers use the first 32.
    const AesEncrypt wide(QString::fromUtf8("7\xC3\x97" "8\xC2\xB0"));
    // The four characters take 6 bytes in UTF-8, so eight copies make 32 characters but 48 bytes.
    EXPECT_EQ(QString::fromUtf8(view(wide.aesKey()).toByteArray()).size(), 32);
    EXPECT_GT(wide.aesKey().size(), 32u);
    // The first 32 bytes are five copies (30 bytes), the 7 and the first byte of the ×. The cut
    // goes by bytes and may split a character.
    EXPECT_EQ(view(keyFrom(wide)).toByteArray(), view(wide.aesKey()).first(32).toByteArray());
}

TEST(VaultNames, Base32) {
    EXPECT_EQ(detail::base32(QByteArray(16, 0)), QString(26, 'a'));
    EXPECT_EQ(detail::base32(QByteArray(8, 0)), QString(13, 'a'));
    EXPECT_EQ(detail::base32("foobar"),
              "mzxw6ytboi"); // RFC 4648 test vector, lower case, no padding
    // 26 characters carry 130 bits for a 128-bit salt, so the last two bits are zero. The last
    // character's value is therefore a multiple of 4: a is 0, e is 4, and so on up to 4, which is
    // 28.
    const QString allowedLast = "aeimquy4";
    for (int i = 0; i < 64; ++i) {
        const QByteArray salt = newVaultSalt();
        const QString text = detail::base32(salt);
        ASSERT_TRUE(allowedLast.contains(text.back())) << text.toStdString();
        EXPECT_EQ(detail::unbase32(text), salt);
    }
    // Upper case is refused rather than folded, so one salt has one spelling.
    EXPECT_FALSE(detail::unbase32(QString(26, 'A')).has_value());
    // Valid characters are not enough: 13 of them cannot hold a 16-byte salt.
    EXPECT_FALSE(detail::unbase32(QString(13, 'a')).has_value());
}

TEST(VaultNames, ParseVaultName) {
    const QString salt26 = detail::base32(QByteArray("saltsaltsaltsalt"));
    // Thirteen characters carry 65 bits, and a final b sets the lowest one. The name still counts
    // as version 3, so the rule about zero low bits applies to the salt part and not to this one.
    const QString check13 = QString(13, 'b');
    const struct {
        QString name;
        int kind;
    } cases[] = {
        {"0123456789abcdef", 1},
        {"ffffffffffffffff", 1},
        {"0123456789ABCDEF", 0},
        {"0123456789abcdef0", 0},
        {"0123456789abcde", 0},
        {"3_" + salt26 + check13, 3},
        {"3_" + salt26.left(25) + "b" + check13, 0}, // salt part with non-zero low bits
        {"3_" + salt26.toUpper() + check13, 0},
        {"3_" + salt26 + check13 + "a", 0},
        {"3_" + salt26 + "0" + check13.left(12), 0},
        {"4_" + salt26 + check13, 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        const VaultName parsed = parseVaultName(c.name);
        EXPECT_EQ(parsed.kind, c.kind) << c.name.toStdString();
        EXPECT_EQ(parsed.salt.has_value(), c.kind == 3);
    }
}

TEST(VaultNames, FindVaultByPasswordTakesTheFirstMatchInOrder) {
    const QString password = "2718";
    // Nine version-3 names (three batches) of which only the last belongs to the password;
    // legacy and foreign names are skipped.
    QStringList names{"0123456789abcdef", "not a vault"};
    // Each name gets its own password and a fresh salt, so none of the eight can belong to the
    // password searched for.
    for (int i = 0; i < 8; ++i) names << deriveVaultSecretsNow("other" + QString::number(i), newVaultSalt()).folderName;
    const VaultSecrets mine = deriveVaultSecretsNow(password, newVaultSalt());
    names << mine.folderName;

    auto found = QCoro::waitFor(findVaultByPassword(password, names));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->folderName, mine.folderName);
    EXPECT_EQ(hex(found->dataKey), hex(mine.dataKey));

    // The first five names are the two skipped ones and three version-3 names, so the search runs
    // through real candidates before it gives up.
    EXPECT_FALSE(QCoro::waitFor(findVaultByPassword("wrong", names.mid(0, 5))).has_value());
    EXPECT_FALSE(QCoro::waitFor(findVaultByPassword(password, {})).has_value());
}
