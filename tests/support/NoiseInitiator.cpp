// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoiseInitiator.h"

#include "core/share/NoiseException.h"
#include "core/share/ShareProtocol.h"

namespace ombrel::test {

// Plays the initiator of a two-message Noise handshake that mixes in a pre-shared key first and
// knows the responder's static key beforehand. writeMessage1 comes first and readMessage2 second,
// each once; both work on the same symmetric state. Every mixing step must match the responder's
// in kind and order, or its tags do not verify.
NoiseInitiator::NoiseInitiator(QByteArray prologue, QByteArray rs, SecureBytes psk)
    : _prologue(std::move(prologue)), _rs(std::move(rs)), _psk(std::move(psk)) {}

QByteArray NoiseInitiator::writeMessage1(QByteArrayView payload) {
    if (_ss) throw NoiseException("out of order");
    _ss = detail::startSymmetricState(_prologue, _rs, view(_psk));
    _ss->mixKeyAndHash(view(_psk));
    if (!_e) _e = detail::keyPair();
    _ss->mixHash(_e->publicKey());
    _ss->mixKey(_e->publicKey());
    _ss->mixKey(view(detail::dh(*_e, _rs)));
    return _e->publicKey() + _ss->encryptAndHash(payload);
}

QByteArray NoiseInitiator::readMessage2(QByteArrayView message) {
    if (!_ss || _transport) throw NoiseException("out of order");
    // The shortest valid message is an ephemeral key and the tag of an empty payload.
    if (std::size_t(message.size()) < share::kKeySize + share::kTagSize)
        throw NoiseException("bad handshake message");
    const QByteArray re = message.first(share::kKeySize).toByteArray();
    _ss->mixHash(re);
    _ss->mixKey(re);
    _ss->mixKey(view(detail::dh(*_e, re)));
    QByteArray payload = _ss->decryptAndHash(message.sliced(share::kKeySize));
    auto [c1, c2] = _ss->split();
    _transport.emplace(std::move(c1), std::move(c2), _ss->h);
    return payload;
}

} // namespace ombrel::test
