#pragma once

#include "crypto/VaultNames.h"
#include "phone/ShellCalls.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class VaultShareClient;

// The home screen: the calculator, or an open vault. It owns the switch between the
// two: the calculator calls enterVault when a password found a vault; the vault screen
// calls logout when the user leaves it. It also turns the window's close request into
// its own orderly end.
class OmbrelMainFrame : public QWidget {
    Q_OBJECT
public:
    explicit OmbrelMainFrame(QWidget* parent = nullptr);
    ~OmbrelMainFrame() override;

    // Opens a vault on disk (the caller has set gsd.dataDir to its data folder), the
    // vault found on a phone attached by USB, or the one the network phone shares.
    void enterVault(const QString& password, const QString& vaultFolderName,
                    std::optional<VaultSecrets> secrets = std::nullopt,
                    std::optional<PhoneVaultLocation> phone = std::nullopt,
                    std::shared_ptr<VaultShareClient> network = nullptr);
    // Leaves the vault and shows a fresh calculator.
    void logout();
    // The window's close request: hides the window at once, says goodbye to the
    // network phone and closes the vault's database (each given at most 2 s), and ends
    // the process with exit code 0.
    QCoro::Task<> onWindowClose();

    bool showCalc() const { return _showCalc; }
    int stateSeq() const { return _stateSeq; }
    QWidget* screen() const { return _screen; }

private:
    void _build();
    void _onShareEnded(const QString& reason);

    bool _showCalc = true;
    int _stateSeq = 0;
    QWidget* _screen = nullptr;
};

} // namespace ombrel
