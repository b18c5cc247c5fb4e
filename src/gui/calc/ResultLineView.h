// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace ombrel {

// The calculator's result line: large light text on the right, at most two lines (the
// text shrinks rather than grow a third); a tap anywhere on it reports a click.
class ResultLineView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFontSize = 40;

    explicit ResultLineView(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return _text; }
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString _text;
};

} // namespace ombrel
