// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

namespace ombrel {

// The confirmation code both screens show: the first 20 bits of the final
// handshake hash as four Crockford base32 characters, "XX-XX".
QString shortCode(QByteArrayView handshakeHash);

} // namespace ombrel
