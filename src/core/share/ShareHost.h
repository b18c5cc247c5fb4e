// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/SecureBytes.h"
#include "core/share/Completion.h"
#include "core/share/NoisePrimitives.h"
#include "core/share/ShareInvite.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace ombrel {

class ShareChannel;

// Waits for one phone: listens on every IPv4 interface on a port the system picks,
// with a fresh static key and psk that only its invitation carries. Up to four
// handshakes run at once; the first to finish wins and the host stops listening.
// It stops by itself when the invitation expires.
//
// Held in a shared pointer: each handshake holds the host while it runs.
class ShareHost : public QObject, public std::enable_shared_from_this<ShareHost> {
    Q_OBJECT
public:
    static constexpr int kMaxHandshakes = 4;
    // How long an invitation is valid; shorter only in tests.
    static inline std::chrono::milliseconds lifetime{120'000};

    // `name` is the computer's name; it is cut to 64 UTF-16 code units. Fails with
    // SocketError when no port can be bound.
    static QCoro::Task<std::shared_ptr<ShareHost>> start(QString name);
    // This computer's private IPv4 addresses, in the order the system lists them.
    static QStringList privateIPv4Addresses();
    // Those of `addresses` a phone on the local network can reach: 10.0.0.0/8,
    // 172.16.0.0/12 and 192.168.0.0/16.
    static QStringList _privateOf(const QList<QHostAddress>& addresses);

    ~ShareHost() override;

    const QString& name() const { return _name; }
    const ShareInvite& invite() const { return _invite; }
    quint16 port() const;
    int handshaking() const { return _handshaking; }
    bool isListening() const;

    // The first phone's channel, handshake done; fails with TimeoutError "the share
    // code expired" when the host closes first.
    QCoro::Task<std::shared_ptr<ShareChannel>> connected();
    // Stops listening (channels already accepted are left alone).
    void close();

private:
    ShareHost(QString name);
    void _onSocket(QTcpSocket* socket);
    static QCoro::Task<void> _handshake(std::shared_ptr<ShareHost> self, QTcpSocket* socket);

    QString _name;
    QTcpServer* _server;
    NoiseKeyPair _key;
    SecureBytes _psk;
    ShareInvite _invite;
    QTimer _expiryTimer;
    int _handshaking = 0;
    Completion<std::shared_ptr<ShareChannel>> _connected{this};
};

} // namespace ombrel
