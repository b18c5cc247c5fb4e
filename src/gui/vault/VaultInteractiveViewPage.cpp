/*
 * Shows the current vault folder as a path row above a grid of tiles and carries out what the user
 * does to them. The folder, its entries, the selection and a pending cut live in the shared `gsd`,
 * the measured tile size in `lsd`; the page changes that state and then calls `rebuild()`, which
 * draws from it. Painting a tile may queue work for `_doTileWork()`, which loads records and
 * thumbnails between frames. Steps that wait for a dialog, a listing or a job are coroutines that
 * hold a `QPointer` to the page and check it before touching the page again.
 */
#include "vault/VaultInteractiveViewPage.h"

#include "app/Dialogs.h"
#include "app/Discard.h"
#include "app/Icons.h"
#include "app/PopupMenu.h"
#include "app/S.h"
#include "store/GlobalSharedData.h"
#include "vault/GalleryItemWrapper.h"
#include "vault/MoveItems.h"
#include "vault/ThumbnailCache.h"
#include "vault/VaultGridModel.h"
#include "vault/VaultItemActions.h"
#include "vault/VaultTileDelegate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace ombrel {

// One instance shared by the free sizing functions and the page. `viewKey` names the page that
// `onSizeChanged()` measures; the width and tile size it writes here are read back by
// `_applyTileSize()` and `_doTileWork()`.
LocalSharedData lsd;

namespace {

// How long the left button must be held, without moving beyond the drag distance, before the item
// menu opens.
constexpr int kLongPressMs = 500;
// Work on tiles stops after this much time so that a frame follows soon.
constexpr qint64 kTileWorkBudgetMs = 12;

// The tile width aimed at for a size setting, in pixels. The setting picks a density and not an
// exact column count: with 5, a page 1000 wide gets 1000 / 130 = 7 columns. A setting outside 1 to
// 5 counts as 3.
qreal targetTileWidth(int itemsPerRow) {
    switch (itemsPerRow) {
    case 5: return 130.0;
    case 4: return 170.0;
    case 3: return 220.0;
    case 2: return 300.0;
    case 1: return 420.0;
    default: return 220.0;
    }
}

// False also while no file source is set, so the menu then leaves out the entries that change the
// vault.
bool writableSource() {
    return gsd.vaultFiles && gsd.vaultFiles->writable();
}

} // namespace

// The division is cut down to a whole number, so tiles come out at least as wide as the target:
// 1000 wide at setting 3 gives 1000 / 220 = 4 columns. A page narrower than one target tile still
// gets one column, which keeps the result fit to divide by.
int vaultGridColumns(qreal width) {
    if (width <= 0) return gsd.vaultCfg.itemsPerRow;
    return std::max(1, int(width / targetTileWidth(gsd.vaultCfg.itemsPerRow)));
}

// Measures the page in `lsd.viewKey` and stores square tiles, 4 pixels narrower than an even share
// of the width: 1000 wide with 4 columns gives 246 by 246. A width of 0 is stored too, and makes
// `vaultGridColumns()` fall back to the setting. The grid itself is not touched;
// `_applyTileSize()` has to follow.
void onSizeChanged() {
    const qreal w = lsd.viewKey ? lsd.viewKey->width() : 0;
    lsd.viewWidth = w;
    // Before the page has a width there is nothing to fit: the tiles keep their size.
    if (w <= 0) return;
    lsd.itemWidth = w / vaultGridColumns(w) - 4;
    lsd.itemHeight = lsd.itemWidth;
}

