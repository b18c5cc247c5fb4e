// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/ShareHost.h"

#include "core/Errors.h"
#include "core/app/LogCategories.h"
#include "core/crypto/Random.h"
#include "core/share/ShareChannel.h"
#include "core/share/ShareProtocol.h"

#include <QDateTime>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>

namespace ombrel {

namespace {

// Listens for a limited time and gives the first phone that completes a handshake to whoever
// awaits connected(). start fills the invite and wires up the expiry timer and the server; each
// accepted socket then goes through _onSocket into its own _handshake coroutine. These coroutines
// share the _handshaking count and the _connected result, which the first success completes and
// close() otherwise fails.
constexpr qsizetype kMaxNameLength = 64;

void drop(QTcpSocket* socket) {
    socket->abort();
    // Deletion waits for the event loop, as this runs inside the server's newConnection handler.
    socket->deleteLater();
}

} // namespace

ShareHost::ShareHost(QString name)
    : _name(std::move(name)), _server(new QTcpServer(this)), _key(noiseNewStaticKey()),
      _psk(share::kKeySize) {}

ShareHost::~ShareHost() {
    close();
}

QCoro::Task<std::shared_ptr<ShareHost>> ShareHost::start(QString name) {
    if (name.size() > kMaxNameLength) name.truncate(kMaxNameLength);
    std::shared_ptr<ShareHost> host(new ShareHost(std::move(name)));
    // Port 0 lets the system choose; the real port is read back for the invite below.
    if (!host->_server->listen(QHostAddress::AnyIPv4, 0))
        throw SocketError(host->_server->errorString());
    // Must come before the invite copies the key.
    secureRandom(host->_psk.data(), host->_psk.size());
    ShareInvite& invite = host->_invite;
    invite.name = host->_name;
    invite.addresses = privateIPv4Addresses();
    invite.port = host->_server->serverPort();
    invite.publicKey = host->_key.publicKey();
    invite.psk = host->_psk;
    invite.expiresAt = QDateTime::currentDateTimeUtc().addMSecs(lifetime.count());

    // The handlers capture a plain pointer: a shared one, held by the host's own server, would
    // keep the host alive for good.
    ShareHost* raw = host.get();
    host->_expiryTimer.setSingleShot(true);
    connect(&host->_expiryTimer, &QTimer::timeout, raw, &ShareHost::close);
    host->_expiryTimer.start(lifetime);
    connect(host->_server, &QTcpServer::newConnection, raw, [raw] {
        // One signal may stand for several waiting connections.
        while (raw->_server->hasPendingConnections())
            raw->_onSocket(raw->_server->nextPendingConnection());
    });
    co_return host;
}

QStringList ShareHost::_privateOf(const QList<QHostAddress>& addresses) {
    QStringList out;
    for (const QHostAddress& a : addresses) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback() || a.isLinkLocal())
            continue;
        const quint32 ip = a.toIPv4Address();
        const quint32 first = ip >> 24, second = (ip >> 16) & 0xFF;
        if (first == 10 || (first == 172 && second >= 16 && second <= 31) ||
            (first == 192 && second == 168))
            out.append(a.toString());
    }
    return out;
}

QStringList ShareHost::privateIPv4Addresses() {
    QList<QHostAddress> addresses;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (i.flags().testFlag(QNetworkInterface::IsLoopBack)) continue;
        for (const QNetworkAddressEntry& e : i.addressEntries())
            addresses.append(e.ip());
    }
    return _privateOf(addresses);
}

quint16 ShareHost::port() const {
    return _invite.port;
}

bool ShareHost::isListening() const {
    return _server->isListening();
}

QCoro::Task<std::shared_ptr<ShareChannel>> ShareHost::connected() {
    // Holds the host for as long as the caller waits.
    const auto self = shared_from_this();
    auto waiting = _connected.wait();
    co_return co_await waiting;
}

void ShareHost::close() {
    _expiryTimer.stop();
    _server->close();
    _connected.fail(TimeoutError(QStringLiteral("the share code expired")));
}

void ShareHost::_onSocket(QTcpSocket* socket) {
    // Handshakes still running count towards the limit, so idle connections cannot pile up without
    // bound.
    if (_connected.isComplete() || _handshaking >= kMaxHandshakes) {
        drop(socket);
        return;
    }
    ++_handshaking;
    // The task object goes away at once, but the coroutine runs on; the shared pointer passed to
    // it keeps the host alive.
    auto running = _handshake(shared_from_this(), socket);
}

QCoro::Task<void> ShareHost::_handshake(std::shared_ptr<ShareHost> self, QTcpSocket* socket) {
    std::shared_ptr<ShareChannel> channel;
    try {
        auto accepting = ShareChannel::acceptHandshake(socket, self->_key, self->_psk, self->_name);
        channel = co_await accepting;
    } catch (...) {
        logSwallowed(lcShare, "phone handshake given up");
        // The channel closed itself; the code stays shown for other phones.
        --self->_handshaking;
        co_return;
    }
    --self->_handshaking;
    // Several handshakes can overlap, so the result may have been settled during the wait.
    if (self->_connected.isComplete()) {
        channel->close(); // another phone was first
        co_return;
    }
    // Completed before close(), which would otherwise fail the waiting caller with the expiry
    // error.
    self->_connected.complete(channel);
    self->close();
}

} // namespace ombrel
