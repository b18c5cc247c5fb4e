// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/DisplayAwake.h"
#include "core/store/CurDirFileInfo.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QAbstractButton;
class QGestureEvent;
class QLabel;
class QNativeGestureEvent;
class QVariantAnimation;

namespace ombrel {

class KeyboardListener;
class PictureView;
class VaultFolderModel;
class ZoomTurnController;

// Opens the viewer over the whole window on the gallery item at `index` of the shown
// folder; resumes once the viewer has closed.
QCoro::Task<void> openGallery(QWidget* context, QPointer<VaultFolderModel> folder, int index);

// The full-screen viewer: one page per gallery item of the shown folder, paged sideways,
// under a frame with the back button, the title, the window's buttons and two chevrons.
// While it is open the window is in full-screen viewer mode and the display stays awake.
// It closes when its folder goes with the vault screen.
//
// Pointer: a tap on a picture closes; a long press or a right click opens the item's
// menu; a drag swipes between pages, or moves a zoomed picture; Ctrl + wheel zooms;
// pinch and turn gestures zoom and turn. Keys: Escape, Up and Down close; Left, Right,
// Page Up and Page Down page, Home and End go to the first and the last item; + and -
// zoom, Ctrl + 0 zooms back; F11 and F switch full screen; R turns clockwise and
// Shift + R anticlockwise by a quarter turn.
// The viewer page ("GalleryItemWrapper").
class ViewerPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 220;
    static constexpr int kLongPressMs = 500;

    ViewerPage(VaultFolderModel& folder, int index, QWidget* parent = nullptr);
    ~ViewerPage() override;

    // Slides to page i; nothing when i is outside the gallery.
    void _goTo(int i);
    // Page i has become the current one.
    void onPageChanged(int i);
    // The end of a pinch or turn gesture that turned by `radians`: the current item
    // gains the nearest quarter turns in the gesture's direction.
    void scaleEndCallback(double radians);
    // Redraws the frame and the pages from the folder.
    void rebuild();
    // Closes the viewer (pops it); window and display go back to normal.
    void closeViewer();

    ZoomTurnController* zoom() const { return _zoom; }
    // The pages that exist, by gallery index: only the ones on screen.
    const QMap<int, QWidget*>& pages() const { return _pages; }
    double pagePosition() const { return _position; }
    int rebuildCount() const { return _rebuildCount; }
    // Leaves full screen and lets the display sleep; the viewer's way out, once.
    void _leave();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void _desktopViewerFrame();
    void onKey(QKeyEvent* event);
    void zoomByKey(double factor);
    void setPosition(double position);
    void slideTo(double target);
    void layoutPages();
    QWidget* makePage(int i);
    PictureView* currentView() const;
    bool turningAllowed() const;
    bool zoomed() const;
    void openMenu(QPoint globalPos);
    void gestureEvent(QGestureEvent* event);
    void nativeGestureEvent(QNativeGestureEvent* event);
    void settleSwipe(double velocity);

    VaultFolderModel& _folder;
    QWidget* _area;
    KeyboardListener* _keys;
    QWidget* _topBar;
    QLabel* _title;
    QAbstractButton* _previous;
    QAbstractButton* _next;
    ZoomTurnController* _zoom;
    QVariantAnimation* _slide;
    QMap<int, QWidget*> _pages;
    double _position = 0;
    int _count = 0;
    int _rebuildCount = 0;
    bool _open = true; // until the viewer's way out has run
    std::optional<DisplayAwake> _awake;

    // The pointer: a press that may become a tap, a long press, a swipe or a pan; or
    // the fingers of a pinch, whose moves are the gesture's alone.
    enum class Drag { none, swipe, pan, gesture };
    Drag _drag = Drag::none;
    bool _pressed = false;
    bool _longPressed = false;
    QPointF _pressAt;
    QPointF _lastAt;
    QPoint _pressGlobal;
    double _pressPosition = 0;
    QElapsedTimer _moveClock;
    double _velocity = 0; // pages per second, during a swipe
    QTimer _longPress;
    double _gestureTurn = 0; // degrees turned by the touchpad gesture under way
};

} // namespace ombrel