// These keys must stay distinct: `showItemCtxMenu()` hands them to the popup menu and finds the
// chosen entry again by comparing them.
QString ctxMenuItemName(CtxMenuItem item) {
    switch (item) {
    case CtxMenuItem::selectAll: return QStringLiteral("selectAll");
    case CtxMenuItem::selectNone: return QStringLiteral("selectNone");
    case CtxMenuItem::rename: return QStringLiteral("rename");
    case CtxMenuItem::setAsCover: return QStringLiteral("setAsCover");
    case CtxMenuItem::fileInfo: return QStringLiteral("fileInfo");
    case CtxMenuItem::cut: return QStringLiteral("cut");
    case CtxMenuItem::paste: return QStringLiteral("paste");
    case CtxMenuItem::share: return QStringLiteral("share");
    case CtxMenuItem::decrypt: return QStringLiteral("decrypt");
    case CtxMenuItem::restore: return QStringLiteral("restore");
    case CtxMenuItem::del: return QStringLiteral("delete");
    case CtxMenuItem::cancel: return QStringLiteral("cancel");
    }
    return {};
}

namespace {

// The translated label shown to the user. It plays no part in finding the chosen entry, so it may
// change freely with the language.
QString ctxMenuItemText(CtxMenuItem item) {
    switch (item) {
    case CtxMenuItem::selectAll: return S::ctx_btn_sel_all();
    case CtxMenuItem::selectNone: return S::ctx_btn_sel_none();
    case CtxMenuItem::rename: return S::ctx_btn_rename();
    case CtxMenuItem::setAsCover: return S::ctx_btn_set_as_cover();
    case CtxMenuItem::fileInfo: return S::ctx_btn_file_info();
    case CtxMenuItem::cut: return S::ctx_btn_cut();
    case CtxMenuItem::paste: return S::ctx_btn_paste();
    case CtxMenuItem::share: return S::vault_share_btn();
    case CtxMenuItem::decrypt: return S::vault_btn_decrypt() + QStringLiteral("...");
    case CtxMenuItem::restore: return S::ctx_btn_restore();
    case CtxMenuItem::del: return S::vault_btn_delete();
    case CtxMenuItem::cancel: return S::ctx_btn_sel_cancel();
    }
    return {};
}

} // namespace

