// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/VaultGridPage.h"

#include "core/app/S.h"
#include "core/vault/MoveItems.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/Dialogs.h"
#include "gui/kit/Discard.h"
#include "gui/kit/Icons.h"
#include "gui/kit/PopupMenu.h"
#include "gui/kit/Theme.h"
#include "gui/vault/AddItems.h"
#include "gui/vault/GridDrop.h"
#include "gui/vault/ThumbnailCache.h"
#include "gui/vault/VaultGridModel.h"
#include "gui/vault/VaultItemActions.h"
#include "gui/vault/VaultTileDelegate.h"
#include "gui/vault/ViewerPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace ombrel {

namespace {

// Shows one folder as a wrapped grid of tiles under a row of path buttons, and turns clicks, long
// presses, keys and drops into actions on the shared folder model. The folder owns the listing,
// the selection and a pending cut; after they change, rebuild() copies the listing into the grid
// model and redraws. Painting only queues tiles that lack data, and a timer then loads and decodes
// them in short slices. Actions that wait are coroutines, which check that the page still exists
// before touching it again.
constexpr int kLongPressMs = 500;
// Work on tiles stops after this much time so that a frame follows soon.
constexpr qint64 kTileWorkBudgetMs = 12;

// The setting picks a size step rather than a fixed count: a higher value asks for narrower tiles,
// and the real number of columns follows from the window. An unknown value is treated like 3.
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

} // namespace

// A width of 1000 at setting 3 gives 1000 / 220, cut to 4 columns; a width of 200 would give 0 and
// is raised to 1. Before there is a width the setting itself stands in.
int vaultGridColumns(qreal width, int itemsPerRow) {
    if (width <= 0) return itemsPerRow;
    return std::max(1, int(width / targetTileWidth(itemsPerRow)));
}

// Leaves 4 pixels of each column free: 1000 wide at setting 3 gives 1000 / 4 - 4 = 246, for both
// sides. A width of 0 is recorded but keeps the former tile size.
void TileSize::fit(qreal width, int itemsPerRow) {
    viewWidth = width;
    if (width <= 0) return;
    itemWidth = width / vaultGridColumns(width, itemsPerRow) - 4;
    itemHeight = itemWidth;
}

// These names identify the entries in the popup menu, and showItemCtxMenu finds the chosen entry
// by comparing them, so each must stay different from the others whatever the shown text is.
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
    case CtxMenuItem::addFiles: return QStringLiteral("addFiles");
    case CtxMenuItem::addFolder: return QStringLiteral("addFolder");
    case CtxMenuItem::newFolder: return QStringLiteral("newFolder");
    case CtxMenuItem::cancel: return QStringLiteral("cancel");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

namespace {

// The wording the user sees, kept apart from the names so that translation cannot affect which
// entry is run.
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
    case CtxMenuItem::addFiles: return S::vault_add_files();
    case CtxMenuItem::addFolder: return S::vault_add_folder();
    case CtxMenuItem::newFolder: return S::vault_add_new_folder();
    case CtxMenuItem::cancel: return S::ctx_btn_sel_cancel();
    }
    return {};
}

} // namespace

