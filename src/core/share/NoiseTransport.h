// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/share/NoiseCipherState.h"

#include <QByteArray>
#include <QByteArrayView>

namespace ombrel {

// The two ciphers of an established connection, from the PC's side, and the
// handshake hash that the confirmation code comes from. Its counters only grow.
class NoiseTransport {
public:
    NoiseTransport(NoiseCipherState sendCipher, NoiseCipherState receiveCipher,
                   QByteArray handshakeHash);

    // At most 65,519 bytes, so the ciphertext fits one frame; else "message too long".
    QByteArray encrypt(QByteArrayView plaintext);
    // At most 65,535 bytes; else "message too long".
    QByteArray decrypt(QByteArrayView ciphertext);

    const QByteArray& handshakeHash() const { return _handshakeHash; }
    const NoiseCipherState& sendCipher() const { return _sendCipher; }
    const NoiseCipherState& receiveCipher() const { return _receiveCipher; }

private:
    NoiseCipherState _sendCipher;
    NoiseCipherState _receiveCipher;
    QByteArray _handshakeHash;
};

} // namespace ombrel