// Builds the widgets, wires the timers and signals, and ends with a first `rebuild()`, which uses
// the grid, the model, the path layout and the timers and so has to come last. The newest page
// takes over `lsd.viewKey`; from then on an older page no longer measures itself when resized.
VaultInteractiveViewPage::VaultInteractiveViewPage(int stateSeq, QWidget* parent)
    : QWidget(parent), _stateSeq(stateSeq) {
    setObjectName(QStringLiteral("vaultGridPage"));
    lsd.viewKey = this;

    _pathRow = new QWidget;
    _pathRow->setObjectName(QStringLiteral("pathRow"));
    _pathLayout = new QHBoxLayout(_pathRow);
    _pathLayout->setContentsMargins(6, 2, 6, 2);
    _pathLayout->setSpacing(0);
    _pathScroll = new QScrollArea;
    _pathScroll->setWidget(_pathRow);
    _pathScroll->setWidgetResizable(true);
    _pathScroll->setFrameShape(QFrame::NoFrame);
    _pathScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _pathScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _pathScroll->setFixedHeight(44);
    _pathScroll->setStyleSheet(QStringLiteral("background: %1;").arg(gsd.theme.pathRowColor.name()));

    _model = new VaultGridModel(this);
    _grid = new QListView;
    _grid->setObjectName(QStringLiteral("vaultGrid"));
    _grid->setViewMode(QListView::ListMode);
    _grid->setMovement(QListView::Static);
    _grid->setResizeMode(QListView::Adjust);
    _grid->setFlow(QListView::LeftToRight);
    _grid->setWrapping(true);
    _grid->setUniformItemSizes(true);
    // The selection is kept in `gsd.selectedItems`, by path, and not in the view, so the view's
    // own selection is turned off.
    _grid->setSelectionMode(QAbstractItemView::NoSelection);
    _grid->setDragEnabled(false);
    _grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _grid->setFrameShape(QFrame::NoFrame);
    _grid->setSpacing(0);
    _grid->setMouseTracking(false);
    _grid->setStyleSheet(QStringLiteral("QListView { background: %1; }").arg(gsd.theme.gridColor.name()));
    _grid->setModel(_model);
    // The delegate reports a tile that lacks something through this callback. It only queues the
    // tile, so nothing is read or decoded inside the paint.
    _delegate = new VaultTileDelegate(_model, [this](const CurDirEntry& item) { _tileNeedsWork(item); }, this);
    _grid->setItemDelegate(_delegate);
    // Mouse and context menu events reach the viewport and not the list view itself, so the filter
    // has to sit there.
    _grid->viewport()->installEventFilter(this);

    // The scroll area and the grid were made without a parent; adding them to this layout makes
    // the page their owner.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_pathScroll);
    layout->addWidget(_grid, 1);

    // A single-shot timer of 0 ms fires once control is back in the event loop. Several changes of
    // the folder's items in a row restart the same timer and so cost one rebuild, not one each.
    _rebuildSoon.setSingleShot(true);
    _rebuildSoon.setInterval(0);
    connect(&_rebuildSoon, &QTimer::timeout, this, &VaultInteractiveViewPage::rebuild);
    _workSoon.setSingleShot(true);
    _workSoon.setInterval(0);
    connect(&_workSoon, &QTimer::timeout, this, &VaultInteractiveViewPage::_doTileWork);
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    connect(&_longPress, &QTimer::timeout, this, &VaultInteractiveViewPage::_longPressed);

    // The returned task is dropped here; a QCoro task keeps running without its handle, which is
    // why `_openGallery()` guards against the page being gone when it resumes.
    connect(_grid, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const CurDirEntry item = _model->entry(index.row())) _openGallery(item);
    });
    connect(&gsd, &GlobalSharedData::curDirItemsChanged, this, [this] { _rebuildSoon.start(); });
    connect(&gsd, &GlobalSharedData::pathDirNamesChanged, this, [this] { _rebuildPathRow(); });
    connect(&gsd, &GlobalSharedData::selectionChanged, this, [this] { _grid->viewport()->update(); });
    // A record that arrives from the background makes its tile redraw; the tile can then ask
    // again, this time for its thumbnail.
    connect(&gsd, &GlobalSharedData::itemLoaded, this,
            [this](const QString&, const EncFileInfoPtr& record) { _model->itemChanged(*record); });
    connect(_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _noteShownRows(); });

    rebuild();
}

// Raises the number that `stateSeq()` gives out. Folder changes and selection changes do this just
// before they rebuild; a plain redraw of the same state leaves the number alone.
void VaultInteractiveViewPage::increaseStateSeq() {
    ++_stateSeq;
}

// Brings the grid and the path row in line with `gsd`. The timer is stopped first, as a rebuild
// still waiting would only repeat this one. The scroll position is read before the tile size and
// the entries change, since both can move it.
void VaultInteractiveViewPage::rebuild() {
    _rebuildSoon.stop();
    const bool sameFolder = _shownDir == gsd.curDir;
    QScrollBar* bar = _grid->verticalScrollBar();
    const int scrolled = bar->value();
    _applyTileSize();
    // Queued tile work refers to the old entries, so the list and its set of IDs are emptied
    // together. The layout is then forced at once: the scroll bar limits a value to its range, and
    // that range must already match the new entries when the old position is put back.
    if (_model->setEntries(gsd.curDirItems)) {
        _pendingWork.clear();
        _pendingIds.clear();
        // The same folder listed again keeps its place; another folder starts at the top.
        _grid->doItemsLayout();
        bar->setValue(sameFolder ? scrolled : 0);
    }
    // Updated only after the comparison above, so that `_shownDir` still names the folder last
    // drawn when the scroll position is chosen.
    _shownDir = gsd.curDir;
    _rebuildPathRow();
    _grid->viewport()->update();
}

// The measuring comes first because `_applyTileSize()` takes its column count from the stored
// width.
void VaultInteractiveViewPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (lsd.viewKey == this) onSizeChanged();
    _applyTileSize();
}

