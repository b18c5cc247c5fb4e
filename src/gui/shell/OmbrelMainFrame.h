// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/phone/ShellCalls.h"
#include "core/vault/OpenVault.h"

#include <QDBusConnection>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QTimer;

namespace ombrel {

class ShareSession;
class SleepWatch;

// The home screen: the calculator, or an open vault. It owns the switch between the
// two: the calculator calls enterVault when a password found a vault; the vault screen
// calls logout when the user leaves it, and so do the quick-return key, the desktop
// session's lock and the computer's sleep while a vault is open. It holds what outlives
// either screen: the one open vault, the network share and the phone picked in the
// calculator's menu. It also turns the window's close request into its own orderly end.
class OmbrelMainFrame : public QWidget {
    Q_OBJECT
public:
    explicit OmbrelMainFrame(QWidget* parent = nullptr);
    ~OmbrelMainFrame() override;

    // Shows the vault the calculator found (on disk, on a phone attached by USB, or
    // shared by the network phone) in a vault screen, which opens it.
    void enterVault(const QString& password, VaultHit hit);
    // Leaves the vault at once, from whatever shows it: videos stopped and released,
    // menus, dialogs and pages over the frame closed, running jobs told to stop at their
    // next safe point, the shown folder and its thumbnails let go, the session closed;
    // then the window takes the calculator's shape and shows a fresh calculator.
    void logout();
    // logind is read over `bus` instead of the system bus from the next vault on.
    void watchDesktopOn(QDBusConnection bus) { _desktopBus = std::move(bus); }
    // The window's close request: hides the window at once, says goodbye to the
    // network phone and closes the vault's database (each given at most 2 s), and ends
    // the process with exit code 0.
    QCoro::Task<> onWindowClose();

    bool showCalc() const { return _showCalc; }
    int stateSeq() const { return _stateSeq; }
    QWidget* screen() const { return _screen; }
    // The vault being shown; null on the calculator.
    const std::shared_ptr<OpenVault>& vault() const { return _vault; }
    // The network phone's share: a vault it shares opens and closes within it.
    ShareSession& share() const { return *_share; }
    // The phone whose vaults the calculator looks in; the pick outlives vault visits.
    const std::optional<PickedFolder>& pickedPhone() const { return _pickedPhone; }

private:
    void _build();
    void _onShareEnded(const QString& reason);
    void _watchDesktop();
    void _stopWatchingDesktop();

    bool _showCalc = true;
    int _stateSeq = 0;
    QWidget* _screen = nullptr;
    std::shared_ptr<OpenVault> _vault;
    ShareSession* _share;
    std::optional<PickedFolder> _pickedPhone;
    std::optional<QDBusConnection> _desktopBus;
    // While a vault is open: the session's lock and the computer's sleep leave it.
    QPointer<QTimer> _lockWatch;
    QPointer<SleepWatch> _sleepWatch;
};

} // namespace ombrel
