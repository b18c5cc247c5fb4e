// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QDropEvent;

namespace ombrel {

// Files and folders dragged from the file manager onto the grid: takes drags that carry
// files of this computer while `accepting` says so, and hands a drop over with the
// grid row it landed on (-1 for the empty area).
class GridDrop : public QObject {
    Q_OBJECT
public:
    GridDrop(QAbstractItemView* grid, std::function<bool()> accepting, QObject* parent = nullptr);

    // The files of this computer a drag carries, "/"-separated, in its order.
    static QStringList localFiles(const QDropEvent& event);

signals:
    void dropped(const QStringList& sources, int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* _grid;
    std::function<bool()> _accepting;
};

} // namespace ombrel
