#pragma once

#include "core/phone/ShellCalls.h"
#include "core/vault/OpenVault.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace ombrel {

class ShareSession;

// The home screen: the calculator, or an open vault. It owns the switch between the
// two: the calculator calls enterVault when a password found a vault; the vault screen
// calls logout when the user leaves it. It holds what outlives either screen: the one
// open vault, the network share and the phone picked in the calculator's menu. It also
// turns the window's close request into its own orderly end.
class OmbrelMainFrame : public QWidget {
    Q_OBJECT
public:
    explicit OmbrelMainFrame(QWidget* parent = nullptr);
    ~OmbrelMainFrame() override;

    // Shows the vault the calculator found (on disk, on a phone attached by USB, or
    // shared by the network phone) in a vault screen, which opens it.
    void enterVault(const QString& password, VaultHit hit);
    // Closes the vault and shows a fresh calculator.
    void logout();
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

    bool _showCalc = true;
    int _stateSeq = 0;
    QWidget* _screen = nullptr;
    std::shared_ptr<OpenVault> _vault;
    ShareSession* _share;
    std::optional<PickedFolder> _pickedPhone;
};

} // namespace ombrel
