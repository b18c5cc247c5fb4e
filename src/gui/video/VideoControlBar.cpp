// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/video/VideoControlBar.h"

#include "core/app/Util.h"
#include "core/video/MediaPlayer.h"
#include "gui/kit/WindowChrome.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace ombrel {

namespace {

// Draws and drives the strip of playback controls over a video. Clicks, drags and keys go straight
// to the MediaPlayer. The display runs the other way: redraw() reads the player and refreshes the
// seek bar, icons, volume, times and speed, so it has to be called whenever the player's state has
// moved on. Apart from the two glyph values last shown, no playback state is kept here. Previous,
// next and full screen leave as signals for the owner to act on. The player is a plain pointer
// that is neither owned nor checked for null, and the constructor already reads from it.
constexpr double kSeekStep = 5.0;
constexpr int kIconSize = 24;
constexpr int kButtonSize = 40;

enum class Glyph { previous, next, play, pause, volume, muted, fullScreen, exitFullScreen };

// The bar's own white glyphs, drawn on a 24 x 24 grid.
QIcon glyph(Glyph kind) {
    // 48 x 48 real pixels at a ratio of 2 make 24 x 24 logical ones, so the coordinates below run
    // from 0 to 24 and the icon stays sharp on dense screens.
    QPixmap pixmap(kIconSize * 2, kIconSize * 2);
    pixmap.setDevicePixelRatio(2);
    // A new QPixmap starts with undefined pixels; without the fill they would show around the
    // glyph.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath path;
    switch (kind) {
    case Glyph::play:
        path.addPolygon(QPolygonF{{7, 5}, {19, 12}, {7, 19}});
        break;
    case Glyph::pause:
        path.addRect(6, 5, 4, 14);
        path.addRect(14, 5, 4, 14);
        break;
    case Glyph::previous:
        path.addRect(5, 6, 2.5, 12);
        path.addPolygon(QPolygonF{{19, 6}, {8.5, 12}, {19, 18}});
        break;
    case Glyph::next:
        path.addRect(16.5, 6, 2.5, 12);
        path.addPolygon(QPolygonF{{5, 6}, {15.5, 12}, {5, 18}});
        break;
    // Both glyphs share the speaker body. It is filled at once because the waves or the cross are
    // stroked with a pen and no brush, which is also why this case returns before the common fill
    // at the end.
    case Glyph::volume:
    case Glyph::muted:
        path.addPolygon(QPolygonF{{4, 9}, {8, 9}, {13, 5}, {13, 19}, {8, 15}, {4, 15}});
        p.drawPath(path);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        if (kind == Glyph::muted) {
            p.drawLine(QPointF(16, 9), QPointF(21, 15));
            p.drawLine(QPointF(21, 9), QPointF(16, 15));
        } else {
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // Starting at -60 and spanning 120 degrees gives a wave that opens towards the
            // speaker, with its outermost point at x = 16 here and x = 20 for the next one.
            p.drawArc(QRectF(10, 8, 6, 8), -60 * 16, 120 * 16);
            p.drawArc(QRectF(10, 5, 10, 14), -60 * 16, 120 * 16);
        }
        return QIcon(pixmap);
    case Glyph::fullScreen:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap));
        for (const QPolygonF& corner :
             {QPolygonF{{5, 9}, {5, 5}, {9, 5}}, QPolygonF{{15, 5}, {19, 5}, {19, 9}},
              QPolygonF{{19, 15}, {19, 19}, {15, 19}}, QPolygonF{{9, 19}, {5, 19}, {5, 15}}})
            p.drawPolyline(corner);
        return QIcon(pixmap);
    case Glyph::exitFullScreen:
        // The corners turned inwards.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap));
        for (const QPolygonF& corner :
             {QPolygonF{{5, 9}, {9, 9}, {9, 5}}, QPolygonF{{15, 5}, {15, 9}, {19, 9}},
              QPolygonF{{19, 15}, {15, 15}, {15, 19}}, QPolygonF{{9, 19}, {9, 15}, {5, 15}}})
            p.drawPolyline(corner);
        return QIcon(pixmap);
    }
    // Reached by play, pause, previous and next, which only collect shapes in the path; the
    // stroked glyphs have returned by now.
    p.drawPath(path);
    return QIcon(pixmap);
}

// The button comes back without a parent. It gets one, and with it an owner, when the layout that
// holds it is installed on the bar.
QPushButton* barButton(const QString& name, Glyph kind, const QString& tip) {
    auto* button = new QPushButton;
    button->setObjectName(name);
    button->setIcon(glyph(kind));
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    // Space and the arrows stay with the page and the viewer.
    button->setFocusPolicy(Qt::NoFocus);
    // The radius of 20 px is half of kButtonSize, which makes the hover background a full circle;
    // change the two together.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; color: white; "
                       "border-radius: 20px; font-size: 14px; }"
                       "QPushButton:hover { background: rgba(255, 255, 255, 40); }"));
    return button;
}

