// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/share/ShareInvite.h"
#include "core/share/ShareRequest.h"
#include "core/share/ShareResponse.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ombrel::test {

// The phone's half of the message formats: it reads requests and invitations and
// writes responses, the opposite of what the PC does.

struct PhoneRequest {
    int type = 0; // a ShareRequestType code, or whatever the PC sent
    std::uint32_t id = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    QString path;
};

// Throws FormatError "bad request" when shorter than the 17-byte header or the
// path is not UTF-8.
PhoneRequest decodeRequest(const QByteArray& message);

QByteArray encodeResponse(ShareResponseType type, std::uint32_t id, bool last = false,
                          const QByteArray& payload = {});

// The invitation behind an "OBSHARE1:" text; FormatError "bad invitation" otherwise.
ShareInvite decodeInvite(const QString& text);

} // namespace ombrel::test
