// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/WindowBar.h"

#include "gui/kit/AppBarTitle.h"
#include "gui/kit/Discard.h"
#include "gui/kit/Theme.h"
#include "gui/kit/WindowChrome.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

namespace ombrel {

// Builds the strip at the top of a window: an app bar with a centred title, next to buttons that
// minimise, maximise and close. The app bar evens out its two sides whenever a trailing widget is
// added. The button row is made anew when the window's maximised state or the full-screen state
// changes. Mouse events that the app bar and title leave alone reach the bar around them, which
// turns them into moving or maximising its window. The buttons look up the current OmbrelWindow at
// each click and do nothing if there is none.
AppBar::AppBar(const QString& title, QWidget* leading, const QColor& background, QWidget* parent)
    : QWidget(parent), _background(background), _title(new AppBarTitle(title)), _leading(new QHBoxLayout),
      _trailing(new QHBoxLayout) {
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(kHeight);
    _title->setObjectName(QStringLiteral("appBarTitle"));
    _title->setProperty("kind", "appBarTitle");
    _title->setAlignment(Qt::AlignCenter);
    // Presses on the title pass through, so the window can be dragged by it.
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    _title->setMinimumWidth(0);
    // With the width ignored and a minimum of 0, a long title cannot force the window to be wider.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(4);
    _leading->setContentsMargins(0, 0, 0, 0);
    _trailing->setContentsMargins(0, 0, 0, 0);
    _trailing->setSpacing(0);
    if (leading) _leading->addWidget(leading);
    // The side layouts sit in widgets of their own because _balance() fixes their widths and hides
    // the trailing one.
    _leadingBox = new QWidget;
    _leadingBox->setLayout(_leading);
    _trailingBox = new QWidget;
    _trailingBox->setLayout(_trailing);
    row->addWidget(_leadingBox);
    row->addWidget(_title, 1);
    row->addWidget(_trailingBox);
    // Comes last because it needs both boxes and the row's spacing.
    _balance();
}

// Widgets have to be added through here, since adding to the layout alone would leave the title
// off centre.
void AppBar::addTrailing(QWidget* widget) {
    _trailing->addWidget(widget);
    _balance();
}

// The two sides take the same width so the title stays in the middle without running
// under a button. Where no button follows the title, that side is the title's own
// margin instead, which a long title may take.
void AppBar::_balance() {
    // With 40 px of leading and 80 px of trailing buttons, both sides become 80. With only the 40
    // px leading side and a spacing of 4, the trailing box is hidden and the title gets a right
    // margin of 44 instead.
    const int side = std::max(_leading->sizeHint().width(), _trailing->sizeHint().width());
    _leadingBox->setFixedWidth(side);
    const bool noTrailing = _trailing->isEmpty();
    _trailingBox->setVisible(!noTrailing);
    _trailingBox->setFixedWidth(side);
    _title->setContentsMargins(0, 0, noTrailing ? side + layout()->spacing() : 0, 0);
}

void AppBar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), _background);
}

// The button has no parent yet; the caller has to put it in a layout or give it one.
QAbstractButton* iconButton(IconKind kind, const QString& objectName, const QColor& color, int iconSize) {
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    button->setProperty("kind", "icon");
    button->setIcon(icon(kind, color, iconSize));
    button->setIconSize(QSize(iconSize, iconSize));
    // Leaves 8 px on each side, matching the padding of "icon" buttons in the style sheet. A 24 px
    // icon gives a 40 px button, which the sheet's 20 px radius makes a circle.
    button->setFixedSize(iconSize + 16, iconSize + 16);
    button->setCursor(Qt::PointingHandCursor);
    // A click then leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QAbstractButton* backButton(const QString& objectName) {
    return iconButton(IconKind::back, objectName, QColor::fromRgba(Palette::text));
}

detail::CaptionButton::CaptionButton(IconKind kind, int iconSize, const QString& label,
                                     bool isClose, QWidget* parent, bool overPicture)
    : QAbstractButton(parent), _kind(kind), _iconSize(iconSize), _isClose(isClose), _overPicture(overPicture) {
    // Only the width is fixed here; WindowButtons::rebuild sets the height.
    setFixedWidth(46);
    setToolTip(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void detail::CaptionButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void detail::CaptionButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void detail::CaptionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor iconColor = QColor::fromRgba(Palette::muted);
    if (_hovered) {
        // The close button turns red under the pointer, the others get a faint white wash of alpha
        // 20 (0.08 * 255 = 20.4).
        painter.fillRect(rect(), _isClose ? QColor(0xE8, 0x11, 0x23) : QColor(255, 255, 255, qRound(0.08 * 255)));
        if (_isClose) iconColor = Qt::white;
    }
    const QPoint at((width() - _iconSize) / 2, (height() - _iconSize) / 2);
    if (_overPicture) {
        // A dark halo keeps the icon readable on a white photo, a white icon on a dark one.
        const QPixmap halo = iconPixmap(_kind, QColor(0, 0, 0, 150), _iconSize, devicePixelRatioF());
        for (const QPoint offset : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1), QPoint(1, 1)})
            painter.drawPixmap(at + offset, halo);
        // A hovered close button is already white from above, so over a picture the icon ends up
        // white in each case.
        if (!_hovered || !_isClose) iconColor = Qt::white;
    }
    const QPixmap pixmap = iconPixmap(_kind, iconColor, _iconSize, devicePixelRatioF());
    painter.drawPixmap(at, pixmap);
}

