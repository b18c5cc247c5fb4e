// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/ViewerPage.h"

#include "core/app/Util.h"
#include "core/store/SafeName.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/Icons.h"
#include "gui/kit/KeyboardListener.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/PictureView.h"
#include "gui/kit/WindowBar.h"
#include "gui/kit/WindowChrome.h"
#include "gui/vault/VaultFilePage.h"
#include "gui/vault/VaultItemActions.h"
#include "gui/vault/VaultPictureViewer.h"
#include "gui/video/VaultVideoPlayer.h"

#include <QApplication>
#include <QFuture>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>
#include <QtMath>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace ombrel {

namespace {

// Shows the items of a vault folder full screen, one page per item, and lets the user swipe, zoom,
// turn and close them. openGallery pushes a ViewerPage and waits until it is gone. Keys, chevrons
// and swipes all end in slideTo or setPosition, which move a fractional page position; layoutPages
// then makes, places and deletes pages around it. The current index lives in the folder, and one
// zoom controller is handed to whichever picture page is current. Every way out goes through
// _leave, which has an effect only once.
constexpr int kTopBarHeight = 56;
constexpr int kChevronSize = 48;
constexpr int kChevronMargin = 16;
// How much of a drag past the first or last page shows: the ends give way, then bounce back.
constexpr double kEndResistance = 0.35;
// A swipe faster than this (pages per second) goes on to the neighbour whatever its length.
constexpr double kFlickVelocity = 0.8;
// One press of + or -: as much as one notch of Ctrl + wheel.
constexpr double kKeyZoomStep = 1.25;

// The viewer's top bar: a dark fade behind the buttons; dragging it moves the window.
class ViewerTopBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, QColor(0, 0, 0, 153));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(rect(), fade);
    }
    // The window system is asked to move the window first. If it takes over, _dragFrom stays empty
    // and mouseMoveEvent does nothing. Otherwise the pointer's offset from the window's corner is
    // kept: pointer at (500, 300) and window at (100, 100) give (400, 200), so a move to (520,
    // 310) puts the window at (120, 110).
    void mousePressEvent(QMouseEvent* event) override {
        event->accept(); // never a tap on the picture
        if (event->button() != Qt::LeftButton) return;
        QWidget* top = window();
        if (top->windowHandle() && top->windowHandle()->startSystemMove()) return;
        _dragFrom = event->globalPosition() - top->pos();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        event->accept();
        if (_dragFrom && (event->buttons() & Qt::LeftButton))
            window()->move((event->globalPosition() - *_dragFrom).toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        _dragFrom.reset();
    }

private:
    // Set only while the window is being dragged by hand; empty means that moves over the bar are
    // ignored.
    std::optional<QPointF> _dragFrom;
};

QAbstractButton* chevronButton(IconKind kind, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    // Disabled, the chevron fades with its disc: nothing lies that way.
    QIcon chevron = icon(kind, Qt::white, 28);
    chevron.addPixmap(iconPixmap(kind, QColor(255, 255, 255, 64), 28), QIcon::Disabled);
    // The disabled picture is added at both pixel ratios, so the faded chevron stays sharp on a
    // display scaled by two.
    chevron.addPixmap(iconPixmap(kind, QColor(255, 255, 255, 64), 28, 2.0), QIcon::Disabled);
    button->setIcon(chevron);
    button->setIconSize(QSize(28, 28));
    button->setFixedSize(kChevronSize, kChevronSize);
    button->setCursor(Qt::PointingHandCursor);
    // A click must not take the focus, or the arrow keys would stop reaching the KeyboardListener.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(0, 0, 0, 115); border: none; border-radius: "
                       "%1px; padding: 0; }"
                       "QPushButton:hover { background: rgba(255, 255, 255, 46); }"
                       "QPushButton:disabled { background: rgba(0, 0, 0, 30); }")
            .arg(kChevronSize / 2));
    return button;
}

} // namespace

