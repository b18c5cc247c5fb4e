#include "app/OmbrelMainFrame.h"

#include "app/Dialogs.h"
#include "app/Discard.h"
#include "app/LogCategories.h"
#include "app/Navigator.h"
#include "app/S.h"
#include "app/WindowChrome.h"
#include "calc/CalcPage.h"
#include "crypto/AesEncrypt.h"
#include "phone/PhoneVaultFiles.h"
#include "share/Completion.h"
#include "share/NetworkVaultFiles.h"
#include "share/ShareChannel.h"
#include "share/VaultShareClient.h"
#include "store/DiskVaultFiles.h"
#include "store/GlobalSharedData.h"
#include "vault/Vault.h"
#include "vault/ItemActions.h"
#include "video/MemoryVideo.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace ombrel {

namespace {

// How long each clean-up step of closing the window may hold the program up.
constexpr std::chrono::milliseconds kCloseStepLimit{2000};

QCoro::Task<> settle(QCoro::Task<> task, std::shared_ptr<Completion<bool>> done) {
    try {
        co_await task;
    } catch (...) {
        // The program is ending: a failed goodbye changes nothing.
        logSwallowed(lcApp, "closing step failed");
    }
    done->complete(true);
}

// Waits for the task, but no longer than limit; the task goes on after a time-out.
QCoro::Task<> awaitAtMost(QCoro::Task<> task, std::chrono::milliseconds limit) {
    const auto context = std::make_shared<QObject>();
    const auto done = std::make_shared<Completion<bool>>(context.get());
    auto settling = settle(std::move(task), done);
    QTimer::singleShot(limit, context.get(), [done] { done->complete(false); });
    auto waiting = done->wait();
    co_await waiting;
}

} // namespace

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
                                      std::optional<PhoneVaultLocation> phone,
                                      std::shared_ptr<VaultShareClient> network) {
            if (self) self->enterVault(password, name, std::move(secrets), std::move(phone), std::move(network));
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
                                 std::optional<VaultSecrets> secrets, std::optional<PhoneVaultLocation> phone,
                                 std::shared_ptr<VaultShareClient> network) {
    gsd.setPassword(password);
    gsd.secrets = std::move(secrets);
    gAesEnc = std::make_shared<const AesEncrypt>(password);
    if (network) {
        gsd.vaultPath = QStringLiteral("net:/") + vaultFolderName;
        const QString phoneName = network->channel()->peerName();
        gsd.vaultFiles = std::make_shared<NetworkVaultFiles>(std::move(network), gsd.vaultPath, phoneName);
    } else if (phone) {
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
    // A network phone's share lasts as long as its vault is open.
    if (std::dynamic_pointer_cast<NetworkVaultFiles>(gsd.vaultFiles)) {
        auto ending = gsd.endShare();
    }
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

// Called only while the frame exists; viewers and dialogs may cover it.
void OmbrelMainFrame::_onShareEnded(const QString&) {
    if (!_showCalc && std::dynamic_pointer_cast<NetworkVaultFiles>(gsd.vaultFiles)) {
        if (Navigator* navigator = Navigator::of(this)) navigator->popToFirst();
        logout();
    }
    showSnackBar(this, S::share_ended());
}

QCoro::Task<> OmbrelMainFrame::onWindowClose() {
    if (QWidget* top = window()) top->hide();
    // A phone that never answers must not keep the program alive.
    auto goodbye = awaitAtMost(gsd.endShare(), kCloseStepLimit);
    co_await goodbye;
    // The database closes synchronously; a failure must not keep the program alive.
    try {
        cleanupShareCacheFiles();
        gsd.persistence->close();
    } catch (...) {
        logSwallowed(lcVault, "vault not closed cleanly");
    }
    QCoreApplication::exit(0);
}

} // namespace ombrel
