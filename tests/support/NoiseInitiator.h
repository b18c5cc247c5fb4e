// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/SecureBytes.h"
#include "core/share/NoisePrimitives.h"
#include "core/share/NoiseTransport.h"
#include "core/share/SymmetricState.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ombrel::test {

// The phone's side of the handshake: message 1 out, message 2 in. Its transport
// sends with the first cipher of the split and receives with the second.
class NoiseInitiator {
public:
    // `rs` is the PC's static public key from the invitation.
    NoiseInitiator(QByteArray prologue, QByteArray rs, SecureBytes psk);

    QByteArray writeMessage1(QByteArrayView payload);
    // The PC's payload; sets transport().
    QByteArray readMessage2(QByteArrayView message);

    std::optional<NoiseTransport>& transport() { return _transport; }

    // A fixed ephemeral key instead of a fresh one (published vectors).
    void presetEphemeral(NoiseKeyPair e) { _e = std::move(e); }

private:
    QByteArray _prologue;
    QByteArray _rs;
    SecureBytes _psk;
    std::optional<NoiseKeyPair> _e;
    std::optional<detail::SymmetricState> _ss;
    std::optional<NoiseTransport> _transport;
};

} // namespace ombrel::test