// Keeps a reference to the folder, which therefore has to outlive the page. The first rebuild()
// comes last, when the widgets and timers it uses exist.
VaultGridPage::VaultGridPage(VaultFolderModel& folder, int stateSeq, QWidget* parent)
    : QWidget(parent), _folder(folder), _stateSeq(stateSeq) {
    setObjectName(QStringLiteral("vaultGridPage"));
    // Comes before the first tile is drawn, so that no thumbnail kept for another vault path can
    // answer a lookup.
    ThumbnailCache::instance().useFor(_folder.vault().path());

    _pathRow = new QWidget;
    _pathRow->setObjectName(QStringLiteral("pathRow"));
    _pathLayout = new QHBoxLayout(_pathRow);
    _pathLayout->setContentsMargins(6, 2, 6, 2);
    _pathLayout->setSpacing(0);
    _pathScroll = new QScrollArea;
    _pathScroll->setWidget(_pathRow);
    // The row fills the visible width when it is short and keeps its minimum width when it is
    // long, which is what makes it scroll sideways.
    _pathScroll->setWidgetResizable(true);
    _pathScroll->setFrameShape(QFrame::NoFrame);
    _pathScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _pathScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _pathScroll->setFixedHeight(44);
    _pathScroll->setStyleSheet(QStringLiteral("background: %1;").arg(theme().pathRowColor.name()));

    _model = new VaultGridModel(this);
    _grid = new QListView;
    _grid->setObjectName(QStringLiteral("vaultGrid"));
    _grid->setViewMode(QListView::ListMode);
    _grid->setMovement(QListView::Static);
    _grid->setResizeMode(QListView::Adjust);
    _grid->setFlow(QListView::LeftToRight);
    _grid->setWrapping(true);
    // Lets the view take one item's size for all of them instead of asking for each, which matters
    // in large folders.
    _grid->setUniformItemSizes(true);
    // The view's own selection is off because ticked items are kept in the folder's selectedItems.
    _grid->setSelectionMode(QAbstractItemView::NoSelection);
    _grid->setDragEnabled(false);
    _grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _grid->setFrameShape(QFrame::NoFrame);
    _grid->setSpacing(0);
    _grid->setMouseTracking(false);
    _grid->setStyleSheet(QStringLiteral("QListView { background: %1; }").arg(theme().gridColor.name()));
    _grid->setModel(_model);
    // While painting, the delegate reports a tile that needs work through this callback; it only
    // queues the tile, so no decoding happens inside a paint.
    _delegate = new VaultTileDelegate(_model, _folder, _tiles, [this](const CurDirEntry& item) { _tileNeedsWork(item); },
                                      this);
    _grid->setItemDelegate(_delegate);
    _grid->setFocusPolicy(Qt::StrongFocus);
    // Two filters are needed: key presses arrive at the list, mouse events at its viewport.
    // eventFilter tells them apart by the watched object.
    _grid->installEventFilter(this);
    _grid->viewport()->installEventFilter(this);
    auto* drop = new GridDrop(_grid, [this] { return offersAdding(_folder.vault()); }, this);
    // After the drop is over: the source's drag ends before the add dialog opens.
    connect(drop, &GridDrop::dropped, this, &VaultGridPage::_dropped, Qt::QueuedConnection);
    // Focus given to the page lands on the grid, where the keys are handled.
    setFocusProxy(_grid);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_pathScroll);
    layout->addWidget(_grid, 1);

    // With an interval of 0 the timer fires once control is back in the event loop, so several
    // listing changes in a row cause one rebuild.
    _rebuildSoon.setSingleShot(true);
    _rebuildSoon.setInterval(0);
    connect(&_rebuildSoon, &QTimer::timeout, this, &VaultGridPage::rebuild);
    // Also fires after the current events, so the tiles of one paint are collected before the
    // first is worked on.
    _workSoon.setSingleShot(true);
    _workSoon.setInterval(0);
    connect(&_workSoon, &QTimer::timeout, this, &VaultGridPage::_doTileWork);
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    connect(&_longPress, &QTimer::timeout, this, &VaultGridPage::_longPressed);

    // The list emits clicked on release. Releases that end a long press or a double click are
    // swallowed in eventFilter and do not get here.
    connect(_grid, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const CurDirEntry item = _model->entry(index.row())) _openGallery(item);
    });
    connect(&_folder, &VaultFolderModel::curDirItemsChanged, this, [this] { _rebuildSoon.start(); });
    connect(&_folder, &VaultFolderModel::pathDirNamesChanged, this, [this] { _rebuildPathRow(); });
    connect(&_folder, &VaultFolderModel::selectionChanged, this, [this] { _grid->viewport()->update(); });
    // Redraws just the tile of the record that arrived; a record no longer in the grid is ignored
    // by the model.
    connect(&_folder, &VaultFolderModel::itemLoaded, this,
            [this](const QString&, const EncFileInfoPtr& record) { _model->itemChanged(*record); });
    // Decrypted thumbnails are kept while their vault is open only.
    connect(&_folder, &VaultFolderModel::vaultLeft, this, [] { ThumbnailCache::instance().clear(); });
    connect(_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _noteShownRows(); });

    rebuild();
}

VaultGridPage::~VaultGridPage() {
    // Covers a page that is destroyed without the folder having sent vaultLeft.
    ThumbnailCache::instance().clear();
}

void VaultGridPage::increaseStateSeq() {
    ++_stateSeq;
}

void VaultGridPage::onSizeChanged() {
    // Measures the page's width, while _applyTileSize works from the grid's own width less its
    // frame and scroll bar.
    _tiles.fit(width(), _folder.vaultCfg.itemsPerRow);
}

