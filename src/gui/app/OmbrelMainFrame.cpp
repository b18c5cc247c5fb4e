#include "app/OmbrelMainFrame.h"

#include "app/Dialogs.h"
#include "app/Discard.h"
#include "app/Navigator.h"
#include "app/S.h"
#include "app/WindowChrome.h"
#include "calc/CalcPage.h"
#include "crypto/AesEncrypt.h"
#include "phone/PhoneVaultFiles.h"
#include "store/DiskVaultFiles.h"
#include "store/GlobalSharedData.h"
#include "vault/Vault.h"
#include "vault/ItemActions.h"
#include "video/MemoryVideo.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace ombrel {

OmbrelMainFrame::OmbrelMainFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (OmbrelWindow* window = OmbrelWindow::current()) {
        QPointer<OmbrelMainFrame> self(this);
        window->preventClose([self] {
            if (self) self->onWindowClose();
        });
    }
    gsd.onShareEnded = [self = QPointer<OmbrelMainFrame>(this)](const QString& reason) {
        if (self) self->_onShareEnded(reason);
    };
    _build();
}

OmbrelMainFrame::~OmbrelMainFrame() {
    if (OmbrelWindow* window = OmbrelWindow::current()) window->preventClose({});
    gsd.onShareEnded = nullptr;
}

void OmbrelMainFrame::_build() {
    if (_screen) {
        layout()->removeWidget(_screen);
        discardWidget(_screen);
    }
    if (_showCalc) {
        QPointer<OmbrelMainFrame> self(this);
        _screen = new CalcPage([self](const QString& password, const QString& name, std::optional<VaultSecrets> secrets,
                                      std::optional<PhoneVaultLocation> phone) {
            if (self) self->enterVault(password, name, std::move(secrets), std::move(phone));
        });
    } else {
        QPointer<OmbrelMainFrame> self(this);
        _screen = new Vault(_stateSeq, [self] {
            if (self) self->logout();
        });
    }
    layout()->addWidget(_screen);
    _screen->show();
    // The navigator focuses the frame whenever it comes back on top; the keyboard
    // belongs to whatever the shown screen focuses.
    setFocusProxy(_screen);
    _screen->setFocus(Qt::OtherFocusReason);
}

void OmbrelMainFrame::enterVault(const QString& password, const QString& vaultFolderName,
                                 std::optional<VaultSecrets> secrets, std::optional<PhoneVaultLocation> phone) {
    gsd.setPassword(password);
    gsd.secrets = std::move(secrets);
    gAesEnc = std::make_shared<const AesEncrypt>(password);
    if (phone) {
        gsd.vaultPath = QStringLiteral("phone:/") + vaultFolderName;
        gsd.vaultFiles = std::make_shared<PhoneVaultFiles>(*std::move(phone), gsd.vaultPath);
    } else {
        gsd.vaultPath = gsd.dataDir + QLatin1Char('/') + vaultFolderName;
        gsd.vaultFiles = DiskVaultFiles::instance();
    }
    gsd.curDir = gsd.vaultPath;
    _showCalc = false;
    _build();
}

void OmbrelMainFrame::logout() {
    // Copies handed to other programs live until the vault is left.
    cleanupShareCacheFiles();
    useCalcWindow();
    _showCalc = true;
    gsd.persistence->close();
    gsd.vaultFiles->close(); // not awaited: a new vault may open while it finishes
    gsd.vaultFiles = DiskVaultFiles::instance();
    gsd.resetForLogout();
    // No address of this vault's videos opens any more.
    clearMemoryVideos();
    gsd.setPassword(QString());
    gsd.secrets.reset();
    gsd.dataDir = gsd.defaultDataDir;
    ++_stateSeq;
    _build();
}

void OmbrelMainFrame::_onShareEnded(const QString&) {
    if (!isVisible()) return;
    if (!_showCalc && gsd.vaultPath.startsWith(QLatin1String("net:/"))) {
        if (Navigator* navigator = Navigator::of(this)) navigator->popToFirst();
        logout();
    }
    showSnackBar(this, S::share_ended());
}

void OmbrelMainFrame::onWindowClose() {
    if (QWidget* top = window()) top->hide();
    // The database closes synchronously; a failure must not keep the program alive.
    try {
        cleanupShareCacheFiles();
        gsd.persistence->close();
    } catch (...) {
    }
    QCoreApplication::exit(0);
}

} // namespace ombrel
