// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/ShareSession.h"

#include "core/share/VaultShareClient.h"

namespace ombrel {

// Holds one share client at a time and ties a session-lock watch to it. Setting a client replaces
// the watch and says goodbye to a different earlier one. A lock starts the goodbye, and the
// client's end, delivered through the event loop, clears it and tells listeners.
ShareSession::ShareSession(QObject* parent) : QObject(parent) {}

ShareSession::~ShareSession() = default;

void ShareSession::_cancelLockWatch() {
    delete lockWatch.data();
}

void ShareSession::setClient(std::shared_ptr<VaultShareClient> client) {
    _cancelLockWatch();
    if (_client && _client != client) {
        auto leaving = _client->bye();
    }
    _client = std::move(client);
    emit changed();
    if (!_client) return;
    const VaultShareClient* raw = _client.get();
    // Queued: the client must not be let go of while it announces its end.
    connect(
        raw, &VaultShareClient::shareEnded, this,
        [this, raw](const QString& reason) { _onClientEnded(raw, reason); }, Qt::QueuedConnection);
    // A client that ended earlier announced it before the connection above, so its end is posted
    // here by hand and no watch is started.
    if (_client->isEnded()) {
        QMetaObject::invokeMethod(
            this, [this, raw] { _onClientEnded(raw, QStringLiteral("the connection ended")); },
            Qt::QueuedConnection);
        return;
    }
    lockWatch = watchWindowsLock([this] { auto ending = endShare(); }, isSessionLocked, this);
}

QCoro::Task<void> ShareSession::endShare() {
    _cancelLockWatch();
    const std::shared_ptr<VaultShareClient> client = _client;
    if (!client) co_return;
    auto leaving = client->bye();
    co_await leaving;
}

void ShareSession::_onClientEnded(const VaultShareClient* client, const QString& reason) {
    // A queued end from a client replaced meanwhile must not clear the current one.
    if (_client.get() != client) return;
    _cancelLockWatch();
    _client.reset();
    emit changed();
    emit ended(reason);
}

} // namespace ombrel
