// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/video/VaultVideoPlayer.h"

#include "core/store/SafeName.h"
#include "core/vault/OpenVault.h"
#include "core/video/StreamAddresses.h"
#include "core/video/StreamBridge.h"
#include "gui/kit/KeyboardListener.h"
#include "gui/kit/PictureView.h"
#include "gui/kit/WindowChrome.h"
#include "gui/video/MpvVideoView.h"
#include "gui/video/VideoControlBar.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>

namespace ombrel {

namespace {
// Plays one video item in its own player and lays a fading control bar over the picture. The
// constructor builds player, view and bar, then waits: load() runs on the view's ready signal or
// when _renderWait ends, whichever comes first. From then on _isCurrent decides between playing
// and pausing. Pointer moves and handled keys go to showBar(), which restarts the timer behind
// hideBar(). release() takes everything down in the order bar, view, player, and the null pointers
// it leaves are what the other methods test.
MediaPlayer::Settings& overrides() {
    static MediaPlayer::Settings settings;
    return settings;
}
} // namespace

bool VaultVideoPlayer::canDrawVideo() {
    // These platforms have no OpenGL surfaces for widgets (the toolkit cannot show a
    // QOpenGLWidget there): the player then plays without a picture.
    static const QStringList withoutOpenGL{QStringLiteral("offscreen"), QStringLiteral("minimal"),
                                           QStringLiteral("vnc"), QStringLiteral("linuxfb")};
    return !withoutOpenGL.contains(QGuiApplication::platformName());
}

void VaultVideoPlayer::setPlayerOverrides(MediaPlayer::Settings settings) {
    // Call this before a page is built, since the constructor hands these settings to its player.
    overrides() = std::move(settings);
}

QString VaultVideoPlayer::getItemUrl(const OpenVault& vault, const CurDirEntry& item) {
    // An entry without info still gets an address, with a size of 0, but the entry itself must not
    // be null.
    return videoStreamAddress(vault.files(), vault.key(), item->path,
                              item->info ? item->info->fileSize() : 0);
}

// The address is taken while the vault is surely open: the page may load later.
VaultVideoPlayer::VaultVideoPlayer(const OpenVault& vault, CurDirEntry item, bool isCurrent, QWidget* parent)
    : QWidget(parent), _item(std::move(item)), _url(getItemUrl(vault, _item)), _isCurrent(isCurrent),
      _loading(new PictureView(this)), _failure(new QLabel(this)) {
    setObjectName(QStringLiteral("videoPage"));
    // Without tracking, move events would come only while a button is held, and the bar would not
    // appear on a plain pointer move.
    setMouseTracking(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    _loading->setObjectName(QStringLiteral("videoLoading"));
    _loading->setAttribute(Qt::WA_TransparentForMouseEvents);
    _failure->setObjectName(QStringLiteral("videoFailure"));
    _failure->setAlignment(Qt::AlignCenter);
    _failure->setWordWrap(true);
    _failure->setAttribute(Qt::WA_TransparentForMouseEvents);
    _failure->setStyleSheet(
        QStringLiteral("color: rgba(255, 255, 255, 200); font-size: 16px; background: black;"));
    _failure->hide();

    try {
        _player = std::make_unique<MediaPlayer>(overrides());
        StreamBridge::attach(_player->handle());
    } catch (const std::exception&) {
        // Also drops a player already made when attach() throws. The early return leaves _view,
        // _bar and _barFade null and both timers unstarted.
        _player.reset();
        showFailure();
        return;
    }
    if (canDrawVideo()) {
        _view = new MpvVideoView(_player->handle(), this);
        // Puts the view below the loading picture and the failure label, which were created before
        // it and would otherwise be covered.
        _view->lower();
    }
    _bar = new VideoControlBar(_player.get(), this);
    _barOpacity = new QGraphicsOpacityEffect(_bar);
    _barOpacity->setOpacity(0);
    _bar->setGraphicsEffect(_barOpacity);
    _bar->hide();
    _barFade = new QPropertyAnimation(_barOpacity, "opacity", this);
    _barFade->setDuration(kFadeMs);
    connect(_barFade, &QPropertyAnimation::finished, this, [this] {
        // A fade-in finishes here too; only an opacity of 0 means that the bar has faded out.
        if (_barOpacity->opacity() == 0) _bar->hide();
    });
    _hideBar.setSingleShot(true);
    _hideBar.setInterval(kHideBarMs);
    connect(&_hideBar, &QTimer::timeout, this, &VaultVideoPlayer::hideBar);

    connect(_bar, &VideoControlBar::previous, this, [this] { emit goTo(-1); });
    connect(_bar, &VideoControlBar::next, this, [this] { emit goTo(1); });
    // Through the window's full-screen state, which the title bar's button shows too.
    connect(_bar, &VideoControlBar::fullScreen, this, [] { setViewerFullScreen(!fullScreenState().value()); });
    connect(_player.get(), &MediaPlayer::stateChanged, this, &VaultVideoPlayer::redraw);
    connect(_player.get(), &MediaPlayer::fileLoaded, this, [this] { _loading->hide(); });
    connect(_player.get(), &MediaPlayer::loadFailed, this, &VaultVideoPlayer::showFailure);

    // Space and M reach the page while the viewer has the keyboard.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* keys = qobject_cast<KeyboardListener*>(w)) {
            // Only the nearest listener among the ancestors is watched, and they are searched just
            // this once, so the page needs its parent at construction.
            keys->installEventFilter(this);
            break;
        }

    // The video output needs the render context before the file is loaded.
    _renderWait.setSingleShot(true);
    // Without a view there is nothing to wait for, and load() runs on the next pass of the event
    // loop.
    _renderWait.setInterval(_view ? kRenderWaitMs : 0);
    connect(&_renderWait, &QTimer::timeout, this, &VaultVideoPlayer::load);
    if (_view) connect(_view, &MpvVideoView::ready, this, &VaultVideoPlayer::load);
    _renderWait.start();
    layoutChildren();
}

VaultVideoPlayer::~VaultVideoPlayer() {
    // Members are destroyed before QWidget deletes its children, so without this call the player
    // would go while the bar and the view still point to it.
    release();
}

void VaultVideoPlayer::release() {
    _renderWait.stop();
    _hideBar.stop();
    // The bar reads the player.
    if (_barFade) _barFade->stop();
    delete _bar;
    _bar = nullptr;
    // The effect belonged to the bar and was deleted with it. _barFade stays, so its users must
    // test _bar first.
    _barOpacity = nullptr;
    // The render context goes before its player.
    delete _view;
    _view = nullptr;
    _player.reset();
}

void VaultVideoPlayer::load() {
    // The ready signal and the timer can both arrive; the flag lets only the first one load.
    if (_loadAsked || !_player) return;
    _loadAsked = true;
    _renderWait.stop();
    _player->load(_url);
    // setCurrent() may have changed _isCurrent while the load was waiting, so the state is applied
    // here again.
    if (_isCurrent)
        _player->play();
    else
        _player->pause();
}

void VaultVideoPlayer::setCurrent(bool current) {
    // A repeated call with the same value stops here and so does not restart a video that the user
    // has paused.
    if (current == _isCurrent) return;
    _isCurrent = current;
    if (!_player) return;
    if (current)
        _player->play();
    else
        _player->pause();
}

void VaultVideoPlayer::showFailure() {
    _failed = true;
    _loading->hide();
    const QString name =
        _item && _item->info ? lastPathComponent(_item->info->origPath()) : QString();
    _failure->setText(QStringLiteral("\u26A0\n") + name);
    _failure->show();
    // The label fills the page with black, so raising it also covers a bar that is showing;
    // _failed then keeps showBar() from bringing the bar back up.
    _failure->raise();
}

void VaultVideoPlayer::redraw() {
    // A hidden bar skips state changes; showBar() redraws it before it appears.
    if (_bar && _bar->isVisible()) _bar->redraw();
}

bool VaultVideoPlayer::barShown() const {
    // Turns false as soon as a fade-out starts, because the end value is then 0 although the bar
    // stays visible until the fade is over.
    return _bar && _bar->isVisible() && _barOpacity->opacity() > 0 &&
           _barFade->endValue().toDouble() > 0;
}

void VaultVideoPlayer::showBar() {
    if (!_bar || _failed) return;
    _hideBar.start();
    // An end value of 1 means the bar is shown or fading in, so further moves only extend the
    // timer. During a fade-out it is 0, and the code below turns the fade round.
    if (_bar->isVisible() && _barFade->endValue().toDouble() == 1.0) return;
    _bar->redraw();
    _bar->show();
    _bar->raise();
    fadeBar(true);
}

void VaultVideoPlayer::hideBar() {
    if (!_bar) return;
    // Not while the pointer rests on the bar or the seek bar is being dragged.
    if (_bar->underMouse() || _bar->seekBar()->isSliderDown()) {
        // The timer is single-shot and has just run out; unless restarted, it would not check
        // again after the pointer leaves the bar.
        _hideBar.start();
        return;
    }
    fadeBar(false);
}

void VaultVideoPlayer::fadeBar(bool in) {
    _barFade->stop();
    // Starting from the present opacity avoids a jump: a fade-out caught at 0.4 goes from 0.4 back
    // to 1.
    _barFade->setStartValue(_barOpacity->opacity());
    _barFade->setEndValue(in ? 1.0 : 0.0);
    _barFade->start();
}

void VaultVideoPlayer::mouseMoveEvent(QMouseEvent* event) {
    showBar();
    event->ignore(); // a drag still swipes the viewer
}

bool VaultVideoPlayer::handleKey(QKeyEvent* event) {
    // The player and the bar are made and released together, so a live player means that _bar can
    // be used below without a test.
    if (!_player || !_isCurrent || event->type() != QEvent::KeyPress) return false;
    switch (event->key()) {
    case Qt::Key_Space:
        _bar->playOrPause();
        showBar();
        return true;
    case Qt::Key_M:
        _player->toggleMute();
        showBar();
        return true;
    default:
        return false;
    }
}

void VaultVideoPlayer::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event))
        event->accept();
    else
        event->ignore();
}

bool VaultVideoPlayer::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps a handled key from the watched listener; other keys still reach it.
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
    return QWidget::eventFilter(watched, event);
}

void VaultVideoPlayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void VaultVideoPlayer::layoutChildren() {
    const QRect all = rect();
    if (_view) _view->setGeometry(all);
    _loading->setGeometry(all);
    _failure->setGeometry(all);
    if (_bar) {
        // The bar takes its preferred height at the bottom edge: on a page 600 high, a hint of 50
        // puts its top at 550.
        const int h = _bar->sizeHint().height();
        _bar->setGeometry(0, height() - h, width(), h);
    }
}

} // namespace ombrel
