// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/SecureBytes.h"
#include "core/share/NoiseCipherState.h"

#include <QByteArray>
#include <QByteArrayView>

#include <utility>

namespace ombrel {

namespace detail {

// The Noise SymmetricState of Noise_NKpsk0_25519_ChaChaPoly_SHA256: chaining key,
// handshake hash and the current cipher. Both ends of the handshake use it.
class SymmetricState {
public:
    SecureBytes ck;
    QByteArray h;
    NoiseCipherState cipher;

    void mixKey(QByteArrayView d);
    void mixHash(QByteArrayView d);
    void mixKeyAndHash(QByteArrayView d);
    QByteArray encryptAndHash(QByteArrayView plaintext);
    QByteArray decryptAndHash(QByteArrayView ciphertext);
    // The initiator's sending cipher first, the responder's second.
    std::pair<NoiseCipherState, NoiseCipherState> split();
};

// A fresh state for the protocol, the prologue and the responder's static public
// key `rs` mixed in. Fails with "bad static key" or "bad psk" unless both are 32 bytes.
SymmetricState startSymmetricState(QByteArrayView prologue, QByteArrayView rs, QByteArrayView psk);

} // namespace detail

} // namespace ombrel
