// The network share as the shared state holds it: the client, the session-lock
// watch that lasts as long as it, and the end.
#include "store/GlobalSharedData.h"

#include "share/VaultShareClient.h"

namespace ombrel {

void GlobalSharedData::_cancelLockWatch() {
    delete lockWatch.data();
}

void GlobalSharedData::setShareClient(std::shared_ptr<VaultShareClient> client) {
    _cancelLockWatch();
    if (shareClient && shareClient != client) {
        auto leaving = shareClient->bye();
    }
    shareClient = std::move(client);
    emit shareChanged();
    if (!shareClient) return;
    const VaultShareClient* raw = shareClient.get();
    // Queued: the client must not be let go of while it announces its end.
    connect(
        raw, &VaultShareClient::shareEnded, this,
        [this, raw](const QString& reason) { _onClientEnded(raw, reason); }, Qt::QueuedConnection);
    if (shareClient->isEnded()) {
        QMetaObject::invokeMethod(
            this, [this, raw] { _onClientEnded(raw, QStringLiteral("the connection ended")); },
            Qt::QueuedConnection);
        return;
    }
    lockWatch = watchWindowsLock([this] { auto ending = endShare(); }, isSessionLocked, this);
}

QCoro::Task<void> GlobalSharedData::endShare() {
    _cancelLockWatch();
    const std::shared_ptr<VaultShareClient> client = shareClient;
    if (!client) co_return;
    auto leaving = client->bye();
    co_await leaving;
}

void GlobalSharedData::_onClientEnded(const VaultShareClient* client, const QString& reason) {
    if (shareClient.get() != client) return;
    _cancelLockWatch();
    shareClient.reset();
    emit shareChanged();
    if (onShareEnded) onShareEnded(reason);
}

} // namespace ombrel
