// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/SymmetricState.h"

#include "core/share/NoiseException.h"
#include "core/share/NoisePrimitives.h"
#include "core/share/ShareProtocol.h"

namespace ombrel {

// Keeps the running key material of a handshake: mixing folds new input into the chaining key, the
// hash or both, and encryption binds a message to the hash so far. Both ends must make matching
// calls in the same order, from startSymmetricState to split, or their keys and hashes differ.
void detail::SymmetricState::mixKey(QByteArrayView d) {
    auto out = detail::hkdf(view(ck), d, 2);
    ck = std::move(out[0]);
    cipher = NoiseCipherState(std::move(out[1]));
}

void detail::SymmetricState::mixHash(QByteArrayView d) {
    QByteArray input = h;
    input.append(d);
    h = detail::hash(input);
}

void detail::SymmetricState::mixKeyAndHash(QByteArrayView d) {
    auto out = detail::hkdf(view(ck), d, 3);
    ck = std::move(out[0]);
    mixHash(view(out[1]));
    cipher = NoiseCipherState(std::move(out[2]));
}

QByteArray detail::SymmetricState::encryptAndHash(QByteArrayView plaintext) {
    QByteArray c = cipher.encryptWithAd(h, plaintext);
    mixHash(c);
    return c;
}

// The ciphertext is hashed, as in encryptAndHash, so both ends reach the same hash; decryption
// must come first, since it needs the hash from before the mixing.
QByteArray detail::SymmetricState::decryptAndHash(QByteArrayView ciphertext) {
    QByteArray p = cipher.decryptWithAd(h, ciphertext);
    mixHash(ciphertext);
    return p;
}

std::pair<NoiseCipherState, NoiseCipherState> detail::SymmetricState::split() {
    auto out = detail::hkdf(view(ck), {}, 2);
    return {NoiseCipherState(std::move(out[0])), NoiseCipherState(std::move(out[1]))};
}

detail::SymmetricState detail::startSymmetricState(QByteArrayView prologue, QByteArrayView rs,
                                                   QByteArrayView psk) {
    if (std::size_t(rs.size()) != share::kKeySize) throw NoiseException("bad static key");
    // Only the length is checked here; the psk itself is not mixed into the returned state.
    if (std::size_t(psk.size()) != share::kKeySize) throw NoiseException("bad psk");
    detail::SymmetricState state;
    // The name is longer than a hash, so it is hashed rather than padded.
    static_assert(sizeof(share::kProtocolName) - 1 > 32);
    state.h = detail::hash(share::kProtocolName);
    state.ck = toSecureBytes(state.h);
    state.mixHash(prologue);
    state.mixHash(rs);
    return state;
}

} // namespace ombrel