// The returned task completes when the viewer has closed, so a caller can await it and then go on
// with the folder. It ends at once, without a viewer, when there is no navigator or the folder is
// already gone.
QCoro::Task<void> openGallery(QWidget* context, QPointer<VaultFolderModel> folder, int index) {
    OmbrelWindow* window = OmbrelWindow::current();
    Navigator* navigator = window ? window->navigator() : Navigator::of(context);
    if (!navigator || !folder) co_return;
    auto* viewer = new ViewerPage(*folder, index);
    // Shared by the two callbacks below, which may run after one another and outlive this
    // function's own use of the promise.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> closed = promise->future();
    promise->start();
    auto finish = [promise] {
        // Closing normally reaches this twice, once from the navigator and once from the viewer's
        // destruction; only the first call finishes the promise.
        if (!promise->future().isFinished()) promise->finish();
    };
    // Closed by the viewer itself, or taken down with the screens below it.
    QObject::connect(viewer, &QObject::destroyed, finish);
    // The navigator's callback can run after the viewer has been deleted, so it holds a guarded
    // pointer, not a plain one.
    QPointer<ViewerPage> guard(viewer);
    navigator->push(viewer, [guard, finish] {
        if (guard) guard->_leave();
        finish();
    });
    co_await closed;
}

// Builds the frame first, then sets the index and position, and calls rebuild last, because
// rebuild uses the title, the chevrons and the index. The pages get their real size later, when
// the area's first resize reaches eventFilter.
ViewerPage::ViewerPage(VaultFolderModel& folder, int index, QWidget* parent)
    : QWidget(parent), _folder(folder), _area(new QWidget), _zoom(new ZoomTurnController(this)),
      _slide(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("galleryItemWrapper"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    _area->setObjectName(QStringLiteral("viewerArea"));
    _area->installEventFilter(this);
    // The listener wraps the area that holds the pages and bars; as the focus proxy below, it gets
    // the keys whenever the viewer is given the focus.
    _keys = new KeyboardListener(_area, [this](QKeyEvent* event) { onKey(event); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_keys);
    setFocusProxy(_keys);
    _desktopViewerFrame();

    _slide->setDuration(kSlideMs);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    // A zoomed picture can be moved: the pointer says so.
    connect(_zoom, &ZoomTurnController::changed, this,
            [this] { _area->setCursor(zoomed() ? Qt::OpenHandCursor : Qt::ArrowCursor); });
    connect(_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setPosition(v.toDouble()); });
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    connect(&_longPress, &QTimer::timeout, this, [this] {
        // A long press counts only while the button is still down and the pointer has not begun a
        // drag or a pinch.
        if (!_pressed || _drag != Drag::none) return;
        _longPressed = true;
        openMenu(_pressGlobal);
    });

    // The vault was left under the viewer: nothing it shows may be read any more.
    connect(&_folder, &QObject::destroyed, this, &ViewerPage::closeViewer);

    const int count = int(_folder.galleryItems().size());
    // An index outside the list is pulled to the nearest item: with 5 items, 12 becomes 4. An
    // empty folder gives 0, and no page is made.
    _folder.galleryIndex = count > 0 ? std::clamp(index, 0, count - 1) : 0;
    _position = _folder.galleryIndex;
    setViewerFullScreen(true);
    rebuild();
    // Asking the session to keep the display awake is a blocking call: it waits until
    // the first page has started loading.
    QTimer::singleShot(0, this, [this] {
        const OmbrelWindow* window = OmbrelWindow::current();
        // The viewer may have been closed before this deferred call runs; the display must not be
        // kept awake then.
        if (_open) _awake.emplace(window ? window->windowTitle() : QString());
    });
}

// After a normal close _leave has already run, and nothing is left to do here. The rest covers a
// viewer destroyed while still open.
ViewerPage::~ViewerPage() {
    if (!_open) return;
    // Taken down with the window: our own caption buttons must not rebuild themselves
    // inside a window that is being destroyed when full screen ends.
    delete _topBar;
    _leave();
}

// Undoes what the viewer changed outside itself: the display being kept awake and full screen. It
// may be called from closeViewer, from the navigator's callback and from the destructor; _open
// lets only the first call through.
void ViewerPage::_leave() {
    if (!_open) return;
    _open = false;
    _awake.reset();
    // The slide and the long-press timer lead to code that reads the folder. They are stopped here
    // because closeViewer also runs when the folder is being destroyed.
    _slide->stop();
    _longPress.stop();
    setViewerFullScreen(false);
}

// Leaves before popping, so full screen has ended by the time the page is taken off the navigator.
void ViewerPage::closeViewer() {
    _leave();
    if (Navigator* navigator = Navigator::of(this)) navigator->pop(this);
}

void ViewerPage::_desktopViewerFrame() {
    _topBar = new ViewerTopBar(_area);
    _topBar->setObjectName(QStringLiteral("viewerTopBar"));
    _topBar->setFixedHeight(kTopBarHeight);
    auto* row = new QHBoxLayout(_topBar);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(8);
    QAbstractButton* back =
        iconButton(IconKind::arrowBack, QStringLiteral("viewerBack"), Qt::white);
    back->setToolTip(QStringLiteral("Back (Esc)"));
    connect(back, &QAbstractButton::clicked, this, &ViewerPage::closeViewer);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("viewerTitle"));
    _title->setStyleSheet(
        QStringLiteral("color: white; font-size: 16px; background: transparent;"));
    // Presses on the title fall through to the top bar, so the window can be dragged by its title
    // too.
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With its width ignored by the layout, a long file name cannot widen the row; the text is cut
    // to the width the label gets.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _title->installEventFilter(this);
    row->addWidget(back, 0, Qt::AlignVCenter);
    row->addWidget(_title, 1);
    row->addWidget(new WindowButtons(nullptr, WindowButtons::Backdrop::picture), 0, Qt::AlignTop);

    _previous = chevronButton(IconKind::back, QStringLiteral("viewerPrevious"), _area);
    _next = chevronButton(IconKind::forward, QStringLiteral("viewerNext"), _area);
    connect(_previous, &QAbstractButton::clicked, this, [this] { _goTo(_folder.galleryIndex - 1); });
    connect(_next, &QAbstractButton::clicked, this, [this] { _goTo(_folder.galleryIndex + 1); });
}

