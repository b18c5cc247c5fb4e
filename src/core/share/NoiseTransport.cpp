// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/NoiseTransport.h"

#include "core/share/NoiseException.h"
#include "core/share/ShareProtocol.h"

namespace ombrel {

// Puts length limits in front of two one-way ciphers: encrypt uses only the sending one, decrypt
// only the receiving one. The limit is checked before the cipher is touched, so an oversized
// message throws without using up a nonce.
NoiseTransport::NoiseTransport(NoiseCipherState sendCipher, NoiseCipherState receiveCipher,
                               QByteArray handshakeHash)
    : _sendCipher(std::move(sendCipher)), _receiveCipher(std::move(receiveCipher)),
      _handshakeHash(std::move(handshakeHash)) {}

QByteArray NoiseTransport::encrypt(QByteArrayView plaintext) {
    if (std::size_t(plaintext.size()) > share::kMaxPlaintext)
        throw NoiseException("message too long");
    // Transport messages carry no associated data.
    return _sendCipher.encryptWithAd({}, plaintext);
}

QByteArray NoiseTransport::decrypt(QByteArrayView ciphertext) {
    if (std::size_t(ciphertext.size()) > share::kMaxFrameBody)
        throw NoiseException("message too long");
    return _receiveCipher.decryptWithAd({}, ciphertext);
}

} // namespace ombrel