// Shared by the seek bar and the volume slider. The handle's margin of -4 px lets it stand out of
// the 4 px groove on both sides: 4 + 2 * 4 = 12 px high, as high as wide, so a 6 px radius makes
// it round.
const char* kSliderStyle =
    "QSlider::groove:horizontal { height: 4px; background: rgba(255, 255, 255, 70); "
    "border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: white; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: white; width: 12px; margin: -4px 0; "
    "border-radius: 6px; }";

} // namespace

detail::SpeedButton::SpeedButton(MediaPlayer* player, QWidget* parent)
    : QPushButton(parent), _player(player) {
    setObjectName(QStringLiteral("videoSpeed"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setMinimumWidth(56);
    setFixedHeight(kButtonSize);
    setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; color: white; "
                       "font-size: 15px; border-radius: 6px; padding: 0 8px; }"
                       "QPushButton:hover { background: rgba(255, 255, 255, 40); }"));
    // The next rate is worked out from the player's current one and not from a counter, so the
    // cycle goes on correctly after the speed was changed elsewhere. The label is refreshed at
    // once, without waiting for the bar's next redraw().
    connect(this, &QPushButton::clicked, this, [this] {
        _player->setSpeed(next(_player->speed()));
        redraw();
    });
    redraw();
}

// A rate equal to its floor is printed as an integer, 2.0 as "2x". For the others, 15 significant
// digits in 'g' form drop trailing zeros and the noise of binary fractions, so 1.25 gives "1.25x".
QString detail::SpeedButton::label(double rate) {
    if (rate == std::floor(rate)) return QStringLiteral("%1x").arg(qint64(rate));
    return QString::number(rate, 'g', 15) + QLatin1Char('x');
}

// Rates are compared with a tolerance, since a double that has been through the player need not
// come back bit for bit. The modulo wraps the end of the table: 0.75 at index 5 leads to (5 + 1) %
// 6 = 0, which is 1.0.
double detail::SpeedButton::next(double rate) {
    for (std::size_t i = 0; i < kSpeeds.size(); ++i)
        if (std::abs(kSpeeds[i] - rate) < 1e-9) return kSpeeds[(i + 1) % kSpeeds.size()];
    return 1.0;
}

void detail::SpeedButton::redraw() {
    setText(label(_player->speed()));
}

// The slider counts whole milliseconds because QSlider holds ints, while the player works in
// seconds. The range stays 0 to 0 until redraw() learns a length.
VideoSeekBar::VideoSeekBar(MediaPlayer* player, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), _player(player) {
    setObjectName(QStringLiteral("videoSeekBar"));
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::PointingHandCursor);
    setRange(0, 0);
    setStyleSheet(QString::fromLatin1(kSliderStyle));
    // sliderMoved comes only while the handle is held down. redraw() leaves the value alone during
    // that time, so following the player does not turn into a seek.
    connect(this, &QSlider::sliderMoved, this, [this](int ms) { _player->seekTo(ms / 1000.0); });
}

// The maximum has to be set before the value, because setValue() clamps to the range: with the
// range still at 0 to 0, a position of 83.4567 s would become 0 instead of 83457.
void VideoSeekBar::redraw() {
    setMaximum(int(std::lround(_player->duration() * 1000)));
    if (!isSliderDown()) setValue(int(std::lround(_player->timePos() * 1000)));
}

// The handle is moved under the pointer before QSlider sees the press, so the base class finds the
// press on the handle and a drag can start from there. On a bar 300 px wide with a 60000 ms video,
// x = 75 gives 15000 and seeks to 15.0 s. While no length is known there is nothing to seek in.
void VideoSeekBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && maximum() > 0) {
        const int ms = QStyle::sliderValueFromPosition(minimum(), maximum(),
                                                       int(event->position().x()), width());
        setValue(ms);
        _player->seekTo(ms / 1000.0);
    }
    QSlider::mousePressEvent(event);
}

// Replaces QSlider's own key handling, so Home, End and the page keys don't move the handle
// either. Left and Right seek relative to the player's position; the handle follows at the next
// redraw(). Ignored events travel on to the parent widget.
void VideoSeekBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        _player->seekBy(-kSeekStep);
        event->accept();
        return;
    case Qt::Key_Right:
        _player->seekBy(kSeekStep);
        event->accept();
        return;
    default:
        // Everything else (Space, M, Escape, Up, Down) is the page's and the viewer's.
        event->ignore();
    }
}