// Brings everything in line with the folder's current item after a page change, a turn or a menu
// action: count, title, chevrons and pages, then the picture pages' own content.
void ViewerPage::rebuild() {
    ++_rebuildCount;
    // Read again each time, since a menu action may have changed the list. It must come before
    // layoutPages, which clamps its page numbers to it.
    _count = int(_folder.galleryItems().size());
    const CurDirEntry item = _folder.curGalleryItem();
    if (item && item->info) _folder.ensureItemLoaded(item->info);
    // The index counts from 0 but the title from 1: index 2 of 12 items shows as 3 / 12. Without a
    // current item the title is empty.
    const QString title = item && item->info ? QStringLiteral("%1   %2 / %3")
                                                   .arg(lastPathComponent(item->info->origPath()))
                                                   .arg(_folder.galleryIndex + 1)
                                                   .arg(_count)
                                             : QString();
    // The label itself holds only the shortened text. The full title is kept as a property, so
    // eventFilter can shorten it anew, or show more of it, when the width changes.
    _title->setProperty("fullText", title);
    _title->setText(_title->fontMetrics().elidedText(title, Qt::ElideRight, _title->width()));
    _previous->setEnabled(_folder.galleryIndex - 1 >= 0 && _folder.galleryIndex - 1 < _count);
    _next->setEnabled(_folder.galleryIndex + 1 >= 0 && _folder.galleryIndex + 1 < _count);
    layoutPages();
    for (QWidget* page : std::as_const(_pages))
        if (auto* picture = qobject_cast<VaultPictureViewer*>(page)) picture->rebuild();
    _keys->rebuild();
}

void ViewerPage::onKey(QKeyEvent* event) {
    if (event->type() != QEvent::KeyPress) return;
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
        closeViewer();
        break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        _goTo(_folder.galleryIndex - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        _goTo(_folder.galleryIndex + 1);
        break;
    case Qt::Key_Home:
        _goTo(0);
        break;
    case Qt::Key_End:
        _goTo(_count - 1);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: // "+" without Shift on many layouts
        zoomByKey(kKeyZoomStep);
        break;
    case Qt::Key_Minus:
        zoomByKey(1 / kKeyZoomStep);
        break;
    case Qt::Key_0:
        // Only Ctrl+0 resets the zoom; a plain 0 does nothing.
        if (event->modifiers() & Qt::ControlModifier) _zoom->reset();
        break;
    case Qt::Key_F11:
    case Qt::Key_F:
        setViewerFullScreen(!fullScreenState().value());
        break;
    case Qt::Key_R:
        // The keyboard's turn: a finished quarter-turn gesture.
        if (turningAllowed())
            scaleEndCallback((event->modifiers() & Qt::ShiftModifier) ? -M_PI_2 : M_PI_2);
        break;
    default:
        break;
    }
}

void ViewerPage::zoomByKey(double factor) {
    if (PictureView* view = currentView()) view->zoomAbout(factor, QRectF(view->rect()).center());
}

// Targets outside the list are dropped, so callers can pass index - 1 or _count - 1 unchecked;
// with an empty list the latter is -1 and is ignored.
void ViewerPage::_goTo(int i) {
    if (i < 0 || i >= _count) return;
    slideTo(i);
}

