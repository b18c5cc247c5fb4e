// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/share/Completion.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace ombrel {

class ShareHost;
class ShareSession;
class VaultShareClient;

// The Connect to Phone screen: shows a fresh invitation as a QR code with its
// countdown, then the phone's confirmation code to compare, and hands the confirmed
// and allowed connection to the share session. It pops itself when the codes differ
// or the user is done; closed before that, it ends what it started (the host, or
// the connection whose codes were being compared, with a goodbye).
class ConnectPhonePage : public QWidget {
    Q_OBJECT
public:
    enum class Stage { starting, showingCode, waitingForAllow, connected, expired, failed };

    // After this long without a phone, the firewall warning replaces the hint.
    static inline std::chrono::milliseconds firewallSuspectAfter{30'000};

    explicit ConnectPhonePage(ShareSession& share, QWidget* parent = nullptr);
    ~ConnectPhonePage() override;

    Stage stage() const { return _stage; }
    int secondsLeft() const { return _secondsLeft; }
    const std::shared_ptr<ShareHost>& host() const { return _host; }
    bool _suspectFirewall() const;

    // Makes a new invitation, closing the previous one; the screen's run.
    QCoro::Task<void> _start();
    void redraw();

private:
    // Whether the codes match; its own object so that a run can wait for it even
    // while the screen goes away.
    struct Confirm {
        QObject context;
        Completion<bool> result{&context};
    };

    void _tick();
    void _close();
    void _choose(bool match);
    void _setFailed(const QString& text);
    QWidget* _firewallWarning();

    QPointer<ShareSession> _share;
    Stage _stage = Stage::starting;
    std::shared_ptr<ShareHost> _host;
    std::shared_ptr<VaultShareClient> _client; // while the codes are compared
    QString _code;
    QString _peerName;
    QString _errorText;
    QTimer _countdown;
    int _secondsLeft = 0;
    QElapsedTimer _shownAt;
    std::shared_ptr<Confirm> _confirm;
    bool _chosen = false, _matched = false;
    bool _firewallShown = false;
    quint64 _run = 0; // the current run; an earlier one changes nothing
    QVBoxLayout* _content;
    QLabel* _expiresIn = nullptr;
};

} // namespace ombrel