// Turns the measured size into the view's cell size. With a page and grid 1000 wide, 4 columns, no
// frame and a scroll bar of 16, the room is 984 and a cell is (984 - 2) / 4 = 245 wide. The height
// follows the ratio of the stored tile size. The lower limit of 8 keeps the cell positive while
// the grid is very small.
void VaultInteractiveViewPage::_applyTileSize() {
    const int columns = vaultGridColumns(lsd.viewWidth);
    // Room is kept for the scroll bar, so that its coming and going never changes
    // the number of tiles in a row.
    QScrollBar* bar = _grid->verticalScrollBar();
    const int room = _grid->width() - 2 * _grid->frameWidth() -
                     bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    // The view wraps a row whose last tile reaches its right edge: a pixel to spare.
    const int cell = std::max(8, (room - 2) / std::max(1, columns));
    const qreal ratio = lsd.itemWidth > 0 ? lsd.itemHeight / lsd.itemWidth : 1.0;
    const QSize grid(cell, std::max(8, qRound(cell * ratio)));
    // Setting a grid size makes the view lay out its items again, so an unchanged size is not set.
    if (_grid->gridSize() != grid) _grid->setGridSize(grid);
    // The view scrolls by pixels, so one step is a quarter of a tile: 61 pixels for a cell 245
    // high.
    bar->setSingleStep(std::max(1, grid.height() / 4));
}

// Throws the whole row away and builds it anew from `gsd.curDir`: the home button, one button for
// each folder below the root, then the item count. It also runs by itself when folder names
// arrive, without a rebuild of the grid.
void VaultInteractiveViewPage::_rebuildPathRow() {
    // A button may be the sender of the click being handled: it goes once control
    // is back in the event loop.
    while (QLayoutItem* old = _pathLayout->takeAt(0)) {
        discardWidget(old->widget());
        // `takeAt()` hands the layout item to the caller, and deleting that item does not delete
        // its widget; the two are disposed of separately.
        delete old;
    }
    const QString buttonStyle = QStringLiteral("QToolButton { border: none; padding: 4px 2px; color: %1; font-size: 15px; }")
                                    .arg(gsd.theme.pathTextColor.name());
    auto* home = new QToolButton;
    home->setObjectName(QStringLiteral("pathRowHome"));
    home->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    home->setIcon(icon(IconKind::home, gsd.theme.pathHomeIconColor, 20));
    home->setText(S::path_row_root() + u' ');
    home->setStyleSheet(buttonStyle);
    connect(home, &QToolButton::clicked, this, [this] { _showFolder(gsd.vaultPath); });
    _pathLayout->addWidget(home);

    // At the vault's root there are no folder buttons. Otherwise the path below the root is split:
    // with root `/v` and folder `/v/a/b` the parts are `a` and `b`, and their buttons lead to
    // `/v/a` and `/v/a/b`. Backslashes are turned into slashes first, so both kinds of separator
    // split.
    if (gsd.curDir.size() > gsd.vaultPath.size() && gsd.curDir.startsWith(gsd.vaultPath)) {
        QString rest = gsd.curDir.mid(gsd.vaultPath.size() + 1);
        rest.replace(u'\\', u'/');
        const QStringList components = rest.split(u'/');
        for (qsizetype i = 0; i < components.size(); ++i) {
            auto* button = new QToolButton;
            button->setObjectName(QStringLiteral("pathRowDir_%1").arg(i));
            // The parts are names as stored in the vault; the readable name is looked up in
            // `pathDirNames`, and the row is built again when those names change.
            button->setText(QStringLiteral("> ") + gsd.pathDirNames.value(components[i]) + u' ');
            button->setStyleSheet(buttonStyle);
            const QString folder = gsd.vaultPath + u'/' + components.mid(0, i + 1).join(u'/');
            connect(button, &QToolButton::clicked, this, [this, folder] { _showFolder(folder); });
            _pathLayout->addWidget(button);
        }
    }
    const qsizetype items = gsd.curDirItems.size();
    auto* count = new QLabel(items == 1 ? S::vault_path_item() : S::vault_path_items(items));
    count->setObjectName(QStringLiteral("pathRowCount"));
    count->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; padding-left: 4px;").arg(gsd.theme.pathTextColor.name()));
    _pathLayout->addWidget(count);
    _pathLayout->addStretch(1);
    // A long path keeps its end, the folder shown, in sight once it is laid out.
    QTimer::singleShot(0, _pathScroll, [bar = _pathScroll->horizontalScrollBar()] { bar->setValue(bar->maximum()); });
}