// Starts from wherever the pages stand now, even in the middle of an earlier slide, so a new
// target never makes them jump.
void ViewerPage::slideTo(double target) {
    _slide->stop();
    if (target == _position) {
        setPosition(target);
        return;
    }
    _slide->setStartValue(_position);
    _slide->setEndValue(target);
    _slide->start();
}

// The single place where the position changes after construction, for slides and drags alike. The
// current index follows the nearest page: on a slide from 3 to 4 it becomes 4 once the position
// reaches 3.5, before the slide has ended.
void ViewerPage::setPosition(double position) {
    _position = position;
    layoutPages();
    if (_count == 0) return;
    const int nearest = std::clamp(qRound(position), 0, _count - 1);
    if (nearest != _folder.galleryIndex) onPageChanged(nearest);
}

// The zoom is reset before rebuild hands the controller to the new page, so that page does not
// take over its neighbour's zoom.
void ViewerPage::onPageChanged(int i) {
    _folder.galleryIndex = i;
    _zoom->reset();
    rebuild();
}

// Ends a turn by snapping it to a quarter and adding it to the item's rotation. The size is
// rounded and the sign kept: 100 degrees becomes 90, -100 becomes -90, 40 becomes 0, and 320
// becomes 0, as it is nearly a full circle.
void ViewerPage::scaleEndCallback(double radians) {
    const int sign = radians > 0 ? 1 : -1;
    const double turn = std::fmod(std::abs(radians), 2 * M_PI);
    int degrees = 0;
    if (turn >= 7 * M_PI_4)
        degrees = 0;
    else if (turn >= 5 * M_PI_4)
        degrees = 270;
    else if (turn >= 3 * M_PI_4)
        degrees = 180;
    else if (turn >= M_PI_4)
        degrees = 90;
    if (const CurDirEntry item = _folder.curGalleryItem()) item->rotation += sign * degrees;
    // The live angle goes back to zero because the quarter turn is now part of the item's
    // rotation; keeping both would turn the picture twice.
    _zoom->setRotation(0);
    rebuild();
}

void ViewerPage::layoutPages() {
    const int w = _area->width();
    const int h = _area->height();
    QList<int> shown;
    if (_count > 0) {
        shown << std::clamp(int(std::floor(_position)), 0, _count - 1);
        const int right = std::clamp(int(std::ceil(_position)), 0, _count - 1);
        if (right != shown.first()) shown << right;
        // The page a slide goes to comes onto the screen with the slide's next frame:
        // it is made at once, so its picture starts loading a frame earlier.
        if (_slide->state() == QAbstractAnimation::Running) {
            const int target = std::clamp(qRound(_slide->endValue().toDouble()), 0, _count - 1);
            if (!shown.contains(target)) shown << target;
        }
    }
    for (auto it = _pages.begin(); it != _pages.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        // A page that has left the screen goes at once, and its picture's bytes with it.
        delete it.value();
        it = _pages.erase(it);
    }
    for (int i : shown) {
        QWidget* page = _pages.value(i);
        if (!page) {
            page = makePage(i);
            _pages.insert(i, page);
        }
        page->setGeometry(qRound((i - _position) * w), 0, w, h);
        // Only the current picture gets the shared controller, so a neighbour sliding into view is
        // neither zoomed nor turned with it. Videos are told in the same pass whether they are
        // current.
        if (auto* picture = qobject_cast<VaultPictureViewer*>(page))
            picture->setController(i == _folder.galleryIndex ? _zoom : nullptr);
        else if (auto* video = qobject_cast<VaultVideoPlayer*>(page))
            video->setCurrent(i == _folder.galleryIndex);
    }
}

QWidget* ViewerPage::makePage(int i) {
    const CurDirEntry item = _folder.galleryItems().value(i);
    // The record is loaded first, because its file type decides which kind of page is made.
    if (item && item->info) _folder.ensureItemLoaded(item->info);
    QWidget* page = nullptr;
    if (item && item->info && item->info->fileType() == FileType::mov) {
        auto* video = new VaultVideoPlayer(_folder.vault(), item, i == _folder.galleryIndex, _area);
        connect(video, &VaultVideoPlayer::goTo, this,
                [this](int step) { _goTo(_folder.galleryIndex + step); });
        page = video;
    } else if (VaultFilePage::shows(item)) {
        page = new VaultFilePage(item, _area);
    } else {
        page = new VaultPictureViewer(_folder, i, _area);
    }
    // A new child would lie on top of its siblings. The top bar was made before the chevrons, so
    // going under it puts the page beneath all of them.
    page->stackUnder(_topBar);
    page->show();
    return page;
}

