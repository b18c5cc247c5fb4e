// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/PictureView.h"

#include "gui/kit/Theme.h"

#include <QPainter>
#include <QResizeEvent>
#include <QtMath>

#include <algorithm>

namespace ombrel {

namespace {
// Shows a picture, or a turning ring while there is none, with quarter turns kept in the view and
// zoom, offset and free turn kept in a controller. The view works out limits from the picture and
// page sizes, clamps, and writes the result to the controller, whose changed signal brings the
// repaint. The controller itself checks no range, so a caller that sets it directly has to keep
// the limits. Painting takes one of three ways: the ring, a ready-made copy at rest, or the full
// transform.
constexpr int kRingSize = 48;
// About 30 steps a second: at 12 degrees a step, a full round takes 30 steps, or 990 ms.
constexpr int kRingStepMs = 33;
} // namespace

// Both values change before the one signal, so a listener never sees the new scale with the old
// position.
void ZoomTurnController::set(double scale, QPointF position) {
    _scale = scale;
    _position = position;
    emit changed();
}

void ZoomTurnController::setRotation(double radians) {
    _rotation = radians;
    emit changed();
}

// Writes the fields directly instead of calling set() and setRotation(), which would signal twice
// and show a half-reset state in between.
void ZoomTurnController::reset() {
    _scale = 1.0;
    _position = QPointF();
    _rotation = 0.0;
    emit changed();
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pictureView"));
    // Qt then skips clearing the background, so paintEvent has to cover the whole exposed area
    // itself, which its black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The viewer above handles every pointer event.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _spin.setInterval(kRingStepMs);
    connect(&_spin, &QTimer::timeout, this, [this] {
        // The drawn angle repeats every 30 steps, and 360 is a multiple of 30, so the wrap makes
        // no jump.
        _spinStep = (_spinStep + 1) % 360;
        // Half of 48 plus 4 gives 28, so a 56 x 56 square around the centre is repainted, not the
        // whole page.
        const int r = kRingSize / 2 + 4;
        update(QRect(width() / 2 - r, height() / 2 - r, 2 * r, 2 * r));
    });
    // The view starts without a picture and with the ring on, so this starts the timer.
    updateRing();
}

void PictureView::setImage(QImage image) {
    _image = std::move(image);
    // The copy is otherwise checked only by size and turn; a new picture with the same proportions
    // would be shown as the old one.
    _fitted = QImage();
    updateRing();
    update();
}

void PictureView::showRing(bool on) {
    _ring = on;
    updateRing();
    update();
}

void PictureView::updateRing() {
    if (_ring && _image.isNull())
        _spin.start();
    else
        _spin.stop();
}

// Takes degrees, not a count of turns. The new turn is stored before clamping because it can swap
// the picture's sides and with them the limits of the offset.
void PictureView::setQuarterTurns(int degrees) {
    if (degrees == _turnDegrees) return;
    _turnDegrees = degrees;
    if (_controller)
        _controller->set(_controller->scale(),
                         clampedPosition(_controller->scale(), _controller->position()));
    update();
}

void PictureView::setController(ZoomTurnController* controller) {
    if (_controller == controller) return;
    // Drops only this view's connections; other views that share the controller keep theirs.
    if (_controller) disconnect(_controller, nullptr, this, nullptr);
    _controller = controller;
    if (_controller)
        connect(_controller, &ZoomTurnController::changed, this, qOverload<>(&QWidget::update));
    update();
}

QSizeF PictureView::turnedSize() const {
    if (_image.isNull()) return {};
    const QSizeF size = _image.deviceIndependentSize();
    // 90 and 270 give an odd count and swap the sides, 0 and 180 do not. The test is against 0,
    // not 1, because -90 gives -1 in C++.
    return (((_turnDegrees / 90) % 2) != 0) ? size.transposed() : size;
}

// The smaller ratio fits the whole picture: 4000 x 3000 on a 1000 x 900 page gives min(0.25, 0.3)
// = 0.25. Without a picture or page area it is 1, which avoids dividing by zero.
double PictureView::containedFactor() const {
    const QSizeF size = turnedSize();
    if (size.isEmpty() || width() <= 0 || height() <= 0) return 1.0;
    return std::min(width() / size.width(), height() / size.height());
}

// For the same picture and page, 0.3 / 0.25 = 1.2. It is never below 1, so the range from 1 to
// maxScale() that zoomAbout clamps to is valid.
double PictureView::coveredScale() const {
    const QSizeF size = turnedSize();
    if (size.isEmpty() || width() <= 0 || height() <= 0) return 1.0;
    return std::max(width() / size.width(), height() / size.height()) / containedFactor();
}

// Half of what overhangs the page is the limit on each side. At scale 2 that 4000 x 3000 picture
// shows as 2000 x 1500 on 1000 x 900, so x may go 500 either way and y 300. A side that fits has
// limit 0 and stays centred.
QPointF PictureView::clampedPosition(double scale, QPointF position) const {
    const QSizeF shown = turnedSize() * (containedFactor() * scale);
    const double limitX = std::max(0.0, (shown.width() - width()) / 2);
    const double limitY = std::max(0.0, (shown.height() - height()) / 2);
    return QPointF(std::clamp(position.x(), -limitX, limitX),
                   std::clamp(position.y(), -limitY, limitY));
}

void PictureView::zoomAbout(double factor, QPointF anchor) {
    if (!_controller || _image.isNull()) return;
    const double from = _controller->scale();
    const double to = std::clamp(from * factor, 1.0, maxScale());
    // The picture point under the anchor stays under it.
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QPointF offset = anchor - centre - _controller->position();
    // With the centre at x 500, the anchor at 700 and no offset, going from 1 to 2 gives 200 - 200
    // * 2 = -200, which puts the same picture point back at 700. The clamp below may still shift
    // it near an edge. The old scale must not be 0.
    const QPointF position = anchor - centre - offset * (to / from);
    _controller->set(to, clampedPosition(to, position));
}

void PictureView::panBy(QPointF delta) {
    if (!_controller) return;
    _controller->set(_controller->scale(),
                     clampedPosition(_controller->scale(), _controller->position() + delta));
}

QRectF PictureView::shownRect() const {
    const double scale = _controller ? _controller->scale() : 1.0;
    const QPointF position = _controller ? _controller->position() : QPointF();
    const QSizeF shown = turnedSize() * (containedFactor() * scale);
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + position;
    return QRectF(centre - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

// The scale is relative to the contained size, so it stays as it is, while the offset's limits
// depend on the page and are applied again.
void PictureView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_controller)
        _controller->set(_controller->scale(),
                         clampedPosition(_controller->scale(), _controller->position()));
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    if (_image.isNull()) {
        if (!_ring) return;
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is 4 wide and centred on the line, so an inset of 2 keeps the outer edge at 48.
        const QRectF ring(width() / 2.0 - kRingSize / 2.0 + 2, height() / 2.0 - kRingSize / 2.0 + 2,
                          kRingSize - 4, kRingSize - 4);
        QPen pen(QColor::fromRgba(Palette::accent), 4);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Three quarters of a circle, going round clockwise once a second.
        painter.drawArc(ring, -(_spinStep * 12 % 360) * 16, 270 * 16);
        return;
    }
    const double scale = _controller ? _controller->scale() : 1.0;
    const QPointF position = _controller ? _controller->position() : QPointF();
    const double freeTurn = _controller ? qRadiansToDegrees(_controller->rotation()) : 0.0;
    if (scale == 1.0 && position.isNull() && freeTurn == 0.0) {
        // At rest the picture is drawn from a copy made once at the size it is shown, so
        // a slide between pages only copies pixels instead of filtering the picture anew
        // in every frame.
        const QRectF shown = shownRect();
        const qreal dpr = devicePixelRatioF();
        // Counted in device pixels: a 1000 x 750 area at a ratio of 1.5 needs a 1500 x 1125 copy.
        const QSize pixels = (shown.size() * dpr).toSize();
        if (_fitted.size() != pixels || _fittedTurn != _turnDegrees) {
            // Filtered once, bilinearly: pictures come decoded near the screen's size, so
            // the step down to the page is small and needs no costlier filter.
            _fitted = QImage(pixels, _image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
            // A new QImage holds undefined pixels, and black is also what shows through a
            // transparent picture on the page.
            _fitted.fill(Qt::black);
            QPainter scaler(&_fitted);
            scaler.setRenderHint(QPainter::SmoothPixmapTransform);
            scaler.translate(pixels.width() / 2.0, pixels.height() / 2.0);
            scaler.rotate(_turnDegrees);
            // The rectangle is given in the turned coordinates: for a 600 x 900 copy at 90 degrees
            // it is 900 x 600, which the turn makes 600 x 900.
            const QSizeF drawn = _turnDegrees % 180 ? QSizeF(pixels).transposed() : QSizeF(pixels);
            scaler.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn),
                             _image);
            scaler.end();
            // Set only after painting, so that the scaler above works in plain device pixels.
            _fitted.setDevicePixelRatio(dpr);
            _fittedTurn = _turnDegrees;
        }
        painter.drawImage(shown.topLeft().toPoint(), _fitted);
        return;
    }
    const QSizeF size = _image.deviceIndependentSize();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // QPainter applies the last transform first: the picture is turned by quarters, scaled, turned
    // freely about its centre, and only then moved, so the offset stays in page pixels.
    painter.translate(QPointF(width() / 2.0, height() / 2.0) + position);
    if (freeTurn != 0.0) painter.rotate(freeTurn);
    const double factor = containedFactor() * scale;
    painter.scale(factor, factor);
    if (_turnDegrees != 0) painter.rotate(_turnDegrees);
    painter.drawImage(QPointF(-size.width() / 2, -size.height() / 2), _image);
}

} // namespace ombrel
