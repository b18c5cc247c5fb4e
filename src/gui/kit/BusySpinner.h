// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace ombrel {

// A small turning arc that says work is going on, for as long as it is shown.
class BusySpinner : public QWidget {
public:
    BusySpinner(int size, const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor _color;
    QTimer* _timer;
    int _angle = 0;
};

} // namespace ombrel
