// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/calc/MathFieldView.h"

#include "core/calc/MathFieldController.h"
#include "gui/kit/Theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QtMath>

namespace ombrel {

namespace {
// Shows a controller's formula and passes it the keys typed here. The controller owns the tree and
// the cursor; the widget keeps only a laid-out copy, the blink state and a scroll offset. A key
// goes to the controller, whose changed signal leads to _onChanged, which lays the tree out again
// and asks for a repaint. The copy holds pointers to the tree's rows, so it has to be renewed
// after a change before anything is drawn from it.
constexpr int kBlinkMillis = 530;
constexpr qreal kPadding = 12;
} // namespace

MathFieldView::MathFieldView(MathFieldController* controller, Kind kind, qreal fontSize, QWidget* parent)
    : QWidget(parent), _controller(controller), _kind(kind), _typesetter(fontSize) {
    setObjectName(QStringLiteral("mathField"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setCursor(Qt::IBeamCursor);
    _blink.setInterval(kBlinkMillis);
    connect(&_blink, &QTimer::timeout, this, [this] {
        _caretOn = !_caretOn;
        update();
    });
    connect(controller, &MathFieldController::changed, this, &MathFieldView::_onChanged);
    connect(controller, &MathFieldController::submitted, this, [this](const QString& value) {
        // In the other kind the value is dropped, and losing the focus stops the blinking and
        // emits focusChanged(false) through focusOutEvent.
        if (_kind == Kind::calculator) emit submitted(value);
        else clearFocus();
    });
    // No change has been signalled yet, so the first layout is made here; sizeHint and paintEvent
    // read it.
    _content = _typesetter.layout(_controller->root());
}

QSize MathFieldView::sizeHint() const {
    const int height = qCeil(_content.ascent + _content.descent + 2 * kPadding);
    return QSize(qCeil(_content.width + 2 * kPadding), std::max(height, minimumSizeHint().height()));
}

QSize MathFieldView::minimumSizeHint() const {
    // An empty row without an owner measures one line of text, so the field never asks for less.
    // At font size 20 that is 16 + 4.4 + 24 = 44.4, rounded up to 45.
    return QSize(80, qCeil(_typesetter.layout(MathRow()).ascent + _typesetter.layout(MathRow()).descent + 2 * kPadding));
}

void MathFieldView::_onChanged() {
    _content = _typesetter.layout(_controller->root());
    updateGeometry();
    _restartBlink();
    update();
}

void MathFieldView::_restartBlink() {
    _caretOn = true;
    // Starting a running timer restarts it, so the caret stays lit for a full interval after each
    // edit.
    if (hasFocus()) _blink.start();
}

void MathFieldView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const qreal available = width() - 2 * kPadding;
    const QRectF caret = _typesetter.caretRect(_content, &_controller->cursorRow(), _controller->cursorIndex());
    qreal x0;
    if (_content.width <= available) {
        _scrollX = 0;
        // The calculator's input sits on the right like a calculator's display.
        x0 = _kind == Kind::calculator ? width() - kPadding - _content.width : kPadding;
    } else {
        // Scroll just enough to keep the cursor in view.
        if (caret.center().x() - _scrollX > available) _scrollX = caret.center().x() - available;
        // With 100 pixels available and the caret at 130, the offset becomes 30; if the caret then
        // moves to 10, it becomes 10. The clamp below keeps the view from passing either end of
        // the content.
        if (caret.center().x() - _scrollX < 0) _scrollX = caret.center().x();
        _scrollX = std::clamp(_scrollX, 0.0, _content.width - available);
        x0 = kPadding - _scrollX;
    }
    const qreal baseline = (height() - (_content.ascent + _content.descent)) / 2 + _content.ascent;
    const QPointF origin(x0, baseline);

    painter.setClipRect(rect());
    const MathTypesetter::Colours colours{QColor::fromRgba(Palette::text), QColor::fromRgba(Palette::muted),
                                          QColor::fromRgba(Palette::accent)};
    _typesetter.paint(painter, _content, origin, colours, hasFocus() ? &_controller->cursorRow() : nullptr);
    if (hasFocus() && _caretOn && !caret.isNull())
        painter.fillRect(caret.translated(origin), QColor::fromRgba(Palette::accent));
}

void MathFieldView::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        event->ignore();
        return;
    }
    if (_controller->typeKey(event->key(), event->text())) event->accept();
    else event->ignore();
}

void MathFieldView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    _restartBlink();
    update();
    emit focusChanged(true);
}

void MathFieldView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    _blink.stop();
    update();
    emit focusChanged(false);
}

void MathFieldView::mousePressEvent(QMouseEvent* event) {
    // A click only takes the focus; the cursor stays where the controller has it.
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

} // namespace ombrel
