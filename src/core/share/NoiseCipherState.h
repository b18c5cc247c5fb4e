// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

struct evp_cipher_ctx_st;

namespace ombrel {

// A Noise CipherState: ChaCha20-Poly1305 under key `k` with the counter `n` as
// nonce. Without a key it passes bytes through unchanged. The counter moves only
// when an operation succeeds.
class NoiseCipherState {
public:
    NoiseCipherState();
    explicit NoiseCipherState(SecureBytes k);
    ~NoiseCipherState();
    NoiseCipherState(NoiseCipherState&&) noexcept;
    NoiseCipherState& operator=(NoiseCipherState&&) noexcept;

    bool hasKey() const { return _k.has_value(); }
    std::uint64_t n() const { return _n; }

    // Ciphertext followed by the 16-byte tag.
    QByteArray encryptWithAd(QByteArrayView ad, QByteArrayView plaintext);
    QByteArray decryptWithAd(QByteArrayView ad, QByteArrayView ciphertext);
    // Four zero bytes, then `n` little-endian.
    std::array<std::uint8_t, 12> _nonce() const;

    // Puts the counter where a test needs it (its end, for "nonce exhausted").
    void _setN(std::uint64_t n) { _n = n; }

private:
    evp_cipher_ctx_st* _context();

    std::optional<SecureBytes> _k;
    std::uint64_t _n = 0;
    // Keyed once and reused for every message of this state.
    std::unique_ptr<evp_cipher_ctx_st, void (*)(evp_cipher_ctx_st*)> _ctx;
};

} // namespace ombrel
