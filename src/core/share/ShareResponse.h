// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace ombrel {

// What the phone sends; the value is the type number (the wire byte is 0x80 + it).
enum class ShareResponseType : std::uint8_t {
    info = 0,
    data = 1,
    error = 2,
    allowed = 3,
    stopped = 4,
    refused = 5,
};

// A response, phone to PC, one per transport message: 0x80 + type (1 byte), request
// id (4, big-endian), last (1), then the payload up to the end.
struct ShareResponse {
    static constexpr qsizetype kHeaderSize = 6;
    // The payload of an `allowed` response that carries the shared vault's salt.
    static constexpr qsizetype kSaltSize = 16;

    ShareResponseType type = ShareResponseType::info;
    std::uint32_t id = 0;
    bool last = false;
    QByteArray payload;

    // The shared vault's salt: the payload of an `allowed` response of exactly 16
    // bytes; any other payload carries none.
    std::optional<QByteArray> vaultSalt() const;

    // Fails with FormatError "bad response" (too short, high bit clear) or
    // "bad response type" (a number above 5).
    static ShareResponse decode(const QByteArray& message);
};

} // namespace ombrel