// Null when the current page is a video or a file page, or does not exist; callers then skip
// zooming and panning.
PictureView* ViewerPage::currentView() const {
    auto* picture = qobject_cast<VaultPictureViewer*>(_pages.value(_folder.galleryIndex));
    return picture ? picture->view() : nullptr;
}

bool ViewerPage::turningAllowed() const {
    const CurDirEntry item = _folder.curGalleryItem();
    return item && item->info && !isVideoFile(lastPathComponent(item->info->origPath())) &&
           !VaultFilePage::shows(item);
}

bool ViewerPage::zoomed() const {
    // The small margin keeps rounding errors from counting as zoom after a picture has been scaled
    // back to 1. The answer decides whether a drag pans or swipes.
    return _zoom->scale() > 1.0 + 1e-9;
}

void ViewerPage::openMenu(QPoint globalPos) {
    const CurDirEntry item = _folder.curGalleryItem();
    if (!item) return;
    QPointer<ViewerPage> self(this);
    // Runs on its own; the viewer answers through the two callbacks while it exists.
    showViewerItemCtxMenu(
        this, &_folder, item, globalPos,
        [self] {
            if (self) self->rebuild();
        },
        [self] {
            if (self) self->closeViewer();
        });
}

bool ViewerPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == _area) {
            const int w = _area->width();
            const int h = _area->height();
            _topBar->setGeometry(0, 0, w, kTopBarHeight);
            _previous->move(kChevronMargin, (h - kChevronSize) / 2);
            _next->move(w - kChevronMargin - kChevronSize, (h - kChevronSize) / 2);
            layoutPages();
        } else if (watched == _title) {
            _title->setText(_title->fontMetrics().elidedText(
                _title->property("fullText").toString(), Qt::ElideRight, _title->width()));
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ViewerPage::event(QEvent* event) {
    if (event->type() == QEvent::Gesture) {
        gestureEvent(static_cast<QGestureEvent*>(event));
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        nativeGestureEvent(static_cast<QNativeGestureEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void ViewerPage::gestureEvent(QGestureEvent* event) {
    auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture));
    if (!pinch) return;
    event->accept(pinch);
    _longPress.stop();
    // The release then reaches settleSwipe, in case the pinch interrupted a swipe between two
    // pages.
    _drag = Drag::gesture; // the fingers neither swipe nor pan, and their release is no tap
    if (PictureView* view = currentView();
        view && (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged))
        view->zoomAbout(pinch->scaleFactor(), view->mapFromGlobal(pinch->centerPoint()));
    const bool turning = turningAllowed();
    // The angle is the total since the pinch began, so it replaces the controller's rotation; the
    // scale factor above is relative to the last change and is multiplied in.
    if (turning && (pinch->changeFlags() & QPinchGesture::RotationAngleChanged))
        _zoom->setRotation(qDegreesToRadians(pinch->totalRotationAngle()));
    // When turning is not allowed, zero is passed: the item's rotation stays as it is and only the
    // rebuild takes place.
    if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled)
        scaleEndCallback(turning ? qDegreesToRadians(pinch->totalRotationAngle()) : 0.0);
}

void ViewerPage::nativeGestureEvent(QNativeGestureEvent* event) {
    event->accept();
    PictureView* view = currentView();
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        _gestureTurn = 0;
        break;
    case Qt::ZoomNativeGesture:
        // The event carries a change, not a factor: 0.05 means zooming by 1.05 around the pointer.
        if (view) view->zoomAbout(1.0 + event->value(), view->mapFrom(this, event->position()));
        break;
    case Qt::RotateNativeGesture:
        if (turningAllowed()) {
            // Each event brings only the degrees since the last one, so they are summed here until
            // the gesture ends.
            _gestureTurn += event->value();
            _zoom->setRotation(qDegreesToRadians(_gestureTurn));
        }
        break;
    case Qt::EndNativeGesture:
        scaleEndCallback(qDegreesToRadians(_gestureTurn));
        _gestureTurn = 0;
        break;
    default:
        break;
    }
}

void ViewerPage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    _pressed = true;
    _longPressed = false;
    _drag = Drag::none;
    _pressAt = _lastAt = event->position();
    _pressGlobal = event->globalPosition().toPoint();
    _pressPosition = _position;
    _velocity = 0;
    _moveClock.start();
    _longPress.start();
}

