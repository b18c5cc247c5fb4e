// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/SecureBytes.h"
#include "core/share/NoiseCipherState.h"
#include "core/share/NoisePrimitives.h"
#include "core/share/NoiseTransport.h"
#include "core/share/SymmetricState.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ombrel {

// The PC's side of one Noise_NKpsk0 handshake: readMessage1, then writeMessage2,
// once each. A failed step leaves it unusable: every later step fails "out of order".
class NoiseResponder {
public:
    NoiseResponder(QByteArray prologue, NoiseKeyPair s, SecureBytes psk);

    // The initiator's payload.
    QByteArray readMessage1(QByteArrayView message);
    // Message 2: the ephemeral public key, then the encrypted payload.
    QByteArray writeMessage2(QByteArrayView payload);

    int step() const { return _step; }
    // Set by writeMessage2.
    std::optional<NoiseTransport>& transport() { return _transport; }

    // Uses this key pair instead of a fresh one for message 2: only for published
    // test vectors, whose ephemeral keys are fixed.
    void _presetEphemeral(NoiseKeyPair e) { _presetE = std::move(e); }

private:
    QByteArray _prologue;
    NoiseKeyPair _s;
    SecureBytes _psk;
    std::optional<detail::SymmetricState> _ss;
    QByteArray _re;
    int _step = 0;
    bool _failed = false;
    std::optional<NoiseTransport> _transport;
    std::optional<NoiseKeyPair> _presetE;
};

} // namespace ombrel
