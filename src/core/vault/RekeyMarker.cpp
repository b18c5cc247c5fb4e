// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/RekeyMarker.h"

#include "core/crypto/ChaCha.h"
#include "core/crypto/Random.h"
#include "core/store/Database.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace ombrel {

namespace {

// Keeps a password change resumable from either side. make() seals each of the two data keys under
// the other, and toText() and parse() carry the result as compact JSON through the vault_cfg row
// named by kKey. unwrapRekeyKeys() later turns the secrets of either name back into both keys. A
// marker that is absent and one that does not parse look the same to callers: both load as none.
constexpr std::size_t kNonce = ChaChaAead::kNonceSize;
constexpr std::size_t kTag = ChaChaAead::kTagSize;
constexpr std::size_t kDataKeySize = 32;

// Base64(nonce | ChaCha20-Poly1305 ciphertext | tag) of a data key under another key.
QString wrapKey(const SecureBytes& dataKey, const SecureBytes& wrappingKey) {
    QByteArray sealed(qsizetype(kNonce + dataKey.size() + kTag), Qt::Uninitialized);
    auto* p = reinterpret_cast<std::uint8_t*>(sealed.data());
    // A fresh nonce for each wrap: repeating one under the same wrapping key would break the
    // cipher's secrecy and its tag.
    secureRandom(p, kNonce);
    ChaChaAead().seal(wrappingKey.data(), p, dataKey.data(), dataKey.size(), p + kNonce, p + kNonce + dataKey.size());
    return QString::fromLatin1(sealed.toBase64());
}

// The data key inside a wrapped text; none when it does not open under the key.
std::optional<SecureBytes> unwrapKey(const QString& wrapped, const SecureBytes& wrappingKey) {
    const QByteArray sealed = QByteArray::fromBase64(wrapped.toLatin1());
    // The exact length is checked first because the fixed offsets below read nonce, key and tag
    // without further bounds checks. Base64 decoding skips foreign characters, so damaged text can
    // arrive here shorter instead of failing earlier.
    if (sealed.size() != qsizetype(kNonce + kDataKeySize + kTag)) return std::nullopt;
    const auto* p = reinterpret_cast<const std::uint8_t*>(sealed.constData());
    SecureBytes key(kDataKeySize);
    try {
        ChaChaAead().open(wrappingKey.data(), p, p + kNonce, kDataKeySize, p + kNonce + kDataKeySize, key.data());
    } catch (const std::exception&) {
        // A tag that does not match, from a wrong key or altered bytes, becomes "none" so callers
        // need no handler of their own.
        return std::nullopt;
    }
    return key;
}

AesKey keyObject(const SecureBytes& dataKey) {
    return std::make_shared<const AesEncrypt>(AesEncrypt::fromDataKey(dataKey));
}

} // namespace

RekeyMarker RekeyMarker::make(const VaultSecrets& from, const VaultSecrets& to) {
    RekeyMarker marker;
    marker.fromName = from.folderName;
    marker.toName = to.folderName;
    marker.fromKeyUnderTo = wrapKey(from.dataKey, to.dataKey);
    marker.toKeyUnderFrom = wrapKey(to.dataKey, from.dataKey);
    return marker;
}

QString RekeyMarker::toText() const {
    const QJsonObject object{{"from", fromName},
                             {"to", toName},
                             {"fromKey", fromKeyUnderTo},
                             {"toKey", toKeyUnderFrom},
                             {"rows", rowsRekeyed ? "to" : "from"}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<RekeyMarker> RekeyMarker::parse(const QString& text) {
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    RekeyMarker marker;
    marker.fromName = object.value("from").toString();
    marker.toName = object.value("to").toString();
    marker.fromKeyUnderTo = object.value("fromKey").toString();
    marker.toKeyUnderFrom = object.value("toKey").toString();
    // Anything but "to", a missing field included, reads as rows still under the old key.
    marker.rowsRekeyed = object.value("rows").toString() == "to";
    // Text that is not JSON gives an empty object, so the names alone decide whether this is a
    // marker. The wrapped keys are not checked here; a damaged one shows up only when
    // unwrapRekeyKeys() tries to open it.
    if (parseVaultName(marker.fromName).kind != 3 || parseVaultName(marker.toName).kind != 3) return std::nullopt;
    return marker;
}

std::optional<RekeyMarker> loadRekeyMarker(Database& db) {
    Query q(db, "SELECT value FROM vault_cfg WHERE key = ?");
    q.bind(1, QString::fromLatin1(RekeyMarker::kKey));
    if (!q.next() || q.isNull(0)) return std::nullopt;
    return RekeyMarker::parse(q.text(0));
}

void storeRekeyMarker(Database& db, const RekeyMarker& marker) {
    Query(db, "INSERT OR REPLACE INTO vault_cfg(key, value) VALUES(?, ?)")
        .bind(1, QString::fromLatin1(RekeyMarker::kKey))
        .bind(2, marker.toText())
        .run();
}

void deleteRekeyMarker(Database& db) {
    Query(db, "DELETE FROM vault_cfg WHERE key = ?").bind(1, QString::fromLatin1(RekeyMarker::kKey)).run();
}

std::optional<RekeyMarker> peekRekeyMarker(const QString& vaultPath) {
    const QString file = vaultPath + ".db";
    if (!QFileInfo(file).isFile()) return std::nullopt;
    try {
        Database db = Database::openReadOnly(file);
        return loadRekeyMarker(db);
    } catch (const std::exception&) {
        return std::nullopt; // a database that cannot be read holds no change to finish
    }
}

// The folder name tells which key the caller holds, and that key opens the other. The result is
// ordered by the change, not by the caller: secrets named toName open fromKeyUnderTo and still
// come back as {old, new}.
std::optional<RekeyKeys> unwrapRekeyKeys(const RekeyMarker& marker, const VaultSecrets& secrets) {
    if (secrets.folderName == marker.fromName) {
        const auto to = unwrapKey(marker.toKeyUnderFrom, secrets.dataKey);
        if (!to) return std::nullopt;
        return RekeyKeys{keyObject(secrets.dataKey), keyObject(*to)};
    }
    if (secrets.folderName == marker.toName) {
        const auto from = unwrapKey(marker.fromKeyUnderTo, secrets.dataKey);
        if (!from) return std::nullopt;
        return RekeyKeys{keyObject(*from), keyObject(secrets.dataKey)};
    }
    return std::nullopt;
}

} // namespace ombrel
