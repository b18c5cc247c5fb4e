// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/NoiseCipherState.h"

#include "core/share/NoiseException.h"
#include "core/share/ShareProtocol.h"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>

namespace ombrel {

namespace {

void check(int rc) {
    if (rc != 1) throw OmbrelError("ChaCha20-Poly1305 cipher failed");
}

const unsigned char* bytesOf(QByteArrayView v) {
    return reinterpret_cast<const unsigned char*>(v.data());
}

// Runs the cipher over `in` into `out`. OpenSSL's vectorised ChaCha20 for long inputs
// goes slowly over some remainders past the last whole KiB, among them the 1,007
// bytes of a 65,519-byte message (the largest): a quarter of the time on a machine
// with AVX-512. So the whole KiBs go in one call and the remainder in pieces of at
// most 512 bytes, which take the short-input path; the cipher keeps its place in the
// key stream across calls.
void update(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, qsizetype n) {
    constexpr qsizetype kWhole = 1024;
    constexpr qsizetype kPiece = 512;
    int len = 0;
    const qsizetype bulk = n / kWhole * kWhole;
    if (bulk > 0) check(EVP_CipherUpdate(ctx, out, &len, in, int(bulk)));
    for (qsizetype at = bulk; at < n; at += kPiece) {
        const qsizetype piece = std::min(kPiece, n - at);
        check(EVP_CipherUpdate(ctx, out + at, &len, in + at, int(piece)));
    }
}

} // namespace

NoiseCipherState::NoiseCipherState() : _ctx(nullptr, EVP_CIPHER_CTX_free) {}

NoiseCipherState::NoiseCipherState(SecureBytes k)
    : _k(std::move(k)), _ctx(nullptr, EVP_CIPHER_CTX_free) {}

NoiseCipherState::~NoiseCipherState() = default;
NoiseCipherState::NoiseCipherState(NoiseCipherState&&) noexcept = default;
NoiseCipherState& NoiseCipherState::operator=(NoiseCipherState&&) noexcept = default;

std::array<std::uint8_t, 12> NoiseCipherState::_nonce() const {
    std::array<std::uint8_t, 12> nonce{};
    for (int i = 0; i < 8; ++i)
        nonce[std::size_t(4 + i)] = std::uint8_t(_n >> (8 * i));
    return nonce;
}

EVP_CIPHER_CTX* NoiseCipherState::_context() {
    if (!_ctx) {
        _ctx.reset(EVP_CIPHER_CTX_new());
        if (!_ctx) throw OmbrelError("ChaCha20-Poly1305 cipher unavailable");
        // The direction and nonce are set per message; the key stays.
        check(EVP_CipherInit_ex(_ctx.get(), EVP_chacha20_poly1305(), nullptr, _k->data(), nullptr,
                                1));
    }
    return _ctx.get();
}

QByteArray NoiseCipherState::encryptWithAd(QByteArrayView ad, QByteArrayView plaintext) {
    if (!_k) return plaintext.toByteArray();
    if (_n == std::numeric_limits<std::uint64_t>::max()) throw NoiseException("nonce exhausted");
    EVP_CIPHER_CTX* ctx = _context();
    const auto nonce = _nonce();
    QByteArray out(plaintext.size() + qsizetype(share::kTagSize), Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    check(EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data(), 1));
    if (!ad.isEmpty()) check(EVP_CipherUpdate(ctx, nullptr, &len, bytesOf(ad), int(ad.size())));
    update(ctx, o, bytesOf(plaintext), plaintext.size());
    check(EVP_CipherFinal_ex(ctx, o + plaintext.size(), &len));
    check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, int(share::kTagSize),
                              o + plaintext.size()));
    ++_n;
    return out;
}

QByteArray NoiseCipherState::decryptWithAd(QByteArrayView ad, QByteArrayView ciphertext) {
    if (!_k) return ciphertext.toByteArray();
    if (std::size_t(ciphertext.size()) < share::kTagSize) throw NoiseException("message too short");
    // Noise reserves the last counter value in both directions.
    if (_n == std::numeric_limits<std::uint64_t>::max()) throw NoiseException("nonce exhausted");
    EVP_CIPHER_CTX* ctx = _context();
    const auto nonce = _nonce();
    const qsizetype n = ciphertext.size() - qsizetype(share::kTagSize);
    QByteArray out(n, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    check(EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data(), 0));
    check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, int(share::kTagSize),
                              const_cast<char*>(ciphertext.data() + n)));
    if (!ad.isEmpty()) check(EVP_CipherUpdate(ctx, nullptr, &len, bytesOf(ad), int(ad.size())));
    update(ctx, o, bytesOf(ciphertext), n);
    if (EVP_CipherFinal_ex(ctx, o + n, &len) != 1) throw NoiseException("authentication failed");
    ++_n;
    return out;
}

} // namespace ombrel
