// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/GridDrop.h"

#include <QAbstractItemView>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace ombrel {

// Turns drags over an item view into a dropped() signal by filtering the events of its viewport,
// which is where the view receives them. Enter, move and drop each consult the accepting callback
// and localFiles() afresh, and are consumed either way, so the view's own drag handling does not
// see them.
GridDrop::GridDrop(QAbstractItemView* grid, std::function<bool()> accepting, QObject* parent)
    : QObject(parent), _grid(grid), _accepting(std::move(accepting)) {
    _grid->viewport()->setAcceptDrops(true);
    _grid->viewport()->installEventFilter(this);
}

QStringList GridDrop::localFiles(const QDropEvent& event) {
    QStringList files;
    const QMimeData* data = event.mimeData();
    if (!data || !data->hasUrls()) return files;
    // Other URLs are skipped, so a mixed drag yields just its local files.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.append(QDir::fromNativeSeparators(url.toLocalFile()));
    return files;
}

bool GridDrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (_accepting() && !localFiles(*drag).isEmpty()) {
            // The originals stay where they are unless the user asks otherwise.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = localFiles(*drop);
        if (!_accepting() || files.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The drop position is in viewport coordinates, as indexAt() expects; where no item lies,
        // the invalid index gives row -1.
        emit dropped(files, _grid->indexAt(drop->position().toPoint()).row());
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace ombrel
