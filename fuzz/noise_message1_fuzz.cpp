// SPDX-License-Identifier: GPL-3.0-or-later
// The first handshake message of a phone that connects to the share listener, read
// by the responder under the keys of the published test vector (whose message 1
// is the seed); a message that verifies is answered.
#include "FuzzSupport.h"

#include "core/Errors.h"
#include "core/share/NoiseException.h"
#include "core/share/NoiseResponder.h"

#include <cstdlib>

using namespace ombrel;

namespace {

const NoiseKeyPair& responderStatic() {
    static const NoiseKeyPair pair = NoiseKeyPair::fromPrivate(
        QByteArray::fromHex("4a3acbfdb163dec651dfa3194dece676d437029c62a408b4c5ea9114246e4893"));
    return pair;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NoiseResponder responder(
        QByteArray::fromHex("4a6f686e2047616c74"), responderStatic(),
        toSecureBytes(QByteArray::fromHex(
            "54686973206973206d7920417573747269616e20706572737065637469766521")));
    try {
        responder.readMessage1(fuzz::bytesOf(data, size));
    } catch (const OmbrelError&) {
        // A failed responder refuses every later step.
        try {
            responder.writeMessage2("x");
        } catch (const NoiseException&) {
            return 0;
        }
        std::abort();
    }
    responder.writeMessage2("reply");
    if (!responder.transport()) std::abort();
    return 0;
}
