// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/WindowChrome.h"

#include "gui/kit/Navigator.h"
#include "gui/kit/Theme.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

namespace ombrel {

namespace {

QPointer<OmbrelWindow>& currentWindow() {
    static QPointer<OmbrelWindow> window;
    return window;
}

// The window's title stays English in every language.
const QString kCalcTitle = QStringLiteral("Calculator");

QRect centredOn(QPointF centre, QSize size) {
    return QRect(qRound(centre.x() - size.width() / 2.0), qRound(centre.y() - size.height() / 2.0),
                 size.width(), size.height());
}

QPointF centreOf(const QRect& r) { return QPointF(r.x() + r.width() / 2.0, r.y() + r.height() / 2.0); }

} // namespace

FullScreenState& fullScreenState() {
    static FullScreenState state;
    return state;
}

OmbrelWindow::OmbrelWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), _navigator(new Navigator(this)) {
    setObjectName(QStringLiteral("ombrelWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator);
    currentWindow() = this;
}

OmbrelWindow::~OmbrelWindow() {
    // The screens go while the window is still whole: their ends may still act on it
    // (a viewer that leaves full screen, caption buttons that redraw for it).
    delete _navigator;
    if (currentWindow() == this) currentWindow() = nullptr;
}

OmbrelWindow* OmbrelWindow::current() { return currentWindow(); }

void OmbrelWindow::preventClose(std::function<void()> onCloseRequest) {
    _onCloseRequest = std::move(onCloseRequest);
}

bool OmbrelWindow::event(QEvent* event) {
    // The first OpenGL view in the window (a video's) makes the toolkit build the
    // native window anew, which comes up without the full screen the viewer asked for.
    if (event->type() == QEvent::WinIdChange && isFullScreen())
        QTimer::singleShot(0, this, [this] {
            if (isFullScreen() && windowHandle()) windowHandle()->showFullScreen();
        });
    return QWidget::event(event);
}

void OmbrelWindow::closeEvent(QCloseEvent* event) {
    if (_onCloseRequest) {
        event->ignore();
        _onCloseRequest();
        return;
    }
    QWidget::closeEvent(event);
}

void OmbrelWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const bool maximized = isMaximized();
    if (maximized != _wasMaximized) {
        _wasMaximized = maximized;
        emit maximizedChanged(maximized);
    }
}

void initDesktopWindow() {
    OmbrelWindow* window = OmbrelWindow::current();
    if (!window) return;
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->setWindowState(Qt::WindowNoState);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kCalcWindowSize);
    window->setGeometry(centredOn(centreOf(area), kCalcWindowSize));
    window->setMinimumSize(kCalcMinimumSize);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(Palette::background));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setWindowTitle(kCalcTitle);
    window->show();
    window->raise();
    window->activateWindow();
}

void detail::resizeKeepingCenter(QSize size) {
    OmbrelWindow* window = OmbrelWindow::current();
    if (!window) return;
    window->setGeometry(centredOn(centreOf(window->geometry()), size));
}

void useCalcWindow() {
    OmbrelWindow* window = OmbrelWindow::current();
    if (!window) return;
    // A vault left under a full-screen viewer (a share that ended) is remembered at the
    // size it had before, and the window leaves full screen before it takes its new size.
    const std::optional<QRect> beforeFullScreen = window->geometryBeforeFullScreen;
    if (window->isFullScreen() || fullScreenState().value()) setViewerFullScreen(false);
    if (window->isMaximized()) window->showNormal();
    else window->rememberedVaultSize = beforeFullScreen ? beforeFullScreen->size() : window->size();
    window->setWindowTitle(kCalcTitle);
    window->setMinimumSize(kCalcMinimumSize);
    detail::resizeKeepingCenter(kCalcWindowSize);
}

void useVaultWindow(const QString& title) {
    OmbrelWindow* window = OmbrelWindow::current();
    if (!window) return;
    // The centre is taken before the larger minimum size can grow the window.
    const QPointF centre = centreOf(window->geometry());
    window->setWindowTitle(title);
    window->setMinimumSize(kVaultMinimumSize);
    window->setGeometry(centredOn(centre, window->rememberedVaultSize.value_or(kVaultWindowSize)));
}

void setViewerFullScreen(bool on) {
    if (OmbrelWindow* window = OmbrelWindow::current(); window && window->isFullScreen() != on) {
        if (on) {
            window->geometryBeforeFullScreen = window->normalGeometry();
            window->setWindowState(window->windowState() | Qt::WindowFullScreen);
        } else {
            window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
            // Not every window manager gives the window its size back, nor does one
            // whose window was made anew in full screen (the first video's OpenGL view).
            if (window->geometryBeforeFullScreen && !window->isMaximized())
                window->setGeometry(*window->geometryBeforeFullScreen);
            window->geometryBeforeFullScreen.reset();
        }
    }
    fullScreenState().set(on);
}

} // namespace ombrel