// `folder` is taken by value because the coroutine outlives the caller's string, which may belong
// to a button this very call replaces. `gsd.curDir` is set before the listing starts and stays set
// if it fails. The failure is announced last, when the page already shows the folder.
QCoro::Task<void> VaultInteractiveViewPage::_showFolder(QString folder) {
    QPointer<VaultInteractiveViewPage> self(this);
    gsd.curDir = folder;
    std::function<void(int, int)> onDone;
    QString failure;
    try {
        auto reload = gsd.reloadCurDir(onDone);
        co_await reload;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what()); // the folder is shown empty
    }
    // The page may have been destroyed while the listing ran; from here on it is reached through
    // `self` only.
    if (!self) co_return;
    self->increaseStateSeq();
    self->rebuild();
    if (!failure.isEmpty()) emit self->listingFailed(failure);
}

QCoro::Task<void> VaultInteractiveViewPage::_openGallery(CurDirEntry item) {
    if (!item) co_return;
    QPointer<VaultInteractiveViewPage> self(this);
    // In selection mode a tap only adds or removes the item, folders included; nothing is opened.
    if (gsd.selectionMode) {
        if (gsd.selectedItems.contains(item->path))
            gsd.selectedItems.remove(item->path);
        else
            gsd.selectedItems.insert(item);
        _selectionEdited();
        co_return;
    }
    if (item->isDir) {
        // The folder becomes current before the path names are refreshed, so that a path row
        // rebuilt by that refresh already describes the folder being entered.
        gsd.curDir = item->path;
        try {
            gsd.refreshCurPathDirsInfo(item->info->fileID);
        } catch (const std::exception&) {
            // The path row then shows what it has for the folder.
        }
        auto show = _showFolder(item->path);
        co_await show;
        co_return;
    }
    const QList<CurDirEntry> gallery = gsd.galleryItems();
    // `indexOf()` gives -1 for an item that is not in the gallery; the viewer then starts at index
    // 0.
    gsd.galleryIndex = std::max<qsizetype>(0, gallery.indexOf(item));
    const int index = gsd.galleryIndex;
    auto viewer = openGallery(this, index);
    co_await viewer;
    if (!self) co_return;
    self->increaseStateSeq();
    self->rebuild();
}

// To be called after changing `gsd.selectedItems` or the mode directly: the signal is sent from
// here, and the redraw follows.
void VaultInteractiveViewPage::_selectionEdited() {
    emit gsd.selectionChanged();
    increaseStateSeq();
    rebuild();
}

// Chooses the entries from the shared state alone. One file selected in a subfolder of a writable
// vault gets select all, select none, set as cover, cut, file info, share, decrypt, restore,
// delete and cancel; the same file in a read-only vault keeps only the two select entries, file
// info, decrypt and cancel. While a cut is pending there is nothing but paste and cancel.
QList<CtxMenuItem> VaultInteractiveViewPage::_menuItems() const {
    using I = CtxMenuItem;
    if (gsd.pendingAction == CtxMenuAction::move) return {I::paste, I::cancel};
    QList<I> items{I::selectAll, I::selectNone};
    const QList<CurDirEntry> selected = gsd.selectedItems.values();
    const bool single = selected.size() == 1;
    const bool singleFile = single && !selected.first()->isDir;
    const bool singleFolder = single && selected.first()->isDir;
    const bool root = gsd.curDir == gsd.vaultPath;
    if (!writableSource()) {
        if (singleFile) items << I::fileInfo;
        items << I::decrypt;
    } else {
        if (singleFolder)
            items << I::rename;
        else if (singleFile && !root)
            items << I::setAsCover;
        items << I::cut;
        if (singleFile) items << I::fileInfo << I::share;
        items << I::decrypt << I::restore << I::del;
    }
    items << I::cancel;
    return items;
}

