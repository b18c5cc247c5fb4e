// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/CurDirFileInfo.h"

#include <QList>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QKeyEvent;
class QListView;
class QScrollArea;

namespace ombrel {

class VaultFolderModel;
class VaultGridModel;
class VaultTileDelegate;

// The grid's number of columns for a page width, by the vault's size setting (tiles per
// row); the setting itself before the page has a width.
int vaultGridColumns(qreal width, int itemsPerRow);

// The size the grid's tiles are drawn at, fitted to the page's width.
struct TileSize {
    qreal itemWidth = 230;
    qreal itemHeight = 230;
    qreal viewWidth = 0; // the page's width when it was last measured

    // Fits the tiles to a page `width` wide by the size setting. Before the page has a
    // width there is nothing to fit: the tiles keep their size.
    void fit(qreal width, int itemsPerRow);
};

// The entries of the grid's item menu, in the order they are shown; each entry's
// key in the menu is its name. The empty area's menu adds items from this computer.
enum class CtxMenuItem {
    selectAll, selectNone, rename, setAsCover, fileInfo, cut, paste, share, decrypt, restore, del,
    addFiles, addFolder, newFolder, cancel
};
QString ctxMenuItemName(CtxMenuItem item);

// The vault screen's body: the path row and the grid of the shown folder.
// The vault's grid page ("VaultInteractiveViewPage").
class VaultGridPage : public QWidget {
    Q_OBJECT
public:
    VaultGridPage(VaultFolderModel& folder, int stateSeq, QWidget* parent = nullptr);
    // The decrypted thumbnails go with the grid that showed them.
    ~VaultGridPage() override;

    int stateSeq() const { return _stateSeq; }
    VaultFolderModel& folder() const { return _folder; }
    const TileSize& tileSize() const { return _tiles; }
    // Measures the page and fits the tile size to it.
    void onSizeChanged();
    // Redraws the path row and the grid from the shown folder.
    void rebuild();

    // The item menu at a global position, for an item or the empty area.
    QCoro::Task<void> showItemCtxMenu(CurDirEntry item, QPoint globalPos);
    // Moves the cut items into the shown folder and ends the selection mode.
    void moveSelectedItems();
    void cancelSelectionMode();
    // A tap on a tile: selects in selection mode, else enters the folder or opens
    // the file in the viewer.
    QCoro::Task<void> _openGallery(CurDirEntry item);

    QListView* gridView() const { return _grid; }
    // The item of the tile that has the keyboard's place; null when none has.
    CurDirEntry currentItem() const;

signals:
    // A folder could not be listed (it is shown empty); the vault screen says so.
    void listingFailed(const QString& error);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void increaseStateSeq();
    void _applyTileSize();
    void _rebuildPathRow();
    QCoro::Task<void> _showFolder(QString folder);
    QList<CtxMenuItem> _menuItems() const;
    // The empty area's menu while nothing is selected or cut.
    QList<CtxMenuItem> _addingMenuItems() const;
    QCoro::Task<void> _runMenuItem(CtxMenuItem chosen);
    void _renameSelected(const CurDirEntry& folder);
    void _selectionEdited();
    // Tiles that asked for their record or thumbnail; worked on after the frame,
    // visible ones only, a few milliseconds at a time.
    void _tileNeedsWork(const CurDirEntry& item);
    void _doTileWork();
    // Tells the folder which rows are on screen, for a sort to decode first.
    void _noteShownRows();
    void _longPressed();
    // Files and folders dropped from the file manager: into the folder tile they landed
    // on, else into the folder shown.
    void _dropped(const QStringList& sources, int row);
    // The grid's keys; false for a key the grid leaves to the screens around it.
    bool _onGridKey(QKeyEvent* event);
    // Shows the folder above the shown one; false at the vault's root.
    bool _goUp();
    // Gives the keyboard's place to the tile of `fileID`; false when it is not shown.
    bool _makeCurrent(const QString& fileID);

    VaultFolderModel& _folder;
    TileSize _tiles;
    int _stateSeq;
    QString _shownDir;
    QScrollArea* _pathScroll;
    QWidget* _pathRow;
    QHBoxLayout* _pathLayout;
    QListView* _grid;
    VaultGridModel* _model;
    VaultTileDelegate* _delegate;
    QTimer _rebuildSoon;
    QTimer _workSoon;
    QList<CurDirEntry> _pendingWork;
    QSet<QString> _pendingIds;
    QTimer _longPress;
    QPoint _pressPos;
    bool _pressConsumed = false;
    // The folder the keyboard went up from: its tile gets the place once it is listed.
    QString _leftFolder;
};

} // namespace ombrel