WindowButtons::WindowButtons(QWidget* parent, Backdrop backdrop)
    : QWidget(parent), _backdrop(backdrop), _layout(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("windowButtons"));
    setFixedHeight(kHeight);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    if (OmbrelWindow* window = OmbrelWindow::current()) {
        // The signal tells only of later changes, so the present state is read first.
        _maximized = window->isMaximized();
        connect(window, &OmbrelWindow::maximizedChanged, this, [this](bool maximized) {
            _maximized = maximized;
            rebuild();
        });
    }
    connect(&fullScreenState(), &FullScreenState::changed, this, &WindowButtons::rebuild);
    rebuild();
}

// Empties the row and fills it again with minimise, one middle button and close. It runs from the
// constructor and from both state signals, so it has to cope with an empty row as well as a full
// one.
void WindowButtons::rebuild() {
    // A button may be rebuilding its own row from its click: it goes after the click.
    while (QLayoutItem* item = _layout->takeAt(0)) {
        discardWidget(item->widget());
        // takeAt hands over the layout item but not its widget, so the two are disposed of
        // separately.
        delete item;
    }
    auto add = [this](IconKind kind, int size, const QString& label, const char* name, bool isClose,
                      std::function<void()> action) {
        auto* button = new detail::CaptionButton(kind, size, label, isClose, this, _backdrop == Backdrop::picture);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedHeight(kHeight);
        // The action is copied into the connection because the parameter is gone once the lambda
        // returns.
        connect(button, &QAbstractButton::clicked, this, [action] { action(); });
        _layout->addWidget(button);
    };
    add(IconKind::minimize, 16, QStringLiteral("Minimize"), "windowMinimize", false, [] {
        // Full screen is left first, so the window does not come back from being minimised still
        // in it.
        setViewerFullScreen(false);
        if (OmbrelWindow* window = OmbrelWindow::current()) window->showMinimized();
    });
    // Full screen is asked before maximised, so a window in both states offers the way out of full
    // screen.
    if (fullScreenState().value()) {
        add(IconKind::exitFullScreen, 20, QStringLiteral("Exit full screen"), "windowExitFullScreen", false,
            [] { setViewerFullScreen(false); });
    } else if (_maximized) {
        add(IconKind::restore, 14, QStringLiteral("Restore"), "windowRestore", false, [] {
            if (OmbrelWindow* window = OmbrelWindow::current()) window->showNormal();
        });
    } else {
        add(IconKind::maximize, 16, QStringLiteral("Maximize"), "windowMaximize", false, [] {
            if (OmbrelWindow* window = OmbrelWindow::current()) window->showMaximized();
        });
    }
    add(IconKind::close, 16, QStringLiteral("Close"), "windowClose", true, [] {
        if (OmbrelWindow* window = OmbrelWindow::current()) window->close();
    });
}

WindowBar::WindowBar(AppBar* appBar, QWidget* parent) : QWidget(parent), _appBar(appBar) {
    setObjectName(QStringLiteral("windowBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The app bar takes all the spare width, and the buttons keep their own at the right.
    row->addWidget(appBar, 1, Qt::AlignTop);
    row->addWidget(new WindowButtons, 0, Qt::AlignTop);
    // The size hint comes from the app bar's layout and does not take in its fixed height, which
    // minimumHeight() returns; the larger of the two leaves room for both.
    setFixedHeight(std::max(appBar->sizeHint().height(), appBar->minimumHeight()));
}

WindowBar* windowBar(AppBar* appBar) { return new WindowBar(appBar); }

void WindowBar::paintEvent(QPaintEvent*) {
    // Paints behind the window buttons too, so the strip has one colour.
    QPainter(this).fillRect(rect(), _appBar->background());
}

void WindowBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Kept in global coordinates, because local ones shift as the window moves under the pointer.
    _pressAt = event->globalPosition();
}

void WindowBar::mouseMoveEvent(QMouseEvent* event) {
    // Without a remembered press nothing moves; this also ignores what follows once the system has
    // taken over the move.
    if (!_pressAt || !(event->buttons() & Qt::LeftButton)) return;
    QWidget* top = window();
    if (!_dragFrom) {
        // The move starts only once the pointer travels: a window manager that takes
        // over the move grabs the pointer, and a double click would never arrive.
        if ((event->globalPosition() - *_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
        if (top->windowHandle() && top->windowHandle()->startSystemMove()) {
            _pressAt.reset();
            return;
        }
        // Reached when the system does not take the move. It stores the grab point inside the
        // window: a press at (500, 300) on a window at (400, 280) gives (100, 20), and a pointer
        // at (520, 310) then puts the window at (420, 290). Measuring from the press, not the
        // current point, includes the distance travelled before the drag began.
        _dragFrom = *_pressAt - top->pos();
    }
    top->move((event->globalPosition() - *_dragFrom).toPoint());
}

// Both are cleared, or the next drag would skip the distance check and use the old grab point.
void WindowBar::mouseReleaseEvent(QMouseEvent*) {
    _pressAt.reset();
    _dragFrom.reset();
}

// Qt sends this in place of the second press, and the base handler is not called, so no press is
// remembered and moving the pointer before the release does not drag the window.
void WindowBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    QWidget* top = window();
    if (top->isMaximized()) top->showNormal();
    else top->showMaximized();
}

} // namespace ombrel
