// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/SessionLock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace ombrel {

class VaultShareClient;

// The network share as the main frame holds it, across vaults: the client, the
// session-lock watch that lasts as long as it, and its end. Used on the UI thread only.
class ShareSession : public QObject {
    Q_OBJECT

public:
    explicit ShareSession(QObject* parent = nullptr);
    ~ShareSession() override;

    const std::shared_ptr<VaultShareClient>& client() const { return _client; }
    // Takes the client as the share: the session lock is watched while it lasts (a
    // lock runs endShare), and its end clears the client and emits ended. An earlier
    // client is sent away.
    void setClient(std::shared_ptr<VaultShareClient> client);
    // Stops the watch and says goodbye to the client; its end follows. Nothing to do
    // without a client or after its end.
    QCoro::Task<void> endShare();

    // How the lock watch asks whether the session is locked.
    LockQuery isSessionLocked = isWindowsSessionLocked;
    QPointer<QTimer> lockWatch;

signals:
    // The client was set or cleared.
    void changed();
    // The share ended; the client is cleared already.
    void ended(const QString& reason);

private:
    void _onClientEnded(const VaultShareClient* client, const QString& reason);
    void _cancelLockWatch();

    std::shared_ptr<VaultShareClient> _client;
};

} // namespace ombrel