// Brings the page in line with the folder. The scroll position and the current item are read first
// because the model's reset loses them; when the entries are the same objects in the same order
// the grid is not reset and just redrawn.
void VaultGridPage::rebuild() {
    // A rebuild still waiting on the timer is covered by this one.
    _rebuildSoon.stop();
    // Compared before _shownDir is overwritten further down; afterwards every listing would look
    // like the same folder.
    const bool sameFolder = _shownDir == _folder.curDir;
    QScrollBar* bar = _grid->verticalScrollBar();
    const int scrolled = bar->value();
    _applyTileSize();
    const CurDirEntry current = currentItem();
    if (_model->setEntries(_folder.curDirItems)) {
        // The queue belongs to the old rows. Tiles that still need work ask again when they are
        // painted, which they could not do while their IDs stayed in the set.
        _pendingWork.clear();
        _pendingIds.clear();
        // The same folder listed again keeps its place; another folder starts at the top.
        _grid->doItemsLayout();
        // Set after the layout above, because a scroll bar clamps its value to its range and the
        // old range may be too short.
        bar->setValue(sameFolder ? scrolled : 0);
        // The keyboard's place stays on its item; one folder up, it is on the folder left.
        if (sameFolder && current) _makeCurrent(current->info->fileID);
        // Cleared only once the item is found, so a rebuild that still has the former listing does
        // not lose it.
        if (!_leftFolder.isEmpty() && _makeCurrent(_leftFolder)) _leftFolder.clear();
    }
    _shownDir = _folder.curDir;
    _rebuildPathRow();
    // Ticks can change while the entries stay the same, so the tiles are painted again in either
    // case.
    _grid->viewport()->update();
}

void VaultGridPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    onSizeChanged();
    // Follows onSizeChanged, as the column count is taken from the width recorded there.
    _applyTileSize();
}

void VaultGridPage::_applyTileSize() {
    const int columns = vaultGridColumns(_tiles.viewWidth, _folder.vaultCfg.itemsPerRow);
    // Room is kept for the scroll bar, so that its coming and going never changes
    // the number of tiles in a row.
    QScrollBar* bar = _grid->verticalScrollBar();
    // A grid 1000 wide without a frame and with a scroll bar of 16 leaves 984; four columns then
    // get cells of (984 - 2) / 4 = 245.
    const int room = _grid->width() - 2 * _grid->frameWidth() -
                     bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    // The view wraps a row whose last tile reaches its right edge: a pixel to spare.
    const int cell = std::max(8, (room - 2) / std::max(1, columns));
    // Gives the cell the proportions of the tile, or a square while no tile size is known.
    const qreal ratio = _tiles.itemWidth > 0 ? _tiles.itemHeight / _tiles.itemWidth : 1.0;
    const QSize grid(cell, std::max(8, qRound(cell * ratio)));
    // Setting the grid size makes the view lay out its items again, so an equal size is left
    // alone.
    if (_grid->gridSize() != grid) _grid->setGridSize(grid);
    // One wheel or arrow step moves about a quarter of a row, 61 pixels for a cell 245 high.
    bar->setSingleStep(std::max(1, grid.height() / 4));
}

// Replaces all the buttons each time: home, one for each folder below the root, then the item
// count.
void VaultGridPage::_rebuildPathRow() {
    // A button may be the sender of the click being handled: it goes once control
    // is back in the event loop.
    while (QLayoutItem* old = _pathLayout->takeAt(0)) {
        discardWidget(old->widget());
        // takeAt gives up the layout item to the caller; deleting it does not delete the widget it
        // held.
        delete old;
    }
    const QString buttonStyle = QStringLiteral("QToolButton { border: none; padding: 4px 2px; color: %1; font-size: 15px; }")
                                    .arg(theme().pathTextColor.name());
    auto* home = new QToolButton;
    home->setObjectName(QStringLiteral("pathRowHome"));
    home->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    home->setIcon(icon(IconKind::home, theme().pathHomeIconColor, 20));
    home->setText(S::path_row_root() + u' ');
    home->setStyleSheet(buttonStyle);
    connect(home, &QToolButton::clicked, this, [this] { _showFolder(_folder.vault().path()); });
    _pathLayout->addWidget(home);

    const QString& root = _folder.vault().path();
    if (_folder.curDir.size() > root.size() && _folder.curDir.startsWith(root)) {
        // Skips the root and the separator after it: with root "V/abc" and folder "V/abc/d1/d2"
        // the rest is "d1/d2", which gives two buttons.
        QString rest = _folder.curDir.mid(root.size() + 1);
        rest.replace(u'\\', u'/');
        const QStringList components = rest.split(u'/');
        for (qsizetype i = 0; i < components.size(); ++i) {
            auto* button = new QToolButton;
            button->setObjectName(QStringLiteral("pathRowDir_%1").arg(i));
            // The folder's name on disk is looked up in pathDirNames; one missing there shows an
            // empty name after the arrow.
            button->setText(QStringLiteral("> ") + _folder.pathDirNames.value(components[i]) + u' ');
            button->setStyleSheet(buttonStyle);
            // Joins the components up to this one, so in the example above button 0 leads to
            // "V/abc/d1" and button 1 to "V/abc/d1/d2".
            const QString folder = root + u'/' + components.mid(0, i + 1).join(u'/');
            // The path is captured by value, since the string ends with this pass of the loop and
            // the click comes later.
            connect(button, &QToolButton::clicked, this, [this, folder] { _showFolder(folder); });
            _pathLayout->addWidget(button);
        }
    }
    const qsizetype items = _folder.curDirItems.size();
    auto* count = new QLabel(items == 1 ? S::vault_path_item() : S::vault_path_items(items));
    count->setObjectName(QStringLiteral("pathRowCount"));
    count->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; padding-left: 4px;").arg(theme().pathTextColor.name()));
    _pathLayout->addWidget(count);
    _pathLayout->addStretch(1);
    // A long path keeps its end, the folder shown, in sight once it is laid out.
    QTimer::singleShot(0, _pathScroll, [bar = _pathScroll->horizontalScrollBar()] { bar->setValue(bar->maximum()); });
}

