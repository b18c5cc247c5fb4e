// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace ombrel {

// What the PC's QR code tells a phone: where to connect and the keys of this one
// invitation.
struct ShareInvite {
    static constexpr char kPrefix[] = "OBSHARE1:";
    static constexpr int kVersion = 1;

    QString name;          // the PC's name, at most 64 UTF-16 code units
    QStringList addresses; // private IPv4 addresses, dotted decimal
    quint16 port = 0;
    QByteArray publicKey; // the PC's static X25519 public key, 32 bytes
    SecureBytes psk;      // 32 bytes
    QDateTime expiresAt;

    // "OBSHARE1:" + base64url (with "=") of the compact JSON object with the keys
    // v, n, a, p, k, s, e in that order.
    QString encode() const;
};

} // namespace ombrel