QCoro::Task<void> VaultInteractiveViewPage::showItemCtxMenu(CurDirEntry item, QPoint globalPos) {
    const bool cutPending = gsd.pendingAction == CtxMenuAction::move;
    // The empty area has a menu only while a cut is pending or selection mode is on. An item
    // opened outside both starts selection mode with itself selected; inside selection mode the
    // menu acts on the selection as it stands, and the item under the pointer is not added.
    if (!item && !cutPending && !gsd.selectionMode) co_return;
    if (item && !cutPending && !gsd.selectionMode) {
        gsd.setSelectionMode(true);
        gsd.selectedItems.insert(item);
        _selectionEdited();
    }
    QList<MenuEntry> entries;
    for (const CtxMenuItem entry : _menuItems()) {
        if (entry == CtxMenuItem::cancel) entries.append({QString(), QString()});
        entries.append({ctxMenuItemName(entry), ctxMenuItemText(entry)});
    }
    QPointer<VaultInteractiveViewPage> self(this);
    auto menu = showPopupMenu(this, entries, globalPos);
    const QString chosen = co_await menu;
    if (!self || chosen.isEmpty()) co_return;
    // The entries are worked out again, since the selection or a cut may have changed while the
    // menu was open. A choice that is no longer offered does nothing.
    for (const CtxMenuItem entry : self->_menuItems())
        if (ctxMenuItemName(entry) == chosen) {
            auto run = self->_runMenuItem(entry);
            co_await run;
            co_return;
        }
}

// Runs one menu entry on the selection as it was at the start; `selected` is a copy, so waiting
// for a dialog or a job does not change it. `single` is null unless exactly one item is selected,
// and the entries for one item check it again along with its kind.
QCoro::Task<void> VaultInteractiveViewPage::_runMenuItem(CtxMenuItem chosen) {
    QPointer<VaultInteractiveViewPage> self(this);
    const QList<CurDirEntry> selected = gsd.selectedItems.values();
    const CurDirEntry single = selected.size() == 1 ? selected.first() : nullptr;
    switch (chosen) {
    case CtxMenuItem::selectAll:
        for (const CurDirEntry& entry : std::as_const(gsd.curDirItems))
            gsd.selectedItems.insert(entry);
        _selectionEdited();
        break;
    case CtxMenuItem::selectNone:
        gsd.selectedItems.clear();
        _selectionEdited();
        break;
    case CtxMenuItem::rename:
        if (single && single->isDir) _renameSelected(single);
        break;
    case CtxMenuItem::setAsCover:
        if (single && !single->isDir) {
            try {
                gsd.updateDirCover(single);
            } catch (const std::exception& e) {
                showSnackBar(this, QString::fromUtf8(e.what()));
            }
            cancelSelectionMode();
        }
        break;
    case CtxMenuItem::fileInfo:
        if (single && !single->isDir) {
            auto dialog = showFileInfoDialog(this, single);
            co_await dialog;
        }
        break;
    case CtxMenuItem::cut:
        // From here `_menuItems()` offers only paste and cancel, until `cancelSelectionMode()`
        // resets the action.
        gsd.pendingAction = CtxMenuAction::move;
        // The selection stays recorded: it is what Paste moves.
        gsd.selectionMode = false;
        _selectionEdited();
        break;
    case CtxMenuItem::paste:
        moveSelectedItems();
        break;
    case CtxMenuItem::share:
        if (single && !single->isDir) {
            auto share = shareVaultItem(this, single);
            co_await share;
            if (self) self->cancelSelectionMode();
        }
        break;
    case CtxMenuItem::decrypt: {
        QStringList paths;
        for (const CurDirEntry& entry : selected)
            paths.append(entry->path);
        auto job = decryptVaultItems(this, paths);
        co_await job;
        if (self) self->rebuild();
        break;
    }
    case CtxMenuItem::restore: {
        // The job gets its own copy, as the shared selection can change while it runs. The same
        // holds for deleting.
        const ItemSelection items = gsd.selectedItems;
        auto job = restoreVaultItems(this, items);
        co_await job;
        if (self) self->rebuild();
        break;
    }
    case CtxMenuItem::del: {
        const ItemSelection items = gsd.selectedItems;
        auto job = deleteVaultItems(this, items);
        co_await job;
        if (self) self->rebuild();
        break;
    }
    case CtxMenuItem::cancel:
        cancelSelectionMode();
        break;
    }
}

