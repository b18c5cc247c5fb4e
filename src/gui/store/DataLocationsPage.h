// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace ombrel {

// The Data folders screen: every data folder with the number of vaults in it, a way to
// forget an added one and to add another. It reads the disk anew on every redraw.
class DataLocationsPage : public QWidget {
    Q_OBJECT
public:
    explicit DataLocationsPage(QWidget* parent = nullptr);

    void redraw();

private:
    QCoro::Task<> _add();
    void _close();

    QVBoxLayout* _cards;
};

} // namespace ombrel