// Makes a folder current, lists it and redraws. The path is taken by value because the button
// whose click passed it is discarded by the rebuild, while this coroutine may still be suspended.
QCoro::Task<void> VaultGridPage::_showFolder(QString folder) {
    QPointer<VaultGridPage> self(this);
    _folder.curDir = folder;
    std::function<void(int, int)> onDone;
    QString failure;
    try {
        auto reload = _folder.reloadCurDir(onDone);
        co_await reload;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what()); // the folder is shown empty
    }
    // The page can be destroyed during the listing; from here on it is reached through the guarded
    // pointer alone.
    if (!self) co_return;
    self->increaseStateSeq();
    self->rebuild();
    // Reported last, when the grid already shows the folder, so a receiver that leaves the vault
    // does not cut into the redraw.
    if (!failure.isEmpty()) emit self->listingFailed(failure);
}

// Handles a tap or Enter on an item in one of three ways: in selection mode it toggles the tick, a
// folder is entered, and a file opens the viewer and redraws the grid once that is closed.
QCoro::Task<void> VaultGridPage::_openGallery(CurDirEntry item) {
    if (!item) co_return;
    QPointer<VaultGridPage> self(this);
    if (_folder.selectionMode) {
        if (_folder.selectedItems.contains(item->path))
            _folder.selectedItems.remove(item->path);
        else
            _folder.selectedItems.insert(item);
        _selectionEdited();
        co_return;
    }
    if (item->isDir) {
        // Set ahead of the refresh of the path names, so that they are looked up with the entered
        // folder as the current one; _showFolder sets the same value again.
        _folder.curDir = item->path;
        try {
            _folder.refreshCurPathDirsInfo(item->info->fileID);
        } catch (const std::exception&) {
            // The path row then shows what it has for the folder.
        }
        auto show = _showFolder(item->path);
        co_await show;
        co_return;
    }
    const QList<CurDirEntry> gallery = _folder.galleryItems();
    // indexOf gives -1 for an item that is not in the gallery; the viewer then starts at the first
    // one.
    _folder.galleryIndex = std::max<qsizetype>(0, gallery.indexOf(item));
    const int index = _folder.galleryIndex;
    auto viewer = openGallery(this, &_folder, index);
    co_await viewer;
    // The viewer may stay open for long, and the vault may be left meanwhile.
    if (!self) co_return;
    self->increaseStateSeq();
    self->rebuild();
}

// The tick handlers change selectedItems directly, so the change is announced here, followed by
// the redraw.
void VaultGridPage::_selectionEdited() {
    emit _folder.selectionChanged();
    increaseStateSeq();
    rebuild();
}

