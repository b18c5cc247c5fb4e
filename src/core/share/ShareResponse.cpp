// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/ShareResponse.h"

#include "core/Errors.h"

#include <QtEndian>

namespace ombrel {

// Splits a message into header fields and payload, rejecting a bad header before the fields are
// filled in, and picks the vault salt out of a fitting payload.
ShareResponse ShareResponse::decode(const QByteArray& message) {
    const auto* p = reinterpret_cast<const uchar*>(message.constData());
    // The size test comes first, so an empty message never has its type byte read.
    if (message.size() < kHeaderSize || !(p[0] & 0x80)) throw FormatError("bad response");
    const int number = p[0] & 0x7F;
    if (number > int(ShareResponseType::refused)) throw FormatError("bad response type");
    ShareResponse r;
    r.type = ShareResponseType(number);
    r.id = qFromBigEndian<std::uint32_t>(p + 1);
    r.last = p[5] == 1;
    r.payload = message.sliced(kHeaderSize);
    return r;
}

std::optional<QByteArray> ShareResponse::vaultSalt() const {
    if (type != ShareResponseType::allowed || payload.size() != kSaltSize) return std::nullopt;
    return payload;
}

} // namespace ombrel