VideoControlBar::VideoControlBar(MediaPlayer* player, QWidget* parent)
    : QWidget(parent), _player(player), _seek(new VideoSeekBar(player)),
      _playPause(barButton(QStringLiteral("videoPlayPause"), Glyph::play, QStringLiteral("Space"))),
      _mute(barButton(QStringLiteral("videoMute"), Glyph::volume, QStringLiteral("M"))),
      _volume(new QSlider), _time(new QLabel), _speed(new detail::SpeedButton(player)) {
    setObjectName(QStringLiteral("videoControlBar"));
    auto* previousButton = barButton(QStringLiteral("videoPrevious"), Glyph::previous, QString());
    auto* nextButton = barButton(QStringLiteral("videoNext"), Glyph::next, QString());
    _fullScreen = barButton(QStringLiteral("videoFullScreen"), Glyph::fullScreen, QString());
    _volume->setObjectName(QStringLiteral("videoVolume"));
    _volume->setOrientation(Qt::Horizontal);
    _volume->setRange(0, 100);
    _volume->setFixedWidth(90);
    _volume->setFocusPolicy(Qt::NoFocus);
    _volume->setStyleSheet(QString::fromLatin1(kSliderStyle));
    _time->setObjectName(QStringLiteral("videoTime"));
    _time->setStyleSheet(QStringLiteral("color: white; font-size: 14px; background: transparent;"));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(previousButton);
    buttons->addWidget(_playPause);
    buttons->addWidget(nextButton);
    buttons->addWidget(_mute);
    buttons->addWidget(_volume);
    buttons->addSpacing(12);
    buttons->addWidget(_time);
    buttons->addStretch(1);
    buttons->addWidget(_speed);
    buttons->addWidget(_fullScreen);
    // The widgets were created without a parent. Installing this layout on the bar makes the bar
    // the parent and owner of everything in it, the nested row included.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 24, 16, 8);
    column->setSpacing(4);
    column->addWidget(_seek);
    column->addLayout(buttons);

    connect(previousButton, &QPushButton::clicked, this, &VideoControlBar::previous);
    connect(nextButton, &QPushButton::clicked, this, &VideoControlBar::next);
    connect(_fullScreen, &QPushButton::clicked, this, &VideoControlBar::fullScreen);
    connect(&fullScreenState(), &FullScreenState::changed, this, &VideoControlBar::_showFullScreenState);
    // The signal reports later changes only, so the state at construction is applied by hand.
    _showFullScreenState(fullScreenState().value());
    connect(_playPause, &QPushButton::clicked, this, &VideoControlBar::playOrPause);
    connect(_mute, &QPushButton::clicked, this, [this] { _player->toggleMute(); });
    // redraw() moves this slider too, which fires the same signal. The comparison stops that echo:
    // a volume of 49.6 is shown as 50, rounds to 50 here as well, and is not written back as a
    // changed volume.
    connect(_volume, &QSlider::valueChanged, this, [this](int percent) {
        if (std::lround(_player->volume()) != percent) _player->setVolume(percent);
    });
    redraw();
}

// The seek comes before the toggle so that playback resumes at 0 and not at the end. A video
// paused midway has not ended and simply goes on from where it is.
void VideoControlBar::playOrPause() {
    // A video kept open on its last frame plays again from its start.
    if (_player->paused() && _player->ended()) _player->seekTo(0);
    _player->togglePause();
}

void VideoControlBar::_showFullScreenState(bool on) {
    _fullScreen->setIcon(glyph(on ? Glyph::exitFullScreen : Glyph::fullScreen));
    _fullScreen->setToolTip(on ? QStringLiteral("Exit full screen (F)") : QStringLiteral("Full screen (F)"));
}

void VideoControlBar::redraw() {
    _seek->redraw();
    // std::exchange stores the new state and returns the one shown before, so a glyph is painted
    // only on a change. The fields start at -1, which equals neither 0 nor 1, so the first call
    // sets both icons.
    if (std::exchange(_shownPaused, int(_player->paused())) != int(_player->paused()))
        _playPause->setIcon(glyph(_player->paused() ? Glyph::play : Glyph::pause));
    if (std::exchange(_shownMuted, int(_player->muted())) != int(_player->muted()))
        _mute->setIcon(glyph(_player->muted() ? Glyph::muted : Glyph::volume));
    // Left alone while the user holds the handle, or the player's value would pull it from under
    // the pointer.
    if (!_volume->isSliderDown()) _volume->setValue(int(std::lround(_player->volume())));
    // The casts cut off fractions of a second: a position of 59.9 s still counts as 59.
    _time->setText(durationToHMS(qint64(_player->timePos())) + QStringLiteral(" / ") +
                   durationToHMS(qint64(_player->duration())));
    _speed->redraw();
}

// The black goes from clear at the top to an alpha of 170 out of 255, about two thirds, at the
// bottom, so the white controls stay readable over bright pictures. It spans the current height
// and so follows a resize.
void VideoControlBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient fade(0, 0, 0, height());
    fade.setColorAt(0, QColor(0, 0, 0, 0));
    fade.setColorAt(1, QColor(0, 0, 0, 170));
    painter.fillRect(rect(), fade);
}

} // namespace ombrel