// Works out the entries from the current selection. One file ticked below the root of a writable
// vault gives select all, select none, set as cover, cut, file info, share, decrypt, restore,
// delete and cancel.
QList<CtxMenuItem> VaultGridPage::_menuItems() const {
    using I = CtxMenuItem;
    // While a cut is pending nothing else is offered, as another action could change the selection
    // that Paste is to move.
    if (_folder.pendingAction == CtxMenuAction::move) return {I::paste, I::cancel};
    QList<I> items{I::selectAll, I::selectNone};
    const QList<CurDirEntry> selected = _folder.selectedItems.values();
    const bool single = selected.size() == 1;
    const bool singleFile = single && !selected.first()->isDir;
    const bool singleFolder = single && selected.first()->isDir;
    const bool root = _folder.curDir == _folder.vault().path();
    // A read-only vault gets no entry that would change it.
    if (_folder.vault().readOnly()) {
        if (singleFile) items << I::fileInfo;
        items << I::decrypt;
    } else {
        // Rename is for one folder, a cover for one file outside the root; with several items
        // ticked neither appears.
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

QList<CtxMenuItem> VaultGridPage::_addingMenuItems() const {
    // An empty list makes showItemCtxMenu return without opening a menu.
    if (!offersAdding(_folder.vault())) return {};
    return {CtxMenuItem::addFiles, CtxMenuItem::addFolder, CtxMenuItem::newFolder, CtxMenuItem::cancel};
}

// Opens the menu for an item, or the one for adding things when the spot is empty and neither a
// selection nor a cut is under way.
QCoro::Task<void> VaultGridPage::showItemCtxMenu(CurDirEntry item, QPoint globalPos) {
    const bool cutPending = _folder.pendingAction == CtxMenuAction::move;
    const bool adding = !item && !cutPending && !_folder.selectionMode;
    // Evaluated again at each use, because ticking the item below changes what is offered and the
    // state may change while the menu is open.
    const auto offered = [adding](const VaultGridPage& page) {
        return adding ? page._addingMenuItems() : page._menuItems();
    };
    if (offered(*this).isEmpty()) co_return;
    // The first menu on an item starts the selection with it. In selection mode the item under the
    // pointer is not added, and the menu acts on what is ticked.
    if (item && !cutPending && !_folder.selectionMode) {
        _folder.setSelectionMode(true);
        _folder.selectedItems.insert(item);
        _selectionEdited();
    }
    QList<MenuEntry> entries;
    for (const CtxMenuItem entry : offered(*this)) {
        if (entry == CtxMenuItem::cancel) entries.append({QString(), QString()});
        entries.append({ctxMenuItemName(entry), ctxMenuItemText(entry)});
    }
    QPointer<VaultGridPage> self(this);
    auto menu = showPopupMenu(this, entries, globalPos);
    const QString chosen = co_await menu;
    // Closing the menu without a choice leaves the item ticked.
    if (!self || chosen.isEmpty()) co_return;
    // The choice is looked up among the entries offered now; one that is no longer offered does
    // nothing.
    for (const CtxMenuItem entry : offered(*self))
        if (ctxMenuItemName(entry) == chosen) {
            auto run = self->_runMenuItem(entry);
            co_await run;
            co_return;
        }
}

// Carries out one menu entry. Jobs that take time are awaited, and afterwards the page is used
// through the guarded pointer.
QCoro::Task<void> VaultGridPage::_runMenuItem(CtxMenuItem chosen) {
    QPointer<VaultGridPage> self(this);
    const QList<CurDirEntry> selected = _folder.selectedItems.values();
    // Null unless exactly one item is ticked, so the cases for a single item test it once more
    // before acting.
    const CurDirEntry single = selected.size() == 1 ? selected.first() : nullptr;
    switch (chosen) {
    case CtxMenuItem::selectAll:
        for (const CurDirEntry& entry : std::as_const(_folder.curDirItems))
            _folder.selectedItems.insert(entry);
        _selectionEdited();
        break;
    case CtxMenuItem::selectNone:
        _folder.selectedItems.clear();
        _selectionEdited();
        break;
    case CtxMenuItem::rename:
        if (single && single->isDir) _renameSelected(single);
        break;
    case CtxMenuItem::setAsCover:
        if (single && !single->isDir) {
            try {
                // A failure is shown to the user, and the selection ends in either case.
                _folder.updateDirCover(single);
            } catch (const std::exception& e) {
                showSnackBar(this, QString::fromUtf8(e.what()));
            }
            cancelSelectionMode();
        }
        break;
    case CtxMenuItem::fileInfo:
        if (single && !single->isDir) {
            auto dialog = showFileInfoDialog(this, &_folder, single);
            co_await dialog;
        }
        break;
    case CtxMenuItem::cut:
        // From here _menuItems offers Paste and Cancel. Selection mode goes off so that a tap
        // opens folders again and the user can walk to the target.
        _folder.pendingAction = CtxMenuAction::move;
        // The selection stays recorded: it is what Paste moves.
        _folder.selectionMode = false;
        _selectionEdited();
        break;
    case CtxMenuItem::paste:
        moveSelectedItems();
        break;
    case CtxMenuItem::share:
        if (single && !single->isDir) {
            auto share = shareVaultItem(this, &_folder, single);
            co_await share;
            if (self) self->cancelSelectionMode();
        }
        break;
    case CtxMenuItem::decrypt: {
        // Decrypting takes plain paths, collected before the wait, so later ticks do not alter the
        // job.
        QStringList paths;
        for (const CurDirEntry& entry : selected)
            paths.append(entry->path);
        auto job = decryptVaultItems(this, &_folder, paths);
        co_await job;
        if (self) self->rebuild();
        break;
    }
    case CtxMenuItem::restore: {
        // The copy lives in this coroutine until the job has ended, whatever happens to the
        // folder's selection meanwhile.
        const ItemSelection items = _folder.selectedItems;
        auto job = restoreVaultItems(this, &_folder, items);
        co_await job;
        if (self) self->rebuild();
        break;
    }
    case CtxMenuItem::del: {
        // Copied for the same reason as for restoring.
        const ItemSelection items = _folder.selectedItems;
        auto job = deleteVaultItems(this, &_folder, items);
        co_await job;
        if (self) self->rebuild();
        break;
    }
    case CtxMenuItem::addFiles: {
        auto job = pickFilesToAdd(this, _folder);
        co_await job;
        break;
    }
    case CtxMenuItem::addFolder: {
        auto job = pickFolderToAdd(this, _folder);
        co_await job;
        break;
    }
    case CtxMenuItem::newFolder:
        askForNewFolder(this, _folder);
        break;
    case CtxMenuItem::cancel:
        // In the adding menu nothing is ticked or cut, so this amounts to a redraw.
        cancelSelectionMode();
        break;
    }
}

// A drop onto a folder's tile goes into that folder. A drop onto a file or an empty spot goes into
// the shown folder; for a row out of range the model gives a null entry.
void VaultGridPage::_dropped(const QStringList& sources, int row) {
    const CurDirEntry onto = _model->entry(row);
    addItemsToVault(this, _folder, sources, onto && onto->isDir ? onto->path : _folder.curDir);
}

void VaultGridPage::_renameSelected(const CurDirEntry& folder) {
    // The record may not be read yet: renaming a bare record would store a description
    // that holds nothing but the new name.
    _folder.ensureItemLoaded(folder->info);
    // If the record could not be loaded, the rename is given up before a dialog is shown.
    if (!folder->info->loaded()) return;
    const QString name = folder->info->origPath();
    QPointer<VaultGridPage> self(this);
    QPointer<VaultFolderModel> shown(&_folder);
    showDlgToGetStr(
        this, S::rename_dlg_type_new_name(), name,
        [self, shown, vault = _folder.sharedVault(), folder](QString text) {
            // Runs when the dialog returns a text. The callback holds the vault and the entry
            // itself, so the name is stored even if the page has gone by then.
            folder->info->setOrigPath(text);
            if (shown) shown->setSelectionMode(false);
            try {
                vault->persistence()->updateFileInfo(*folder->info, vault->key());
            } catch (const std::exception& e) {
                // The message needs the page as its parent, so without the page a failed write
                // goes unreported.
                if (self) showSnackBar(self, QString::fromUtf8(e.what()));
            }
            if (!self) return;
            self->increaseStateSeq();
            self->rebuild();
        },
        S::rename_dlg_title(name));
}

// Moves the cut items into the folder shown now, which need not be the one they were cut in.
void VaultGridPage::moveSelectedItems() {
    const std::shared_ptr<Persistence>& db = _folder.vault().persistence();
    // With a read-only vault or a closed database nothing is moved, yet the cut still ends below.
    if (!_folder.vault().readOnly() && db && db->opened()) {
        const QList<CurDirEntry> cut = _folder.selectedItems.values();
        moveEntriesInto(cut, _folder.curDir, *db, _folder.curDirItems);
        // Starts the rebuild timer; the rebuild() inside cancelSelectionMode stops it and does the
        // work at once, while other receivers still get the signal.
        emit _folder.curDirItemsChanged();
    }
    cancelSelectionMode();
}

// Ends a selection as well as a pending cut, since both are kept in the folder.
void VaultGridPage::cancelSelectionMode() {
    _folder.pendingAction = CtxMenuAction::na;
    _folder.setSelectionMode(false);
    increaseStateSeq();
    rebuild();
}

// A tile painted several times before its turn is queued once. The set and the list have to change
// together: an ID left behind in the set would block its tile from asking again.
void VaultGridPage::_tileNeedsWork(const CurDirEntry& item) {
    if (_pendingIds.contains(item->info->fileID)) return;
    _pendingIds.insert(item->info->fileID);
    _pendingWork.append(item);
    _workSoon.start();
}

// Works through the queued tiles on the UI thread until the queue is empty or the time is up.
// Records that must first be read are gathered and handed over in one batch at the end.
void VaultGridPage::_doTileWork() {
    QElapsedTimer clock;
    clock.start();
    // Brings the folder's shown range up to date before records are requested.
    _noteShownRows();
    const QRect shown = _grid->viewport()->rect();
    // The width is part of the cache key, so looking up and decoding have to use the same one.
    const int width = ThumbnailCache::decodeWidth(_tiles.itemWidth);
    ThumbnailCache& cache = ThumbnailCache::instance();
    QList<EncFileInfoPtr> toFetch;
    while (!_pendingWork.isEmpty()) {
        const CurDirEntry item = _pendingWork.takeFirst();
        const EncFileInfo& info = *item->info;
        // Removed before the tile is judged, so that a tile skipped below can queue itself again
        // at its next paint.
        _pendingIds.remove(info.fileID);
        const int row = _model->rowOf(info);
        // A tile scrolled away since it asked is drawn, and asks, again when it is back.
        if (row < 0 || _model->entry(row) != item) continue;
        const QModelIndex index = _model->index(row);
        // Tiles outside the viewport are dropped from the queue, which keeps fast scrolling from
        // decoding everything it passes.
        if (!_grid->visualRect(index).intersects(shown)) continue;
        bool changed = false;
        if (!info.loaded()) {
            // Descriptions still to be read from the database are read and decoded
            // on a worker (the tile is drawn again when its record arrives); one
            // already fetched only needs decoding.
            if (!info.pendingInfo()) {
                // Nothing more is done for this tile now; itemLoaded redraws it, and the paint
                // queues it again for decoding.
                toFetch.append(item->info);
                continue;
            }
            _folder.ensureItemLoaded(item->info);
            changed = true;
        }
        // loaded() is asked again because the step above may not have filled the record. An
        // undecodable thumbnail is cached as a null image, so find() answers and it is not decoded
        // over and over.
        if (info.loaded() && !info.thumbnail().isEmpty() && !cache.find(info.fileID, info.thumbnail(), width)) {
            cache.decode(info.fileID, info.thumbnail(), width);
            changed = true;
        }
        if (changed) _grid->update(index);
        // Tested after the work, so at least one waiting tile gets done in each run even if it
        // takes longer than the budget.
        if (clock.elapsed() >= kTileWorkBudgetMs) break;
    }
    if (!toFetch.isEmpty()) _folder.loadItemsInBackground(toFetch);
    // The rest goes on through the timer, which lets painting and input have their turn in
    // between.
    if (!_pendingWork.isEmpty()) _workSoon.start();
}

void VaultGridPage::_noteShownRows() {
    const QSize cell = _grid->gridSize();
    if (cell.width() <= 0 || cell.height() <= 0) return;
    const QModelIndex first = _grid->indexAt(QPoint(1, 1));
    const int columns = std::max(1, _grid->viewport()->width() / cell.width());
    // Two more rows allow for those cut off at the top and bottom: 700 pixels with cells 245 high
    // give 2 + 2 = 4 rows, or 16 items in 4 columns.
    const int rows = _grid->viewport()->height() / cell.height() + 2;
    // Without an item in the top left corner, as in an empty folder, the range starts at 0.
    _folder.shownFirst = first.isValid() ? first.row() : 0;
    _folder.shownCount = qsizetype(columns) * rows;
}

CurDirEntry VaultGridPage::currentItem() const {
    const QModelIndex current = _grid->currentIndex();
    return current.isValid() ? _model->entry(current.row()) : nullptr;
}

// Looks through the rows for the ID and moves the keyboard's place there; false leaves it where it
// was.
bool VaultGridPage::_makeCurrent(const QString& fileID) {
    for (int row = 0; row < _model->rowCount(); ++row)
        if (_model->entry(row)->info->fileID == fileID) {
            _grid->setCurrentIndex(_model->index(row));
            return true;
        }
    return false;
}

// From "V/abc/d1/d2" it remembers "d2" and shows "V/abc/d1". At the root it returns false, and the
// key is left to the list.
bool VaultGridPage::_goUp() {
    const QString& root = _folder.vault().path();
    if (_folder.curDir.size() <= root.size() || !_folder.curDir.startsWith(root)) return false;
    // Stored before the listing starts; rebuild() compares it with the file IDs to put the
    // keyboard's place on that folder.
    _leftFolder = _folder.curDir.section(u'/', -1);
    // The returned task is dropped on purpose here and at similar calls: a QCoro task starts at
    // once and runs on by itself.
    _showFolder(_folder.curDir.section(u'/', 0, -2));
    return true;
}

// True means the key is used up; false hands it on to the list, which keeps its own keys such as
// the arrows.
bool VaultGridPage::_onGridKey(QKeyEvent* event) {
    const CurDirEntry current = currentItem();
    // Arrow keys can carry the keypad flag, which would make the exact comparisons with Alt or
    // Shift below fail.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->matches(QKeySequence::SelectAll)) {
        if (_folder.pendingAction == CtxMenuAction::move) return true; // the cut items stay as they are
        if (!_folder.selectionMode) _folder.setSelectionMode(true);
        for (const CurDirEntry& entry : std::as_const(_folder.curDirItems))
            _folder.selectedItems.insert(entry);
        _selectionEdited();
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current) _openGallery(current);
        return true;
    case Qt::Key_Space:
        if (!_folder.selectionMode) return false;
        if (current) _openGallery(current); // in selection mode a tap ticks
        return true;
    case Qt::Key_Escape:
        // With nothing to cancel, Escape is passed on, so that something further out can use it.
        if (!_folder.selectionMode && _folder.pendingAction != CtxMenuAction::move) return false;
        cancelSelectionMode();
        return true;
    case Qt::Key_Backspace:
        return _goUp();
    case Qt::Key_Left:
        // A plain Left still moves the current tile; only Alt+Left goes up a folder.
        if (modifiers != Qt::AltModifier) return false;
        return _goUp();
    case Qt::Key_Menu:
    case Qt::Key_F10: {
        if (event->key() == Qt::Key_F10 && modifiers != Qt::ShiftModifier) return false;
        const QRect tile = current ? _grid->visualRect(_grid->currentIndex()) : QRect();
        // Without a current tile the menu opens at the top middle of the grid, and it is the one
        // for adding.
        const QPoint at = tile.isValid() ? tile.center() : QPoint(_grid->viewport()->width() / 2, 0);
        showItemCtxMenu(current, _grid->viewport()->mapToGlobal(at));
        return true;
    }
    default:
        return false;
    }
}

