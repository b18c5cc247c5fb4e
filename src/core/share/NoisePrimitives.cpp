// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/NoisePrimitives.h"

#include "core/share/NoiseException.h"
#include "core/share/ShareProtocol.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

namespace ombrel {

namespace {

// Wraps OpenSSL's X25519, SHA-256 and HMAC-SHA256 for the Noise handshake and builds the chained
// key derivation on top of the HMAC. Key pairs made by keyPair or fromPrivate both pass a raw
// EVP_PKEY to the private constructor, and dh later borrows that key through pkey(). Two kinds of
// failure are kept apart: OmbrelError when a library call fails, NoiseException when the peer's
// public key cannot be used.
const unsigned char* bytesOf(QByteArrayView v) {
    return reinterpret_cast<const unsigned char*>(v.data());
}

[[noreturn]] void libraryFailure(const char* what) {
    throw OmbrelError(QStringLiteral("%1 failed").arg(QLatin1String(what)));
}

QByteArray rawPublic(EVP_PKEY* key) {
    QByteArray out(share::kKeySize, Qt::Uninitialized);
    // In and out: the buffer's size going in, the bytes written coming back.
    std::size_t len = share::kKeySize;
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &len) != 1 ||
        len != share::kKeySize)
        libraryFailure("X25519 public key");
    return out;
}

struct MacDeleter {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacCtxDeleter {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

EVP_MAC* hmac() {
    // Fetched once and kept for the process, since looking up an algorithm is costly compared with
    // one short MAC.
    static const std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) libraryFailure("HMAC");
    return mac.get();
}

} // namespace

// Takes ownership of the key. _key is declared before _public, so if rawPublic throws, the shared
// pointer already holds the key and frees it.
NoiseKeyPair::NoiseKeyPair(EVP_PKEY* key) : _key(key, EVP_PKEY_free), _public(rawPublic(key)) {}

NoiseKeyPair NoiseKeyPair::fromPrivate(QByteArrayView privateKey) {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytesOf(privateKey),
                                                 std::size_t(privateKey.size()));
    if (!key) libraryFailure("X25519 private key");
    return NoiseKeyPair(key);
}

NoiseKeyPair noiseNewStaticKey() {
    return detail::keyPair();
}

NoiseKeyPair detail::keyPair() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    if (!key) libraryFailure("X25519 key generation");
    return NoiseKeyPair(key);
}

QByteArray detail::publicOf(const NoiseKeyPair& pair) {
    return pair.publicKey();
}

SecureBytes detail::dh(const NoiseKeyPair& pair, QByteArrayView publicKey) {
    EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytesOf(publicKey),
                                                 std::size_t(publicKey.size()));
    // OpenSSL returns null for a key of the wrong length. That is the peer's doing, so it gets the
    // same error as a small-order point.
    if (!peer) throw NoiseException("authentication failed");
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> peerKey(peer, EVP_PKEY_free);
    const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, pair.pkey(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1) libraryFailure("X25519");
    SecureBytes secret(share::kKeySize);
    std::size_t len = secret.size();
    // OpenSSL refuses a small-order public key here (the secret would be all zeros).
    if (EVP_PKEY_derive_set_peer(ctx.get(), peer) != 1 ||
        EVP_PKEY_derive(ctx.get(), secret.data(), &len) != 1 || len != share::kKeySize)
        throw NoiseException("authentication failed");
    return secret;
}

QByteArray detail::hash(QByteArrayView bytes) {
    QByteArray out(32, Qt::Uninitialized);
    if (EVP_Digest(bytes.data(), std::size_t(bytes.size()),
                   reinterpret_cast<unsigned char*>(out.data()), nullptr, EVP_sha256(),
                   nullptr) != 1)
        libraryFailure("SHA-256");
    return out;
}

SecureBytes detail::hmacOf(QByteArrayView key, QByteArrayView bytes) {
    const std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter> ctx(EVP_MAC_CTX_new(hmac()));
    // A writable array because OSSL_PARAM takes a plain char*. It must outlive the init call, as
    // params only points to it.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    SecureBytes out(32);
    std::size_t len = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), bytesOf(key), std::size_t(key.size()), params) != 1 ||
        EVP_MAC_update(ctx.get(), bytesOf(bytes), std::size_t(bytes.size())) != 1 ||
        EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) != 1 || len != out.size())
        libraryFailure("HMAC-SHA256");
    return out;
}

// The first HMAC condenses ikm under ck into temp; each output is then HMAC(temp, previous output
// + counter byte). For count 2: o1 = HMAC(temp, 01), o2 = HMAC(temp, o1 + 02).
std::vector<SecureBytes> detail::hkdf(QByteArrayView ck, QByteArrayView ikm, int count) {
    const SecureBytes temp = detail::hmacOf(ck, ikm);
    std::vector<SecureBytes> outputs;
    SecureBytes input;
    for (int i = 1; i <= count; ++i) {
        // A copy, so that appending the counter leaves the stored output at 32 bytes.
        input = outputs.empty() ? SecureBytes() : outputs.back();
        input.push_back(std::uint8_t(i));
        outputs.push_back(detail::hmacOf(view(temp), view(input)));
    }
    return outputs;
}

} // namespace ombrel
