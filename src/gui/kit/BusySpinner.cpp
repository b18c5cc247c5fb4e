// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/BusySpinner.h"

#include <QPainter>
#include <QTimer>

namespace ombrel {

namespace {
// Turns a three-quarter arc by 30 degrees every 80 ms, a full turn in 12 steps or 960 ms; the
// timer is started on show and stopped on hide, so a hidden spinner asks for no repaints.
constexpr int kStepDegrees = 30;
constexpr int kStepMillis = 80;
} // namespace

BusySpinner::BusySpinner(int size, const QColor& color, QWidget* parent)
    : QWidget(parent), _color(color), _timer(new QTimer(this)) {
    setFixedSize(size, size);
    _timer->setInterval(kStepMillis);
    connect(_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + kStepDegrees) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(2.0, width() / 10.0);
    painter.setPen(QPen(_color, pen, Qt::SolidLine, Qt::RoundCap));
    // The stroke reaches half the pen's width outside the circle, so the inset keeps it from being
    // cut off: at size 40, a pen of 4 leaves a circle 32 wide.
    const QRectF circle = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt counts arcs in sixteenths of a degree, anticlockwise.
    painter.drawArc(circle, -_angle * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _timer->start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _timer->stop();
}

} // namespace ombrel