void VaultInteractiveViewPage::_renameSelected(const CurDirEntry& folder) {
    // The record may not be read yet: renaming a bare record would store a description
    // that holds nothing but the new name.
    gsd.ensureItemLoaded(folder->info);
    if (!folder->info->loaded()) return;
    const QString name = folder->info->origPath();
    QPointer<VaultInteractiveViewPage> self(this);
    showDlgToGetStr(
        this, S::rename_dlg_type_new_name(), name,
        [self, folder](QString text) {
            folder->info->setOrigPath(text);
            gsd.setSelectionMode(false);
            try {
                gsd.persistence->updateFileInfo(*folder->info);
            } catch (const std::exception& e) {
                if (self) showSnackBar(self, QString::fromUtf8(e.what()));
            }
            if (!self) return;
            self->increaseStateSeq();
            self->rebuild();
        },
        S::rename_dlg_title(name));
}

// Needs a writable source and an open database; without them nothing is moved, and the cut ends
// all the same. The signal starts the rebuild timer, but `cancelSelectionMode()` rebuilds at once
// and stops it, so this page draws once.
void VaultInteractiveViewPage::moveSelectedItems() {
    if (writableSource() && gsd.persistence && gsd.persistence->opened()) {
        const QList<CurDirEntry> cut = gsd.selectedItems.values();
        moveEntriesInto(cut, gsd.curDir, *gsd.persistence, gsd.curDirItems);
        emit gsd.curDirItemsChanged();
    }
    cancelSelectionMode();
}

// Ends both selection mode and a pending cut, whichever is active, so it also serves as the last
// step after a paste, a share or a new cover.
void VaultInteractiveViewPage::cancelSelectionMode() {
    gsd.pendingAction = CtxMenuAction::na;
    gsd.setSelectionMode(false);
    increaseStateSeq();
    rebuild();
}

// `_pendingIds` holds the file IDs of the items in `_pendingWork`, so a tile painted several times
// before the work runs is queued once. The two must be changed together.
void VaultInteractiveViewPage::_tileNeedsWork(const CurDirEntry& item) {
    if (_pendingIds.contains(item->info->fileID)) return;
    _pendingIds.insert(item->info->fileID);
    _pendingWork.append(item);
    _workSoon.start();
}

