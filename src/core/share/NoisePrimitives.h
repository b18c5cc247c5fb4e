// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <vector>

struct evp_pkey_st;

namespace ombrel {

class NoiseKeyPair;
namespace detail {
NoiseKeyPair keyPair();
} // namespace detail

// An X25519 key pair. Copies share one key; OpenSSL wipes the private key when the
// last copy goes.
class NoiseKeyPair {
public:
    // The key pair whose private key is these 32 bytes: for published test vectors.
    static NoiseKeyPair fromPrivate(QByteArrayView privateKey);

    const QByteArray& publicKey() const { return _public; }
    evp_pkey_st* pkey() const { return _key.get(); }

private:
    friend NoiseKeyPair detail::keyPair();
    explicit NoiseKeyPair(evp_pkey_st* key);

    std::shared_ptr<evp_pkey_st> _key;
    QByteArray _public;
};

// The PC's static key for one invitation.
NoiseKeyPair noiseNewStaticKey();

namespace detail {

// A fresh ephemeral key pair.
NoiseKeyPair keyPair();
QByteArray publicOf(const NoiseKeyPair& pair);
// X25519 (RFC 7748) of the pair's private key and a 32-byte public key. A public
// key that yields no usable secret (a small-order point) fails with
// "authentication failed": nothing sent with it can be trusted.
SecureBytes dh(const NoiseKeyPair& pair, QByteArrayView publicKey);
// SHA-256.
QByteArray hash(QByteArrayView bytes);
// HMAC-SHA256 (RFC 2104).
SecureBytes hmacOf(QByteArrayView key, QByteArrayView bytes);
// The framework's HKDF with 2 or 3 outputs of 32 bytes.
std::vector<SecureBytes> hkdf(QByteArrayView ck, QByteArrayView ikm, int count);

} // namespace detail

} // namespace ombrel
