// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/SpeechBubble.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace ombrel {

namespace {
// Draws a hint as an ellipse with a pointer to the top edge, and reports a tap on it. The outline
// is computed anew in each paint from the current size and pointer position, so a change of either
// needs only a repaint. The text is a child label that lets the mouse through, so that taps on it
// reach the bubble.
constexpr qreal kPointerBand = 26;
constexpr qreal kBaseAngle1 = 3.822271061867582; // 219 degrees
constexpr qreal kBaseAngle2 = 4.031710572106902; // 231 degrees
// The arc is the full circle less the 12 degrees between the base angles, 360 - (231 - 219), so
// the three constants have to change together.
constexpr qreal kSweepDegrees = 348;
} // namespace

// A size of 190 x 126 gives radii 95 and 50 around (95, 76), base points near (21, 45) and (35,
// 37), and a default tip at x 22. The height must exceed the pointer band, or the vertical radius
// is not positive.
QPainterPath detail::speechBubblePath(QSizeF size, std::optional<qreal> pointerX) {
    const qreal w = size.width(), h = size.height();
    const qreal rx = w / 2, ry = (h - kPointerBand) / 2;
    const qreal cx = w / 2, cy = kPointerBand + ry;
    const auto at = [&](qreal a) { return QPointF(cx + rx * std::cos(a), cy + ry * std::sin(a)); };
    const QPointF p1 = at(kBaseAngle1), p2 = at(kBaseAngle2);
    const QPointF tip(pointerX ? *pointerX : (p1.x() + p2.x()) / 2 - 6, 0);

    QPainterPath path;
    path.moveTo(p1);
    path.lineTo(tip);
    path.lineTo(p2);
    // The angles above grow clockwise on screen (y down); Qt's grow counter-clockwise.
    path.arcTo(QRectF(0, kPointerBand, w, h - kPointerBand), -qRadiansToDegrees(kBaseAngle2),
               -kSweepDegrees);
    // The arc ends at the first base point; closing there gives that corner a proper line join.
    path.closeSubpath();
    return path;
}

SpeechBubble::SpeechBubble(const QString& text, std::optional<qreal> pointerX, QWidget* parent)
    : QWidget(parent), _label(new QLabel(text, this)), _pointerX(pointerX) {
    setObjectName(QStringLiteral("speechBubble"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(kMaxWidth);
    setCursor(Qt::PointingHandCursor);
    _label->setObjectName(QStringLiteral("speechBubbleText"));
    _label->setWordWrap(true);
    _label->setAlignment(Qt::AlignCenter);
    // Set on the label itself to override the light text colour of the application's style sheet.
    _label->setStyleSheet(QStringLiteral("color: black; font-size: 14px; font-weight: 600;"));
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    // The top margin is the 26 px pointer band plus 18, equal to the bottom one, which centres the
    // text in the ellipse.
    layout->setContentsMargins(30, 44, 30, 18);
    layout->addWidget(_label);
}

QString SpeechBubble::text() const { return _label->text(); }

void SpeechBubble::setPointerX(std::optional<qreal> pointerX) {
    if (pointerX == _pointerX) return;
    _pointerX = pointerX;
    update();
}

void SpeechBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = detail::speechBubblePath(size(), _pointerX);
    // A low soft shadow under an opaque occluder: a few faint offset copies.
    for (int i = 1; i <= 2; ++i) painter.fillPath(path.translated(0, i), QColor(0, 0, 0, 50));
    painter.fillPath(path, QColor(255, 255, 255, 128));
    painter.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}

void SpeechBubble::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the rectangle, after dragging away, does not count as a tap.
    if (rect().contains(event->position().toPoint())) emit tapped();
}

} // namespace ombrel
