// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/VaultNames.h"

#include "core/crypto/Argon2.h"
#include "core/crypto/Random.h"
#include "core/crypto/Workers.h"

#include <openssl/sha.h>

#include <QRegularExpression>

#include <array>

namespace ombrel {

namespace {
// Derives vault folder names from passwords and reads the salt back out of such names. A version-3
// name carries its own salt, so findVaultByPassword can test a password by deriving again with a
// name's salt and comparing the whole name. The legacy name is a plain hash without a salt;
// parseVaultName recognises it, but the search passes over it.
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
// Equals the thread limit of derivationPool, so a batch can fill the pool, and a match spares the
// batches after it.
constexpr int kBatchSize = 4;
} // namespace

QString getUserFolderName(const QString& password) {
    const QString joined = QStringLiteral("vlt_hash_pfx") + password;
    SecureBytes bytes(std::size_t(joined.size()));
    // The cast keeps the low byte, so U+0141 is hashed as 0x41, like 'A'. Another encoding would
    // give existing folders other names.
    for (qsizetype i = 0; i < joined.size(); ++i) bytes[std::size_t(i)] = std::uint8_t(joined[i].unicode());
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 8).toHex());
}

QByteArray newVaultSalt() {
    QByteArray salt(16, Qt::Uninitialized);
    secureRandom(salt.data(), std::size_t(salt.size()));
    return salt;
}

QString detail::base32(QByteArrayView bytes) {
    QString out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        buffer = (buffer << 8) | std::uint8_t(c);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    // Pads the leftover bits with zeros on the right: 16 bytes are 128 bits, so 25 characters take
    // 125 and the 26th holds the last 3, shifted left by 2.
    if (bits > 0) out += QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

std::optional<QByteArray> detail::unbase32(QStringView text) {
    QByteArray out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        int value;
        if (c >= u'a' && c <= u'z') value = c - u'a';
        else if (c >= u'2' && c <= u'7') value = 26 + (c - u'2');
        else return std::nullopt;
        buffer = (buffer << 5) | std::uint32_t(value);
        bits += 5;
        if (bits >= 8) {
            out += char((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    // 26 characters carry 130 bits: 16 bytes and 2 spare bits, which are dropped unread.
    if (out.size() != 16) return std::nullopt;
    return out;
}

VaultName parseVaultName(const QString& name) {
    static const QRegularExpression legacy(QStringLiteral("^[0-9a-f]{16}$"));
    static const QRegularExpression v3(QStringLiteral("^3_[a-z2-7]{39}$"));
    if (legacy.match(name).hasMatch()) return {1, std::nullopt};
    if (!v3.match(name).hasMatch()) return {};
    const QStringView saltText = QStringView(name).mid(2, 26);
    auto salt = detail::unbase32(saltText);
    // The spare bits let several last characters decode to the same salt ('a' and 'b' do), so
    // encoding again admits just one spelling per salt.
    if (!salt || detail::base32(*salt) != saltText) return {};
    return {3, std::move(salt)};
}

std::optional<QByteArray> saltOfVaultName(const QString& name) { return parseVaultName(name).salt; }

// Output bytes 0 to 7 go into the visible name and bytes 32 to 63 become the key. The ranges must
// not overlap, or the folder name would reveal key bytes.
VaultSecrets deriveVaultSecretsNow(const QString& password, QByteArrayView salt) {
    const SecureBytes out = argon2id(password, salt);
    VaultSecrets secrets;
    secrets.folderName =
        QStringLiteral("3_") + detail::base32(salt) +
        detail::base32(QByteArrayView(reinterpret_cast<const char*>(out.data()), 8));
    secrets.dataKey.assign(out.begin() + 32, out.begin() + 64);
    return secrets;
}

// Parameters are taken by value because the coroutine may outlive the caller's arguments.
QCoro::Task<VaultSecrets> deriveVaultSecrets(QString password, QByteArray salt) {
    // The salt is a private copy (QByteArray is copied on write); the whole derivation runs on a worker.
    auto derive = [password, salt] { return deriveVaultSecretsNow(password, salt); };
    auto job = runOnWorker(derivationPool(), std::move(derive));
    co_return co_await job;
}

QCoro::Task<std::optional<VaultSecrets>> findVaultByPassword(QString password, QStringList names) {
    QStringList candidates;
    for (const QString& name : names)
        if (saltOfVaultName(name)) candidates << name;

    for (qsizetype start = 0; start < candidates.size(); start += kBatchSize) {
        const qsizetype end = std::min(candidates.size(), start + kBatchSize);
        QList<QFuture<WorkerOutcome<VaultSecrets>>> batch;
        for (qsizetype i = start; i < end; ++i) {
            // Holds a value here, as a name without a salt did not become a candidate.
            const QByteArray salt = *saltOfVaultName(candidates[i]);
            batch << startOnWorker(derivationPool(), [password, salt] { return deriveVaultSecretsNow(password, salt); });
        }
        // Wait for the whole batch before comparing, so an error of any derivation ends the search.
        std::vector<WorkerOutcome<VaultSecrets>> outcomes;
        for (auto& future : batch) outcomes.push_back(co_await future);
        for (auto& outcome : outcomes)
            if (outcome.error) std::rethrow_exception(outcome.error);
        // Outcome k belongs to candidate start + k, whichever job finished first, so the earliest
        // matching name wins.
        for (qsizetype i = start; i < end; ++i)
            if (outcomes[std::size_t(i - start)].value->folderName == candidates[i])
                co_return outcomes[std::size_t(i - start)].take();
    }
    co_return std::nullopt;
}

} // namespace ombrel
