// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/shell/OmbrelMainFrame.h"

#include "core/app/LogCategories.h"
#include "core/app/S.h"
#include "core/crypto/SecureBytes.h"
#include "core/platform/SessionLock.h"
#include "core/platform/SleepWatch.h"
#include "core/share/Completion.h"
#include "core/share/ShareSession.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/calc/CalcPage.h"
#include "gui/kit/Dialogs.h"
#include "gui/kit/Discard.h"
#include "gui/kit/WindowChrome.h"
#include "gui/shell/QuickReturnKey.h"
#include "gui/shell/VaultScreensTakedown.h"
#include "gui/vault/UpgradeDialogs.h"
#include "gui/vault/VaultScreen.h"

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

// A key upgrade left running renames its vault once it reaches its safe point: the
// calculator shown meanwhile then lists the vaults again, or it would look for the old name.
QCoro::Task<> relistWhenUpgradeEnds(QPointer<OmbrelMainFrame> frame) {
    auto upgrade = waitForRunningUpgrade();
    co_await upgrade;
    if (!frame || !frame->showCalc()) co_return;
    if (auto* calc = qobject_cast<CalcPage*>(frame->screen())) calc->_listVaults();
}

} // namespace

OmbrelMainFrame::OmbrelMainFrame(QWidget* parent) : QWidget(parent), _share(new ShareSession(this)) {
    setObjectName(QStringLiteral("mainFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (OmbrelWindow* window = OmbrelWindow::current()) {
        QPointer<OmbrelMainFrame> self(this);
        window->preventClose([self] {
            if (self) self->onWindowClose();
        });
    }
    connect(_share, &ShareSession::ended, this, &OmbrelMainFrame::_onShareEnded);
    QPointer<OmbrelMainFrame> self(this);
    new QuickReturnKey(
        [self] {
            if (!self || !self->_vault) return false;
            self->logout();
            return true;
        },
        this);
    _build();
}

OmbrelMainFrame::~OmbrelMainFrame() {
    if (OmbrelWindow* window = OmbrelWindow::current()) window->preventClose({});
    // The session ends with the frame that holds it, even when nobody left the vault.
    if (_vault) _vault->close();
}

void OmbrelMainFrame::_build() {
    if (_screen) {
        layout()->removeWidget(_screen);
        discardWidget(_screen);
    }
    if (_showCalc) {
        QPointer<OmbrelMainFrame> self(this);
        _screen = new CalcPage(
            [self](const QString& password, VaultHit hit) {
                if (self) self->enterVault(password, std::move(hit));
            },
            *_share, _pickedPhone);
    } else {
        QPointer<OmbrelMainFrame> self(this);
        // A screen on its way out may still ask (a listing that failed as the user
        // left); only the visit it shows can be left through it.
        _screen = new VaultScreen(_vault, _stateSeq, [self, visit = std::weak_ptr<OpenVault>(_vault)] {
            if (self && self->_vault && self->_vault == visit.lock()) self->logout();
        });
    }
    layout()->addWidget(_screen);
    _screen->show();
    // The navigator focuses the frame whenever it comes back on top; the keyboard
    // belongs to whatever the shown screen focuses.
    setFocusProxy(_screen);
    _screen->setFocus(Qt::OtherFocusReason);
}

void OmbrelMainFrame::enterVault(const QString& password, VaultHit hit) {
    _vault = OpenVault::make(secureUtf8(password), std::move(hit));
    _showCalc = false;
    _watchDesktop();
    _build();
}

void OmbrelMainFrame::logout() {
    if (!_vault) return;
    OmbrelWindow* window = OmbrelWindow::current();
    // A viewer's full screen is no size to come back to in the next vault.
    const bool fullScreen = window && window->isFullScreen();
    const std::optional<QSize> vaultSize = window ? window->rememberedVaultSize : std::nullopt;
    takeDownVaultScreens(this);
    // The decrypted records and thumbnails go now, not when the screen is deleted.
    if (auto* shown = qobject_cast<VaultScreen*>(_screen)) shown->folder().resetForLogout();
    _showCalc = true;
    // Also says goodbye to the network phone whose share it was read through: that
    // share lasts as long as its vault is open.
    _vault->close();
    _vault.reset();
    _stopWatchingDesktop();
    ++_stateSeq;
    _build();
    useCalcWindow();
    if (window && fullScreen) window->rememberedVaultSize = vaultSize;
    relistWhenUpgradeEnds(this);
}

void OmbrelMainFrame::_watchDesktop() {
    _stopWatchingDesktop();
    const QDBusConnection bus = _desktopBus.value_or(QDBusConnection::systemBus());
    QPointer<OmbrelMainFrame> self(this);
    auto leave = [self] {
        if (self) self->logout();
    };
    _lockWatch = watchWindowsLock(leave, [bus] { return isSessionLockedOn(bus); }, this);
    _sleepWatch = new SleepWatch(bus, leave, this);
}

// Either may be what called logout: both go once control is back in the event loop. The
// sleep inhibitor goes with its watch.
void OmbrelMainFrame::_stopWatchingDesktop() {
    if (_lockWatch) {
        _lockWatch->stop();
        _lockWatch->deleteLater();
    }
    if (_sleepWatch) _sleepWatch->deleteLater();
}

// Called only while the frame exists; viewers and dialogs may cover it.
void OmbrelMainFrame::_onShareEnded(const QString&) {
    if (!_showCalc && _vault->shareClient()) logout();
    showSnackBar(this, S::share_ended());
}

QCoro::Task<> OmbrelMainFrame::onWindowClose() {
    if (QWidget* top = window()) top->hide();
    QPointer<OmbrelMainFrame> self(this);
    // A phone that never answers must not keep the program alive.
    auto goodbye = awaitAtMost(_share->endShare(), kCloseStepLimit);
    co_await goodbye;
    // The database closes synchronously; a failure must not keep the program alive.
    try {
        if (self && self->_vault) self->_vault->close();
    } catch (...) {
        logSwallowed(lcVault, "vault not closed cleanly");
    }
    QCoreApplication::exit(0);
}

} // namespace ombrel
