#include "share/SymmetricState.h"

#include "share/NoiseException.h"
#include "share/NoisePrimitives.h"
#include "share/ShareProtocol.h"

namespace ombrel {

void _SymmetricState::mixKey(QByteArrayView d) {
    auto out = _hkdf(view(ck), d, 2);
    ck = std::move(out[0]);
    cipher = NoiseCipherState(std::move(out[1]));
}

void _SymmetricState::mixHash(QByteArrayView d) {
    QByteArray input = h;
    input.append(d);
    h = _hash(input);
}

void _SymmetricState::mixKeyAndHash(QByteArrayView d) {
    auto out = _hkdf(view(ck), d, 3);
    ck = std::move(out[0]);
    mixHash(view(out[1]));
    cipher = NoiseCipherState(std::move(out[2]));
}

QByteArray _SymmetricState::encryptAndHash(QByteArrayView plaintext) {
    QByteArray c = cipher.encryptWithAd(h, plaintext);
    mixHash(c);
    return c;
}

QByteArray _SymmetricState::decryptAndHash(QByteArrayView ciphertext) {
    QByteArray p = cipher.decryptWithAd(h, ciphertext);
    mixHash(ciphertext);
    return p;
}

std::pair<NoiseCipherState, NoiseCipherState> _SymmetricState::split() {
    auto out = _hkdf(view(ck), {}, 2);
    return {NoiseCipherState(std::move(out[0])), NoiseCipherState(std::move(out[1]))};
}

_SymmetricState _start(QByteArrayView prologue, QByteArrayView rs, QByteArrayView psk) {
    if (std::size_t(rs.size()) != share::kKeySize) throw NoiseException("bad static key");
    if (std::size_t(psk.size()) != share::kKeySize) throw NoiseException("bad psk");
    _SymmetricState state;
    // The name is longer than a hash, so it is hashed rather than padded.
    static_assert(sizeof(share::kProtocolName) - 1 > 32);
    state.h = _hash(share::kProtocolName);
    state.ck = toSecureBytes(state.h);
    state.mixHash(prologue);
    state.mixHash(rs);
    return state;
}

} // namespace ombrel
