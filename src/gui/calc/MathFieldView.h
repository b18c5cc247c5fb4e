// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/calc/MathTypesetter.h"

#include <QTimer>
#include <QWidget>

namespace ombrel {

class MathFieldController;

// The structured math input field: draws its controller's tree as mathematics with a
// blinking cursor and takes the computer keyboard's keys.
//  - kind `calculator`: submitting (⏎, Enter) reports the value and keeps the focus;
//  - kind `calculatorKeys`: submitting only gives the focus up.
class MathFieldView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { calculator, calculatorKeys };

    MathFieldView(MathFieldController* controller, Kind kind, qreal fontSize, QWidget* parent = nullptr);

    MathFieldController* controller() const { return _controller; }
    Kind kind() const { return _kind; }
    // The laid-out content, as last drawn.
    const MathBox& content() const { return _content; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void submitted(const QString& value);
    void focusChanged(bool hasFocus);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void _onChanged();
    void _restartBlink();

    MathFieldController* _controller;
    Kind _kind;
    MathTypesetter _typesetter;
    MathBox _content;
    QTimer _blink;
    bool _caretOn = true;
    qreal _scrollX = 0;
};

} // namespace ombrel