void VaultInteractiveViewPage::_doTileWork() {
    QElapsedTimer clock;
    clock.start();
    _noteShownRows();
    const QRect shown = _grid->viewport()->rect();
    const int width = ThumbnailCache::decodeWidth(lsd.itemWidth);
    ThumbnailCache& cache = ThumbnailCache::instance();
    QList<EncFileInfoPtr> toFetch;
    while (!_pendingWork.isEmpty()) {
        const CurDirEntry item = _pendingWork.takeFirst();
        const EncFileInfo& info = *item->info;
        // The ID is released before the work is done, so that a tile skipped below or waiting for
        // its record can queue itself again at its next paint.
        _pendingIds.remove(info.fileID);
        const int row = _model->rowOf(info);
        // A tile scrolled away since it asked is drawn, and asks, again when it is back.
        if (row < 0 || _model->entry(row) != item) continue;
        const QModelIndex index = _model->index(row);
        if (!_grid->visualRect(index).intersects(shown)) continue;
        bool changed = false;
        if (!info.loaded()) {
            // Descriptions still to be read from the database are read and decoded
            // on a worker (the tile is drawn again when its record arrives); one
            // already fetched only needs decoding.
            if (!info.pendingInfo()) {
                toFetch.append(item->info);
                continue;
            }
            gsd.ensureItemLoaded(item->info);
            changed = true;
        }
        if (info.loaded() && !info.thumbnail().isEmpty() && !cache.find(info.fileID, info.thumbnail(), width)) {
            cache.decode(info.fileID, info.thumbnail(), width);
            changed = true;
        }
        if (changed) _grid->update(index);
        // Checked after a tile has been worked on, so each run that finds a visible tile ready to
        // decode gets at least one done, even if that alone takes longer than the budget. The rest
        // waits for the next turn of the event loop, after input and painting had their chance.
        if (clock.elapsed() >= kTileWorkBudgetMs) break;
    }
    // Records still to be read are collected over the loop and requested in one call.
    if (!toFetch.isEmpty()) gsd.loadItemsInBackground(toFetch);
    if (!_pendingWork.isEmpty()) _workSoon.start();
}

// An estimate from the cell size: a viewport 984 by 700 with cells of 245 gives 4 columns and 700
// / 245 + 2 = 4 rows, so 16 tiles. The 2 extra rows cover those cut off at the top and bottom. The
// count may reach past the last entry.
void VaultInteractiveViewPage::_noteShownRows() {
    const QSize cell = _grid->gridSize();
    if (cell.width() <= 0 || cell.height() <= 0) return;
    const QModelIndex first = _grid->indexAt(QPoint(1, 1));
    const int columns = std::max(1, _grid->viewport()->width() / cell.width());
    const int rows = _grid->viewport()->height() / cell.height() + 2;
    gsd.shownFirst = first.isValid() ? first.row() : 0;
    gsd.shownCount = qsizetype(columns) * rows;
}

// Tells a tap, a long press and a context menu apart. Events passed on still reach the list view,
// whose `clicked` signal opens the item; returning true keeps them from it.
bool VaultInteractiveViewPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _grid->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ContextMenu: {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const CurDirEntry item = _model->entry(_grid->indexAt(menuEvent->pos()).row());
        showItemCtxMenu(item, menuEvent->globalPos());
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        _pressConsumed = false;
        if (mouse->button() == Qt::LeftButton) {
            _pressPos = mouse->position().toPoint();
            _longPress.start();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Moving too far turns the press into a drag, and the menu stays closed. With a drag
        // distance of 10, a move of 6 across and 5 down counts as 11 and stops the timer.
        if (_longPress.isActive() &&
            (mouse->position().toPoint() - _pressPos).manhattanLength() > QApplication::startDragDistance())
            _longPress.stop();
        break;
    }
    case QEvent::MouseButtonRelease:
        _longPress.stop();
        // A long press has opened the menu: its release is no tap.
        if (_pressConsumed) {
            _pressConsumed = false;
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// The flag is set before the menu is shown, so the release that follows is swallowed by the event
// filter; the next press clears it in case no release arrives. The item is the one under the point
// where the press began.
void VaultInteractiveViewPage::_longPressed() {
    _pressConsumed = true;
    const CurDirEntry item = _model->entry(_grid->indexAt(_pressPos).row());
    showItemCtxMenu(item, _grid->viewport()->mapToGlobal(_pressPos));
}

} // namespace ombrel
