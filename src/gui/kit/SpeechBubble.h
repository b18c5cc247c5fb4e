// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPainterPath>
#include <QWidget>

#include <optional>

class QLabel;

namespace ombrel {

namespace detail {

// The outline of a speech bubble of size w x h: an ellipse below a 26 px band that
// holds only the pointer, whose tip is at (pointerX, 0) or, without pointerX, 6 px left
// of the middle of its two base points.
QPainterPath speechBubblePath(QSizeF size, std::optional<qreal> pointerX);

} // namespace detail

// A hint in a bubble whose pointer points up at pointerX (bubble coordinates).
class SpeechBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 190;

    explicit SpeechBubble(const QString& text, std::optional<qreal> pointerX = std::nullopt,
                          QWidget* parent = nullptr);

    void setPointerX(std::optional<qreal> pointerX);
    std::optional<qreal> pointerX() const { return _pointerX; }
    QString text() const;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* _label;
    std::optional<qreal> _pointerX;
};

} // namespace ombrel
