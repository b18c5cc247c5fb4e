// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/NoiseResponder.h"

#include "core/share/NoiseException.h"
#include "core/share/ShareProtocol.h"

namespace ombrel {

// Answers a handshake in two one-shot steps that share one symmetric state. readMessage1 starts
// _ss, mixes in the peer's ephemeral key and a DH with the static key, then decrypts;
// writeMessage2 mixes in its own ephemeral key and a second DH, encrypts, and splits the state
// into transport ciphers. The order of the mixes must match the initiator's, or the tags do not
// verify.
NoiseResponder::NoiseResponder(QByteArray prologue, NoiseKeyPair s, SecureBytes psk)
    : _prologue(std::move(prologue)), _s(std::move(s)), _psk(std::move(psk)) {}

QByteArray NoiseResponder::readMessage1(QByteArrayView message) {
    if (_step != 0 || _failed) throw NoiseException("out of order");
    _step = 1;
    // Until the payload has verified, this responder counts as failed.
    _failed = true;
    // The shortest message is an ephemeral key and the tag of an empty payload.
    constexpr qsizetype minimum = share::kKeySize + share::kTagSize;
    if (message.size() < minimum || std::size_t(message.size()) > share::kMaxFrameBody)
        throw NoiseException("bad handshake message");
    _ss = detail::startSymmetricState(_prologue, _s.publicKey(), view(_psk));
    _ss->mixKeyAndHash(view(_psk));
    _re = message.first(share::kKeySize).toByteArray();
    _ss->mixHash(_re);
    _ss->mixKey(_re);
    _ss->mixKey(view(detail::dh(_s, _re)));
    QByteArray payload = _ss->decryptAndHash(message.sliced(share::kKeySize));
    _failed = false;
    return payload;
}

QByteArray NoiseResponder::writeMessage2(QByteArrayView payload) {
    if (_step != 1 || _failed) throw NoiseException("out of order");
    _step = 2;
    _failed = true;
    const NoiseKeyPair e = _presetE ? *_presetE : detail::keyPair();
    _presetE.reset();
    _ss->mixHash(e.publicKey());
    _ss->mixKey(e.publicKey());
    _ss->mixKey(view(detail::dh(e, _re)));
    const QByteArray c = _ss->encryptAndHash(payload);
    auto [c1, c2] = _ss->split();
    // The first cipher of the split belongs to the initiator's sending side, so here it receives.
    _transport.emplace(std::move(c2), std::move(c1), _ss->h);
    // The handshake secrets are of no more use.
    _ss.reset();
    _failed = false;
    return e.publicKey() + c;
}

} // namespace ombrel