void ViewerPage::mouseDoubleClickEvent(QMouseEvent* event) {
    // The viewer's own first click would have closed it: this double click began on the
    // tile that opened the viewer, and its second click is no tap on the picture.
    event->accept();
    // With this cleared, the release that follows is ignored by mouseReleaseEvent and cannot close
    // the viewer.
    _pressed = false;
    _longPress.stop();
}

void ViewerPage::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed) return;
    event->accept();
    const QPointF at = event->position();
    if (_drag == Drag::none) {
        // Returning here leaves _lastAt and the clock as they were at the press, so the first step
        // of a drag covers the whole distance and time since then.
        if ((at - _pressAt).manhattanLength() < QApplication::startDragDistance()) return;
        _longPress.stop();
        _drag = zoomed() ? Drag::pan : Drag::swipe;
        if (_drag == Drag::swipe)
            _slide->stop();
        else
            _area->setCursor(Qt::ClosedHandCursor);
    }
    if (_drag == Drag::pan) {
        if (PictureView* view = currentView()) view->panBy(at - _lastAt);
    } else if (_drag == Drag::swipe && _area->width() > 0 && _count > 0) {
        // Dragging left moves forward: 300 pixels left on a width of 1000, begun at page 2, gives
        // 2.3. Past an end only 0.35 of the excess counts, so -0.2 becomes -0.07.
        double position = _pressPosition - (at.x() - _pressAt.x()) / _area->width();
        const double last = _count - 1;
        if (position < 0)
            position *= kEndResistance;
        else if (position > last)
            position = last + (position - last) * kEndResistance;
        // At least one millisecond is assumed, since two moves within the same one would otherwise
        // divide by zero.
        const double seconds = std::max<qint64>(1, _moveClock.restart()) / 1000.0;
        const double step = -(at.x() - _lastAt.x()) / _area->width() / seconds;
        // Smooths out single jerky moves by weighting the newest step at 0.6. A step of 20 pixels
        // in 10 ms on a width of 1000 is 2 pages per second; starting from rest that gives 1.2,
        // already a flick.
        _velocity = 0.6 * step + 0.4 * _velocity;
        setPosition(position);
    }
    _lastAt = at;
}

void ViewerPage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_pressed) return;
    event->accept();
    _pressed = false;
    _longPress.stop();
    const Drag drag = std::exchange(_drag, Drag::none);
    if (drag == Drag::pan) _area->setCursor(zoomed() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    // The menu has already answered this press; its release must not also count as a tap.
    if (_longPressed) return;
    if (drag == Drag::swipe) {
        settleSwipe(_velocity);
        return;
    }
    if (drag == Drag::gesture) {
        settleSwipe(0); // a swipe that a pinch took over ends on the nearest page
        return;
    }
    // A tap closes the viewer only on a picture; on videos and file pages it does nothing here.
    if (drag == Drag::none && qobject_cast<VaultPictureViewer*>(_pages.value(_folder.galleryIndex)))
        closeViewer();
}

void ViewerPage::settleSwipe(double velocity) {
    // A flick goes on to the neighbour of the page the drag began on; a slow drag
    // ends on the nearest page. Never past the ends: those bounce back.
    const double from = std::round(_pressPosition);
    // Begun at page 2 and released slowly, 2.3 returns to 2 and 2.6 goes on to 3. A flick counts
    // from page 2 instead, so one released at 2.6 ends on 3, not on 4.
    double target = std::round(_position);
    if (velocity > kFlickVelocity)
        target = from + 1;
    else if (velocity < -kFlickVelocity)
        target = from - 1;
    slideTo(std::clamp(target, 0.0, double(std::max(0, _count - 1))));
}

void ViewerPage::wheelEvent(QWheelEvent* event) {
    PictureView* view = currentView();
    if (!view) return;
    event->accept();
    if (event->modifiers() & Qt::ControlModifier) {
        // One wheel notch is 120 units, and finer wheels give fractions of it. Two notches back
        // are -240, so the factor is 1.25 to the power of -2, or 0.64.
        const double notches = event->angleDelta().y() / 120.0;
        view->zoomAbout(std::pow(kKeyZoomStep, notches), view->mapFrom(this, event->position()));
    } else if (zoomed()) {
        const QPoint pixels = event->pixelDelta();
        // Devices that report pixels pan by exactly those; for others half the angle is used,
        // which makes one notch 60 pixels.
        view->panBy(pixels.isNull() ? QPointF(event->angleDelta()) / 2.0 : QPointF(pixels));
    }
}

void ViewerPage::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    openMenu(event->globalPos());
}

} // namespace ombrel