// Returning true keeps an event from the list, returning false lets the list act on it too.
bool VaultGridPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _grid) {
        if (event->type() == QEvent::KeyPress && _onGridKey(static_cast<QKeyEvent*>(event))) return true;
        // The menu key's own menu event: the key has opened the item's menu already.
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
            return true;
        return QWidget::eventFilter(watched, event);
    }
    if (watched != _grid->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ContextMenu: {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        // On an empty spot indexAt gives row -1 and the model a null entry, which leads to the
        // adding menu.
        const CurDirEntry item = _model->entry(_grid->indexAt(menuEvent->pos()).row());
        showItemCtxMenu(item, menuEvent->globalPos());
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A new press starts clean, in case the release of a consumed one never arrived here.
        _pressConsumed = false;
        if (mouse->button() == Qt::LeftButton) {
            _pressPos = mouse->position().toPoint();
            _longPress.start();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Moving further than the drag distance means this is no long press; small tremors below
        // it are tolerated.
        if (_longPress.isActive() &&
            (mouse->position().toPoint() - _pressPos).manhattanLength() > QApplication::startDragDistance())
            _longPress.stop();
        break;
    }
    case QEvent::MouseButtonDblClick:
        // One double click opens one item: its second click is no second tap, also when
        // its first closed the viewer over this grid.
        _longPress.stop();
        // Marks the release that follows as used, so the list emits no second click.
        _pressConsumed = true;
        return true;
    case QEvent::MouseButtonRelease:
        // A release before the 500 ms are over stops the timer and goes on to the list as an
        // ordinary click.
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

// The flag is set before the menu opens, because the button is still down and its release would
// otherwise count as a tap.
void VaultGridPage::_longPressed() {
    _pressConsumed = true;
    const CurDirEntry item = _model->entry(_grid->indexAt(_pressPos).row());
    showItemCtxMenu(item, _grid->viewport()->mapToGlobal(_pressPos));
}

} // namespace ombrel
