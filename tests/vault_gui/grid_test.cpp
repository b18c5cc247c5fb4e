// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "FixtureVault.h"
#include "PhoneLikeFiles.h"
#include "TryWait.h"
#include "core/app/S.h"
#include "core/store/DiskVaultFiles.h"
#include "core/store/Persistence.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/Icons.h"
#include "gui/kit/OmbrelTheme.h"
#include "gui/kit/Theme.h"
#include "gui/vault/ThumbnailCache.h"
#include "gui/vault/VaultGridPage.h"
#include "gui/vault/VaultTileDelegate.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Runs the event loop until `done` holds (or the hang guard's time has passed).
template <class F> bool settle(F done) {
    // The event loop is run by hand here, which leaves objects given to deleteLater alive; sending
    // the DeferredDelete events makes them go, so a condition that waits for a dialog or menu to
    // vanish can come true.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < kHangGuardMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asked once more after the loop, so a condition that came true in the last pass still counts
    // as met when the time is up.
    return done();
}

// For work that ends within a few event passes, such as layout, repaints and events that post
// further events. It does not wait for a worker thread: use the form with a condition for that.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Keeps the order of the entries, so comparing two lists of IDs checks the order as well as the
// content. Every entry must be non-null.
QStringList ids(const QList<CurDirEntry>& entries) {
    QStringList out;
    for (const CurDirEntry& e : entries) out.append(e->info->fileID);
    return out;
}

// Drives a real page over a fixture vault on disk, with a session and a folder model between them.
// Tests act through mouse, key and menu events, then check the model, the stored records or the
// painted pixels. Each TEST_P runs once for every vault kind listed at the instantiation.
class GridTest : public ::testing::TestWithParam<VaultKind> {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        S::load(QStringLiteral("en"));
        applyOmbrelTheme(*qApp);
        fx = std::make_unique<FixtureVault>(temp.filePath("data"), GetParam());
        // The builder's own database connection is closed before the session opens the same vault.
        fx->vault.db().close();
        session = openFixtureVault(fx->vault, FixtureVault::password(GetParam()));
        folder = std::make_unique<VaultFolderModel>(session);
        // Default settings, so the number of tiles in a row and the file names do not depend on
        // what was configured before.
        folder->vaultCfg = VaultCfg{};
        // The listing is complete before the page is built, so the page finds its items from the
        // start.
        await(folder->reloadCurDir({}));
        page = std::make_unique<VaultGridPage>(*folder, 0);
        // Tests count on this width: 1000 gives four columns at the normal size, hence the rows
        // "trips docs sunset notes / clip garden report".
        page->resize(1000, 700);
        page->show();
        // Mouse positions and grabbed pixels need a window that is really on screen and laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get(), kHangGuardMs));
        page->onSizeChanged();
        page->rebuild();
        settle();
    }
    void TearDown() override {
        // The page holds a reference to the folder model, and the model was made from the session,
        // so they go in that order. The events settled in between let objects the page left for
        // later deletion go while the model still exists.
        page.reset();
        settle();
        folder.reset();
        // Null when SetUp stopped at an assertion before the session was opened; TearDown runs
        // then too.
        if (session) session->close();
    }

    QListView* grid() const { return page->gridView(); }
    QWidget* viewport() const { return grid()->viewport(); }
    // Relies on the model's rows and curDirItems standing in the same order. value() gives a null
    // entry past the end of the list, so a row the list no longer has is skipped. An item that is
    // not listed gives an invalid index.
    QModelIndex indexOf(const QString& fileID) const {
        for (int row = 0; row < grid()->model()->rowCount(); ++row)
            if (folder->curDirItems.value(row) && folder->curDirItems[row]->info->fileID == fileID)
                return grid()->model()->index(row, 0);
        return {};
    }
    // In viewport coordinates, so it moves with scrolling and is meaningful only for a listed
    // item. Ask for it after any scrollTo, as tap does.
    QPoint centreOf(const QString& fileID) const { return grid()->visualRect(indexOf(fileID)).center(); }
    // Looks the entry up afresh on each call, because a reload may replace the list. Null when the
    // item is not in the folder shown.
    CurDirEntry entry(const QString& fileID) const {
        for (const CurDirEntry& e : folder->curDirItems)
            if (e->info->fileID == fileID) return e;
        return nullptr;
    }

    void tap(const QString& fileID) {
        const QModelIndex index = indexOf(fileID);
        // An assertion in a helper returns from the helper only: the test goes on, with its
        // failure recorded.
        ASSERT_TRUE(index.isValid()) << fileID.toStdString();
        grid()->scrollTo(index);
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, centreOf(fileID));
        settle();
    }
    // Enters a folder by its tile and waits for its listing.
    void enter(const QString& folderID) {
        tap(folderID);
        // Both conditions are needed: curDir alone does not tell that the listing has arrived, and
        // loading alone may be false before the tap has taken effect.
        ASSERT_TRUE(settle([&] { return folder->curDir == fx->vault.folderPath(folderID) && !folder->loading; }));
        settle();
    }
    // A right click as the platform delivers it: a context-menu event at the point.
    QMenu* rightClick(QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
        // sendEvent returns once the event is handled, so this helper needs a menu that stays open
        // without blocking its opener.
        QApplication::sendEvent(viewport(), &event);
        settle();
        // Menus closed earlier may still be children of the page, so the visible one is picked.
        // Null means that no menu opened.
        for (QMenu* menu : page->findChildren<QMenu*>("popupMenu"))
            if (menu->isVisible()) return menu;
        return nullptr;
    }
    QMenu* rightClick(const QString& fileID) { return rightClick(centreOf(fileID)); }
    // Five pixels in from the bottom right corner. The root's seven items in four columns leave
    // the last place of the second row free, so no tile lies there.
    QPoint emptyArea() const { return QPoint(viewport()->width() - 5, viewport()->height() - 5); }

    // The entries' object names in menu order, not their translated texts, with "|" for a
    // separator.
    static QStringList keys(QMenu* menu) {
        QStringList out;
        for (QAction* action : menu->actions())
            out.append(action->isSeparator() ? QStringLiteral("|") : action->objectName());
        return out;
    }
    // Triggers the entry directly, without a click. Events settle afterwards and a closed menu may
    // be deleted by then, so do not use the menu pointer after this call.
    void choose(QMenu* menu, const char* key) {
        QAction* action = menu->findChild<QAction*>(QString::fromLatin1(key));
        ASSERT_NE(action, nullptr) << key;
        action->trigger();
        settle();
    }
    QString button(const QString& name) const {
        auto* b = page->findChild<QToolButton*>(name);
        return b && b->isVisible() ? b->text() : QStringLiteral("<none>");
    }
    // Works on the home button and on any step of the path. The first wait lasts until no listing
    // is loading, the second lets the new tiles be laid out.
    void clickPath(const QString& name) {
        auto* b = page->findChild<QToolButton*>(name);
        ASSERT_TRUE(b && b->isVisible()) << name.toStdString();
        b->click();
        settle([this] { return !folder->loading; });
        settle();
    }

    // Declared first and so destroyed last: the vault, session and page are gone before the
    // directory under them is removed.
    QTemporaryDir temp;
    std::unique_ptr<FixtureVault> fx;
    std::shared_ptr<OpenVault> session;
    std::unique_ptr<VaultFolderModel> folder;
    std::unique_ptr<VaultGridPage> page;
};

TEST_P(GridTest, RootIsShownInStoredOrderWithItsCount) {
    EXPECT_EQ(grid()->model()->rowCount(), 7);
    EXPECT_EQ(ids(folder->curDirItems), fx->rootOrder());
    EXPECT_EQ(page->findChild<QLabel*>("pathRowCount")->text(), "(7 items)");
    EXPECT_EQ(button("pathRowHome"), "Vault ");
    EXPECT_EQ(button("pathRowDir_0"), "<none>");
    // 1000 wide at the normal size: four tiles a row, the fifth starts the next one.
    const QRect first = grid()->visualRect(indexOf(fx->trips));
    EXPECT_EQ(grid()->visualRect(indexOf(fx->notes)).top(), first.top());
    // The four tiles fill the row: at 246 each they take 984 of the 1000.
    EXPECT_GE(first.width() * 4, 980);
    EXPECT_GT(grid()->visualRect(indexOf(fx->clip)).top(), first.top());
    EXPECT_EQ(grid()->visualRect(indexOf(fx->clip)).left(), first.left());
}

TEST_P(GridTest, SizeSettingSetsTheTilesInARow) {
    const struct {
        int itemsPerRow;
        int perRow;
    } cases[] = {{1, 2}, {2, 3}, {5, 7}, {3, 4}};
    // Pairs of size setting and expected tiles in a row. The largest, seven, puts all of the
    // root's items into the first row.
    for (const auto& c : cases) {
        folder->vaultCfg.itemsPerRow = c.itemsPerRow;
        // The new setting reaches the tiles in two steps: the tile size is worked out anew, then
        // the grid is rebuilt with it.
        page->onSizeChanged();
        page->rebuild();
        settle();
        const QList<CurDirEntry> items = folder->curDirItems;
        // A tile belongs to the first row when its top equals that of the first item's tile.
        const int top = grid()->visualRect(indexOf(items[0]->info->fileID)).top();
        int inFirstRow = 0;
        for (const CurDirEntry& item : items)
            inFirstRow += grid()->visualRect(indexOf(item->info->fileID)).top() == top;
        EXPECT_EQ(inFirstRow, c.perRow) << c.itemsPerRow;
        // itemWidth is a column's share of the width less 4, for example 1000 / 4 - 4 = 246, while
        // the view's rectangle may take in the spacing. The tolerance of 8 covers that.
        EXPECT_NEAR(grid()->visualRect(indexOf(items[0]->info->fileID)).width(), page->tileSize().itemWidth, 8) << c.itemsPerRow;
    }
}

TEST_P(GridTest, FoldersAreEnteredByTapAndLeftByThePathRow) {
    enter(fx->trips);
    EXPECT_EQ(ids(folder->curDirItems), (QStringList{fx->beach, fx->mountain, fx->map}));
    EXPECT_EQ(button("pathRowDir_0"), "> Trips ");
    EXPECT_EQ(page->findChild<QLabel*>("pathRowCount")->text(), "(3 items)");
    enter(fx->beach);
    EXPECT_EQ(ids(folder->curDirItems), QStringList{fx->wave});
    // A single item is counted in the singular.
    EXPECT_EQ(page->findChild<QLabel*>("pathRowCount")->text(), "(1 item)");
    EXPECT_EQ(button("pathRowDir_0"), "> Trips ");
    EXPECT_EQ(button("pathRowDir_1"), "> Beach ");

    // Clicking an upper step leaves that folder shown and drops the deeper steps from the path.
    clickPath("pathRowDir_0");
    EXPECT_EQ(folder->curDir, fx->vault.folderPath(fx->trips));
    EXPECT_EQ(ids(folder->curDirItems), (QStringList{fx->beach, fx->mountain, fx->map}));
    EXPECT_EQ(button("pathRowDir_1"), "<none>");
    clickPath("pathRowHome");
    EXPECT_EQ(folder->curDir, session->path());
    EXPECT_EQ(ids(folder->curDirItems), fx->rootOrder());
    EXPECT_EQ(button("pathRowDir_0"), "<none>");
}

TEST_P(GridTest, RightClickSelectsTheItemAndOffersWhatTheSourceAllows) {
    // The lists differ by rule: only a file has fileInfo and share, only a folder has rename, and
    // setAsCover needs a file inside a folder. A read-only source loses every entry that would
    // change the vault, while decrypt stays.
    const QStringList fileAtRoot{"selectAll", "selectNone", "cut", "fileInfo", "share", "decrypt", "restore", "delete", "|", "cancel"};
    const QStringList folderAtRoot{"selectAll", "selectNone", "rename", "cut", "decrypt", "restore", "delete", "|", "cancel"};
    const QStringList fileInFolder{"selectAll", "selectNone", "setAsCover", "cut", "fileInfo", "share", "decrypt", "restore", "delete", "|", "cancel"};
    const QStringList readOnlyFile{"selectAll", "selectNone", "fileInfo", "decrypt", "|", "cancel"};
    const QStringList readOnlyFolder{"selectAll", "selectNone", "decrypt", "|", "cancel"};
    const struct {
        const char* what;
        bool readOnly;
        QString folder; // empty: the root
        QString item;
        QStringList menu;
    } cases[] = {
        {"file at the root", false, {}, fx->sunset, fileAtRoot},
        {"folder at the root", false, {}, fx->trips, folderAtRoot},
        {"file in a folder", false, fx->trips, fx->mountain, fileInFolder},
        {"folder in a folder", false, fx->trips, fx->beach, folderAtRoot},
        {"read-only file at the root", true, {}, fx->sunset, readOnlyFile},
        {"read-only file in a folder", true, fx->trips, fx->mountain, readOnlyFile},
        {"read-only folder", true, {}, fx->docs, readOnlyFolder},
    };
    for (const auto& c : cases) {
        // Swaps the file access of the open session, so one page and one vault serve both the
        // writable and the read-only cases. Both branches are cast because the conditional needs
        // one common type.
        session->_useFiles(c.readOnly ? std::shared_ptr<VaultFiles>(std::make_shared<PhoneLikeFiles>())
                                      : std::shared_ptr<VaultFiles>(DiskVaultFiles::instance()));
        // Starts each case at the root, since the case before may have ended inside a folder.
        clickPath("pathRowHome");
        if (!c.folder.isEmpty()) enter(c.folder);
        QMenu* menu = rightClick(c.item);
        ASSERT_NE(menu, nullptr) << c.what;
        EXPECT_EQ(keys(menu), c.menu) << c.what;
        EXPECT_TRUE(folder->selectionMode) << c.what;
        EXPECT_EQ(ids(folder->selectedItems.values()), QStringList{c.item}) << c.what;
        // Cancel has to undo the selection that the right click made, or the next case would start
        // with an item still selected.
        choose(menu, "cancel");
        EXPECT_FALSE(folder->selectionMode) << c.what;
        EXPECT_TRUE(folder->selectedItems.isEmpty()) << c.what;
    }
}

TEST_P(GridTest, EmptySpaceOffersAddingOrTheSelectionsMenu) {
    // Nothing selected: what can be added from this computer.
    QMenu* menu = rightClick(emptyArea());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(keys(menu), (QStringList{"addFiles", "addFolder", "newFolder", "|", "cancel"}));
    choose(menu, "cancel");
    EXPECT_FALSE(folder->selectionMode);
    EXPECT_TRUE(folder->selectedItems.isEmpty());

    menu = rightClick(fx->notes);
    ASSERT_NE(menu, nullptr);
    choose(menu, "selectAll");
    // The right-clicked item comes first because it was selected first; the others follow in
    // stored order.
    EXPECT_EQ(ids(folder->selectedItems.values()),
              (QStringList{fx->notes, fx->trips, fx->docs, fx->sunset, fx->clip, fx->garden, fx->report}));
    menu = rightClick(emptyArea());
    ASSERT_NE(menu, nullptr);
    // Several selected: no single-item entries.
    EXPECT_EQ(keys(menu), (QStringList{"selectAll", "selectNone", "cut", "decrypt", "restore", "delete", "|", "cancel"}));
    // Unselecting everything does not end selection mode: the mode stays on with an empty
    // selection.
    choose(menu, "selectNone");
    EXPECT_TRUE(folder->selectionMode);
    EXPECT_TRUE(folder->selectedItems.isEmpty());
    // Taps now select and unselect instead of opening.
    tap(fx->trips);
    tap(fx->sunset);
    // The second tap on the same folder takes it out again, which leaves only the sunset.
    tap(fx->trips);
    EXPECT_EQ(folder->curDir, session->path());
    EXPECT_EQ(ids(folder->selectedItems.values()), QStringList{fx->sunset});
}

TEST_P(GridTest, CutInOneFolderAndPasteInAnotherMovesTheItem) {
    // The tile as drawn, as one mean grey level: a cut tile waits faded.
    const auto shade = [&](const QString& fileID) {
        // Grabs only this tile's rectangle, so changes in neighbouring tiles do not shift the
        // mean.
        const QImage tile = viewport()->grab(grid()->visualRect(indexOf(fileID))).toImage();
        qint64 sum = 0;
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x) sum += qGray(tile.pixel(x, y));
        return double(sum) / (tile.width() * tile.height());
    };
    // The thumbnail must be drawn before the first measurement. Otherwise its later arrival would
    // change the grey level and be mistaken for the fading.
    ASSERT_TRUE(settle([&] { return VaultTileDelegate::tileReady(*entry(fx->sunset), page->tileSize().itemWidth); }));
    settle();
    const double before = shade(fx->sunset);
    QMenu* menu = rightClick(fx->sunset);
    ASSERT_NE(menu, nullptr);
    choose(menu, "cut");
    // After a cut the item stays in selectedItems while selection mode ends: that set is what the
    // paste will move.
    EXPECT_EQ(folder->pendingAction, CtxMenuAction::move);
    EXPECT_FALSE(folder->selectionMode);
    EXPECT_EQ(ids(folder->selectedItems.values()), QStringList{fx->sunset});
    // A tile with a mean of 100 has to fall below 70 to count as faded.
    EXPECT_LT(shade(fx->sunset), before * 0.7);
    // Noted before the paste, to check afterwards that nothing is left at the old place.
    const QString from = fx->vault.itemPath(fx->sunset);

    // While the cut waits, taps still enter folders and the menu offers only Paste.
    enter(fx->docs);
    menu = rightClick(emptyArea());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(keys(menu), (QStringList{"paste", "|", "cancel"}));
    choose(menu, "paste");

    // The file on disk and the parent in the database row must move together, so both are checked.
    const QString to = fx->vault.folderPath(fx->docs) + "/" + fx->sunset;
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_TRUE(QFileInfo(to).isFile());
    EXPECT_EQ(session->persistence()->loadItemRow(fx->sunset)->parentDir, fx->docs);
    // The pasted item goes after those already in the folder.
    EXPECT_EQ(ids(folder->curDirItems), (QStringList{fx->letter, fx->sunset}));
    EXPECT_EQ(grid()->model()->rowCount(), 2);
    settle();
    EXPECT_NEAR(shade(fx->sunset), before, before * 0.1); // no longer marked
    EXPECT_EQ(folder->pendingAction, CtxMenuAction::na);
    EXPECT_FALSE(folder->selectionMode);
    EXPECT_TRUE(folder->selectedItems.isEmpty());
    // Lists the folder anew, which shows that the order was stored and not only held by the model.
    await(folder->reloadCurDir({}));
    EXPECT_EQ(ids(folder->curDirItems), (QStringList{fx->letter, fx->sunset}));
}

TEST_P(GridTest, PasteIntoTheSameFolderOrBelowItselfChangesNothing) {
    const struct {
        const char* what;
        QString cut;
        QString pasteIn; // folder entered before pasting; empty: the root
    } cases[] = {
        {"a file into its own folder", fx->garden, {}},
        {"a folder into itself", fx->trips, fx->trips},
    };
    for (const auto& c : cases) {
        clickPath("pathRowHome");
        const QString before = fx->vault.itemPath(c.cut);
        QMenu* menu = rightClick(c.cut);
        ASSERT_NE(menu, nullptr) << c.what;
        choose(menu, "cut");
        if (!c.pasteIn.isEmpty()) enter(c.pasteIn);
        // Taken after entering the target folder, so it is that folder's listing that must stay
        // the same.
        const QStringList shownBefore = ids(folder->curDirItems);
        menu = rightClick(emptyArea());
        ASSERT_NE(menu, nullptr) << c.what;
        choose(menu, "paste");
        EXPECT_TRUE(QFileInfo::exists(before)) << c.what;
        // Items at the root have the vault's own name as their parent.
        EXPECT_EQ(session->persistence()->loadItemRow(c.cut)->parentDir, fx->vault.name()) << c.what;
        EXPECT_EQ(ids(folder->curDirItems), shownBefore) << c.what;
        // The waiting cut ends even though nothing was moved, so the next right click gets the
        // ordinary menu again.
        EXPECT_EQ(folder->pendingAction, CtxMenuAction::na) << c.what;
    }
}

TEST_P(GridTest, RenamedFolderKeepsItsNewName) {
    QMenu* menu = rightClick(fx->trips);
    ASSERT_NE(menu, nullptr);
    choose(menu, "rename");
    auto* field = page->findChild<QLineEdit*>("textPromptField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Trips");
    EXPECT_EQ(page->findChild<QLabel*>("textPromptTitle")->text(), "Rename 'Trips'");
    // The leading space is deliberate test input: it must survive in memory, in the database and
    // in the path row, where the step then shows two spaces after ">".
    field->setText(" Holidays 2024");
    page->findChild<QPushButton*>("textPromptOk")->click();
    settle();
    EXPECT_FALSE(folder->selectionMode);
    EXPECT_EQ(entry(fx->trips)->info->origPath(), " Holidays 2024");
    // Read back through the database with the session's key, while the check before it sees only
    // the entry in memory.
    EXPECT_EQ(session->persistence()->loadItemInfo(fx->trips, session->key())->origPath(), " Holidays 2024");
    enter(fx->trips);
    EXPECT_EQ(button("pathRowDir_0"), ">  Holidays 2024 ");
}

TEST_P(GridTest, SetAsCoverGivesTheFolderTheFilesThumbnail) {
    enter(fx->trips);
    // The tiles' records are read on a worker.
    ASSERT_TRUE(settle([&] { return entry(fx->mountain)->info->loaded(); }));
    const QByteArray thumb = entry(fx->mountain)->info->thumbnail();
    ASSERT_FALSE(thumb.isEmpty());
    // If the folder had this thumbnail already, the check after the command would hold without
    // anything being done.
    ASSERT_NE(session->persistence()->loadItemInfo(fx->trips, session->key())->thumbnail(), thumb);
    QMenu* menu = rightClick(fx->mountain);
    ASSERT_NE(menu, nullptr);
    choose(menu, "setAsCover");
    EXPECT_EQ(session->persistence()->loadItemInfo(fx->trips, session->key())->thumbnail(), thumb);
    EXPECT_FALSE(folder->selectionMode);

    // Back at the root the folder's tile decodes its new cover.
    clickPath("pathRowHome");
    // The cache is asked by item, thumbnail bytes and decoded width, so the width must be the one
    // the tile uses and the bytes those of the new cover.
    const int width = ThumbnailCache::decodeWidth(page->tileSize().itemWidth);
    EXPECT_TRUE(settle([&] {
        // Looked up on every pass and tested for null, because the list may be replaced while the
        // loop waits.
        const CurDirEntry trips = entry(fx->trips);
        return trips && trips->info->loaded() &&
               ThumbnailCache::instance().find(fx->trips, trips->info->thumbnail(), width).has_value();
    }));
}

TEST_P(GridTest, TilesPaintTheirThumbnailsFromAMemoryCacheEmptiedOnLeaving) {
    // A tile of 246 would want 492 pixels, which the limit cuts to 400.
    const int width = ThumbnailCache::decodeWidth(page->tileSize().itemWidth);
    EXPECT_EQ(width, 400); // 246-wide tiles: twice is beyond the limit
    const QStringList pictures{fx->sunset, fx->clip, fx->garden};
    ASSERT_TRUE(settle([&] {
        for (const QString& id : pictures) {
            const CurDirEntry e = entry(id);
            if (!e->info->loaded() || !ThumbnailCache::instance().find(id, e->info->thumbnail(), width)) return false;
        }
        return true;
    }));
    for (const QString& id : pictures) {
        const QImage image = *ThumbnailCache::instance().find(id, entry(id)->info->thumbnail(), width);
        EXPECT_FALSE(image.isNull()) << id.toStdString();
        EXPECT_LE(image.width(), 400);
    }
    settle();
    // The picture is on screen: the sunset tile is not one flat colour, and it
    // differs from the tile of a file without a thumbnail.
    const QImage shot = viewport()->grab().toImage();
    // Trims 10 pixels from the top and sides and 40 from the bottom, to leave out the tile's edge
    // and the strip with the name. Otherwise a name or frame could supply the colours counted
    // below.
    const QRect sunsetTile = grid()->visualRect(indexOf(fx->sunset)).adjusted(10, 10, -10, -40);
    // Sampling every seventh pixel is enough to tell a picture from a plain tile.
    QSet<QRgb> colours;
    for (int y = sunsetTile.top(); y < sunsetTile.bottom(); y += 7)
        for (int x = sunsetTile.left(); x < sunsetTile.right(); x += 7) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
    const QRect notesTile = grid()->visualRect(indexOf(fx->notes)).adjusted(10, 10, -10, -40);
    EXPECT_NE(shot.copy(sunsetTile), shot.copy(notesTile));

    // The cache must hold something first, or finding it empty after the logout would prove
    // nothing.
    ASSERT_GT(ThumbnailCache::instance().count(), 0);
    folder->resetForLogout();
    EXPECT_EQ(ThumbnailCache::instance().count(), 0);
}

TEST_P(GridTest, PointerGesturesOpenTheMenuOrTheItem) {
    // A long press selects like a right click, and its release is no tap.
    const auto menuShown = [this] {
        for (QMenu* m : page->findChildren<QMenu*>("popupMenu"))
            if (m->isVisible()) return true;
        return false;
    };
    // Only pressed, not released: the menu must come from the time the button is held, so it is
    // absent at once and then waited for.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, centreOf(fx->docs));
    EXPECT_FALSE(menuShown());
    TRY_VERIFY(menuShown()); // the press held
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, centreOf(fx->docs));
    settle();
    EXPECT_TRUE(folder->selectionMode);
    EXPECT_EQ(ids(folder->selectedItems.values()), QStringList{fx->docs});
    // Had the release counted as a tap, the docs folder would have been entered.
    EXPECT_EQ(folder->curDir, session->path());
    QMenu* menu = nullptr;
    for (QMenu* m : page->findChildren<QMenu*>("popupMenu"))
        if (m->isVisible()) menu = m;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(keys(menu).first(), "selectAll");
    choose(menu, "cancel");

    // A double click on a folder enters it once: the second click opens nothing
    // of the folder entered.
    folder->galleryIndex = -1;
    // (The platform delivers press, release, press, double click, release.)
    const QPoint trips = centreOf(fx->trips);
    // Trips is the first tile of the root and Beach the first tile inside Trips, so both clicks
    // aim at the same place. A second click taken as a new tap would enter Beach, and the path
    // check below would fail.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, trips);
    settle();
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, trips);
    ASSERT_TRUE(settle([&] { return folder->curDir == fx->vault.folderPath(fx->trips) && !folder->loading; }));
    settle();
    EXPECT_EQ(ids(folder->curDirItems), (QStringList{fx->beach, fx->mountain, fx->map}));
    EXPECT_EQ(folder->galleryIndex, -1);
    clickPath("pathRowHome");

    // A tap on a file opens it at its place among the folder's files.
    const struct {
        QString item;
        // Folders are not counted: of trips, docs, sunset, notes, clip, garden and report, the
        // sunset is file 0, the garden 3 and the report 4.
        int galleryIndex;
    } files[] = {{fx->garden, 3}, {fx->sunset, 0}, {fx->report, 4}};
    for (const auto& f : files) {
        tap(f.item);
        EXPECT_EQ(folder->galleryIndex, f.galleryIndex) << f.item.toStdString();
        EXPECT_EQ(folder->curGalleryItem(), entry(f.item));
        EXPECT_FALSE(folder->selectionMode);
    }
}

TEST_P(GridTest, KeyboardMovesOpensSelectsAndGoesUp) {
    // Keys go to the window, not to the grid, so focus decides who gets them, as with a real
    // keyboard.
    QWindow* window = page->windowHandle();
    page->activateWindow();
    // Only an active window hands out keyboard focus; without this wait the focus checks below
    // could fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, kHangGuardMs));
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window, k, modifiers);
        settle();
    };
    const auto current = [&] {
        const CurDirEntry item = page->currentItem();
        return item ? item->info->fileID : QString();
    };
    // Tab brings the keyboard into the grid, onto its first tile.
    page->findChild<QToolButton*>("pathRowHome")->setFocus(Qt::OtherFocusReason);
    // The path row may put several controls before the grid, so Tab is pressed until the grid has
    // the focus, five times at most.
    for (int i = 0; i < 5 && !grid()->hasFocus(); ++i) key(Qt::Key_Tab);
    ASSERT_TRUE(grid()->hasFocus());
    EXPECT_EQ(current(), fx->trips);

    // The tile with the keyboard's place wears a frame; without the focus it has none.
    ASSERT_TRUE(settle([&] { return VaultTileDelegate::tileReady(*entry(fx->trips), page->tileSize().itemWidth); }));
    // The tile is complete before the first grab: a thumbnail arriving between two grabs would
    // make them differ for a reason other than the frame.
    settle();
    const QRect tripsTile = grid()->visualRect(indexOf(fx->trips));
    const QImage framed = viewport()->grab(tripsTile).toImage();
    grid()->clearFocus();
    settle();
    EXPECT_NE(viewport()->grab(tripsTile).toImage(), framed);
    // Giving the focus back must restore the same pixels, which shows that the frame alone made
    // the difference.
    grid()->setFocus(Qt::OtherFocusReason);
    settle();
    EXPECT_EQ(viewport()->grab(tripsTile).toImage(), framed);

    // Four tiles a row (trips docs sunset notes / clip garden report).
    const struct {
        // Each move starts where the one before ended: Right from trips to docs, Down to garden in
        // the same column, Left to clip, Up to trips, End to the last tile and Home to the first.
        Qt::Key key;
        QString current;
    } moves[] = {{Qt::Key_Right, fx->docs}, {Qt::Key_Down, fx->garden}, {Qt::Key_Left, fx->clip},
                 {Qt::Key_Up, fx->trips}, {Qt::Key_End, fx->report}, {Qt::Key_Home, fx->trips}};
    for (const auto& m : moves) {
        key(m.key);
        EXPECT_EQ(current(), m.current) << m.key;
    }

    // Enter enters a folder; Backspace and Alt + Left go back up, onto the folder left.
    key(Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return folder->curDir == fx->vault.folderPath(fx->trips) && !folder->loading; }));
    settle();
    EXPECT_EQ(ids(folder->curDirItems), (QStringList{fx->beach, fx->mountain, fx->map}));
    key(Qt::Key_Backspace);
    ASSERT_TRUE(settle([&] { return folder->curDir == session->path() && !folder->loading; }));
    settle();
    // Going up puts the keyboard on the folder just left, not on the first tile. Trips is also the
    // first tile, so the return from docs below is the case that tells the two apart.
    EXPECT_EQ(current(), fx->trips);
    key(Qt::Key_Right);
    // Key_Enter is the key of the number pad and Key_Return the main one; both open the current
    // tile.
    key(Qt::Key_Enter);
    ASSERT_TRUE(settle([&] { return folder->curDir == fx->vault.folderPath(fx->docs) && !folder->loading; }));
    settle();
    key(Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(settle([&] { return folder->curDir == session->path() && !folder->loading; }));
    settle();
    EXPECT_EQ(current(), fx->docs);
    key(Qt::Key_Backspace); // at the root: nowhere further up
    EXPECT_EQ(folder->curDir, session->path());

    // Enter on a file opens it at its place among the folder's files.
    key(Qt::Key_End);
    // End goes to the report and Left from there to the garden, the file with index 3.
    key(Qt::Key_Left);
    key(Qt::Key_Return);
    EXPECT_EQ(folder->galleryIndex, 3);
    EXPECT_EQ(folder->curGalleryItem(), entry(fx->garden));

    // Ctrl + A selects everything, Space unticks and ticks, Escape ends the selection.
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(folder->selectionMode);
    EXPECT_EQ(folder->selectedItems.size(), 7);
    // Space acts on the tile with the keyboard's place, still the garden, so the count goes from 7
    // to 6 and back.
    key(Qt::Key_Space);
    EXPECT_EQ(folder->selectedItems.size(), 6);
    // The selection is keyed by the item's path, not by its ID.
    EXPECT_FALSE(folder->selectedItems.contains(entry(fx->garden)->path));
    key(Qt::Key_Space);
    EXPECT_EQ(folder->selectedItems.size(), 7);
    key(Qt::Key_Escape);
    EXPECT_FALSE(folder->selectionMode);
    EXPECT_TRUE(folder->selectedItems.isEmpty());
    key(Qt::Key_Space); // outside selection mode Space ticks nothing
    EXPECT_FALSE(folder->selectionMode);

    // The menu key and Shift + F10 open the item menu of the tile with the place.
    const auto shownMenu = [this]() -> QMenu* {
        for (QMenu* m : page->findChildren<QMenu*>("popupMenu"))
            if (m->isVisible()) return m;
        return nullptr;
    };
    // The modifiers are spelled out as one type because all pairs of the list must have the same
    // type.
    for (const auto& [menuKey, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                             std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        key(menuKey, modifiers);
        QMenu* menu = shownMenu();
        ASSERT_NE(menu, nullptr) << menuKey;
        EXPECT_EQ(ids(folder->selectedItems.values()), QStringList{fx->garden});
        EXPECT_EQ(keys(menu).first(), "selectAll");
        // Closes the menu before the next key, which an open popup would otherwise take for
        // itself.
        choose(menu, "cancel");
        EXPECT_FALSE(folder->selectionMode);
    }
}

// The icon drawn in the middle of a tile, as a mask of the pixels that are not the tile's.
QImage centreIconMask(const QImage& tile) {
    // Looks only at a centred square half as high as the tile, which keeps the name and the tile's
    // edge out of the mask.
    const int side = tile.height() / 2;
    const QRect box((tile.width() - side) / 2, (tile.height() - side) / 2, side, side);
    const QColor background = theme().tileColor;
    QRect found;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            // A pixel belongs to the icon when its red, green and blue differences from the tile
            // colour add up to more than 60: 20 in each channel is still background, 21 is not.
            // The rectangle grows around such pixels.
            const QColor c = tile.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) > 60)
                found = found.united(QRect(x, y, 1, 1));
        }
    // With no icon found the mask is a single black pixel, since an image of no size could not be
    // filled or compared. The caller tells this case by the width.
    QImage mask(found.size().isEmpty() ? QSize(1, 1) : found.size(), QImage::Format_RGB32);
    mask.fill(Qt::black);
    for (int y = 0; y < found.height(); ++y)
        for (int x = 0; x < found.width(); ++x) {
            const QColor c = tile.pixelColor(found.x() + x, found.y() + y);
            const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                          std::abs(c.blue() - background.blue());
            mask.setPixel(x, y, d > 60 ? 0xFFFFFFFFu : 0xFF000000u);
        }
    return mask;
}

// How much of two masks of one size overlap (intersection over union).
double overlap(const QImage& a, const QImage& b) {
    // Both masks must have the same size, because b is read at a's coordinates. With 80 pixels
    // common to both and 100 set in at least one, the result is 0.8; two blank masks give 0
    // instead of a division by zero.
    int both = 0, either = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool inA = qGray(a.pixel(x, y)) > 127, inB = qGray(b.pixel(x, y)) > 127;
            both += inA && inB;
            either += inA || inB;
        }
    return either ? double(both) / either : 0;
}

// An icon's own shape at a size, as a mask.
QImage iconMask(IconKind kind, QSize size) {
    // Drawn in white on a transparent ground, so the shape is read from the alpha channel and not
    // from the colour.
    QImage drawn = iconPixmap(kind, Qt::white, std::max(size.width(), size.height())).toImage();
    // The mask of the drawn part only, at the size found on the tile.
    QRect used;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (qAlpha(drawn.pixel(x, y)) > 127) used = used.united(QRect(x, y, 1, 1));
    // The margins are cut off and the rest is stretched to the size found on the tile. Position
    // and proportions then no longer matter, and only the shape is compared.
    QImage mask(drawn.copy(used).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QImage out(size, QImage::Format_RGB32);
    // Smooth scaling leaves half-transparent edges, so the alpha is cut at 127 again to get a mask
    // of pure black and white.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            out.setPixel(x, y, qAlpha(mask.pixel(x, y)) > 127 ? 0xFFFFFFFFu : 0xFF000000u);
    return out;
}

// A text or a PDF without a thumbnail shows a document in the grid, as the viewer does.
TEST_P(GridTest, FilesThatAreNoPictureShowADocument) {
    for (const QString& id : {fx->notes, fx->report}) {
        ASSERT_TRUE(settle([&] { return VaultTileDelegate::tileReady(*entry(id), page->tileSize().itemWidth); }));
        settle();
        const QImage tile = viewport()->grab(grid()->visualRect(indexOf(id))).toImage();
        const QImage shown = centreIconMask(tile);
        // Rules out the one-pixel mask of a tile without an icon, and scraps too small to compare.
        ASSERT_GT(shown.width(), 10) << id.toStdString();
        const double document = overlap(shown, iconMask(IconKind::document, shown.size()));
        const double photo = overlap(shown, iconMask(IconKind::photo, shown.size()));
        EXPECT_GT(document, 0.7) << id.toStdString();
        // Both icons may share much of their area, so the document must also win by a margin: 0.80
        // against 0.60 passes, 0.80 against 0.70 does not.
        EXPECT_GT(document, photo + 0.15) << id.toStdString();
    }
}

// A video whose record has no length shows the camera without "00:00"; at the smallest
// size the badge stands above the name, which stays whole.
TEST_P(GridTest, AVideoBadgeShowsOnlyAKnownLengthAndLeavesTheNameWhole) {
    // The smallest tiles: seven in a row, each about 139 wide, where the badge and the name come
    // closest.
    folder->vaultCfg.itemsPerRow = 5;
    folder->vaultCfg.showFileNames = true;
    page->onSizeChanged();
    page->rebuild();
    ASSERT_TRUE(settle([&] { return VaultTileDelegate::tileReady(*entry(fx->clip), page->tileSize().itemWidth); }));
    settle();
    // The record that the tile itself paints from, so a length set here shows at the next repaint
    // without touching the database.
    const EncFileInfoPtr record = entry(fx->clip)->info;
    const auto tileWithLength = [&](qint64 ms) {
        record->setVideoDurationMs(ms);
        viewport()->update();
        settle();
        return viewport()->grab(grid()->visualRect(indexOf(fx->clip))).toImage();
    };
    // 75000 ms is a length of 1:15.
    const QImage known = tileWithLength(75000);
    const QImage unknown = tileWithLength(0);
    const QImage unknownToo = tileWithLength(0);
    ASSERT_EQ(known.size(), unknown.size());
    // Two grabs with the same length are equal, so a difference found below comes from the badge
    // and not from chance in the painting.
    EXPECT_EQ(unknown, unknownToo);
    // The name's strip, the tile's last lines, is the same whatever the badge says.
    const int strip = std::clamp(qRound(page->tileSize().itemHeight / 12), 9, 13) + 4;
    const QRect nameRows(0, known.height() - strip, known.width(), strip);
    EXPECT_EQ(known.copy(nameRows), unknown.copy(nameRows));
    // Above it, the known length is written and the unknown one is not.
    EXPECT_NE(known, unknown);
    // The 1-s badge of a one-second video says so; 0 is no length.
    EXPECT_NE(tileWithLength(1000), unknown);
}

// Down a line through the folder picture's tab and body, nothing behind the picture shows
// between its top and its bottom, at any size a tile is drawn at.
TEST(FolderPictureTest, TabAndBodyAreOneShapeAtEverySize) {
    const QColor behind = Qt::black;
    QStringList gaps;
    // Tries every size, because a seam between two shapes can open through rounding at some sizes
    // and not at others.
    for (int side = 40; side <= 480; ++side) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(behind);
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            drawFolderPicture(p, QRectF(0, 0, side, side));
        }
        // A fifth of the way across, for example column 8 of 40 or 96 of 480.
        const int x = side / 5; // through the tab
        int first = -1, last = -1;
        for (int y = 0; y < side; ++y) {
            // The first pass finds the top and bottom of the picture in this column, so the empty
            // space above and below is not taken for a gap.
            if (image.pixelColor(x, y) == behind) continue;
            if (first < 0) first = y;
            last = y;
        }
        for (int y = first; y <= last; ++y)
            if (image.pixelColor(x, y) == behind) {
                // Each size is noted once, and the search goes on, so a failure lists all the
                // sizes affected.
                gaps << QString::number(side);
                break;
            }
    }
    EXPECT_TRUE(gaps.isEmpty()) << "gaps at sizes " << gaps.join(QLatin1Char(' ')).toStdString();
}

// Runs the whole GridTest suite for both vault kinds; a new kind joins by being added here.
INSTANTIATE_TEST_SUITE_P(Flavours, GridTest, ::testing::Values(VaultKind::legacy, VaultKind::v3));

TEST(GridColumns, ColumnsAndTileSizeFollowTheWidthAndTheSizeSetting) {
    const struct {
        int width;
        int itemsPerRow;
        int columns;
        // Follows from the columns: 1000 / 2 - 4 = 496, and 219 in one column gives 215. A setting
        // of 9 behaves like 3. At width 0 the number of columns is the setting itself and the tile
        // keeps its size.
        qreal itemWidth; // -1: unchanged
    } cases[] = {
        {1000, 3, 4, 246}, {1000, 1, 2, 496}, {100, 1, 1, 96}, {1000, 5, 7, 1000.0 / 7 - 4},
        {1000, 4, 5, 196}, {1000, 2, 3, 1000.0 / 3 - 4}, {1000, 9, 4, 246}, {219, 3, 1, 215},
        {0, 3, 3, -1}, {0, 5, 5, -1},
    };
    QWidget page;
    TileSize tiles;
    for (const auto& c : cases) {
        page.resize(c.width, 300);
        // Reset for each case, so that the rows of width 0 can show the 230 left untouched and not
        // a size from the case before.
        tiles.itemWidth = tiles.itemHeight = 230;
        tiles.fit(page.width(), c.itemsPerRow);
        EXPECT_EQ(vaultGridColumns(c.width, c.itemsPerRow), c.columns) << c.width << "/" << c.itemsPerRow;
        EXPECT_DOUBLE_EQ(tiles.viewWidth, c.width);
        EXPECT_DOUBLE_EQ(tiles.itemWidth, c.itemWidth < 0 ? 230 : c.itemWidth) << c.width << "/" << c.itemsPerRow;
        EXPECT_DOUBLE_EQ(tiles.itemHeight, tiles.itemWidth);
    }
}

TEST(ThumbnailDecoding, WidthsAreTwiceTheTileAndAtMost400) {
    // Twice 199.6 is 399.2 and becomes 399, while twice 200.3 passes the limit and becomes 400.
    // The result is at least 1, even for a tile of width 0.
    const std::pair<qreal, int> widths[] = {{246, 400}, {130, 260}, {96, 192}, {200.3, 400}, {199.6, 399}, {0.2, 1}, {0, 1}};
    for (const auto& [tile, decoded] : widths) EXPECT_EQ(ThumbnailCache::decodeWidth(tile), decoded) << tile;
    const struct {
        int source;
        int width;
        // A source narrower than the wanted width is not enlarged: 128 stays 128 when 400 is asked
        // for.
        int expected;
    } images[] = {{128, 400, 128}, {1000, 400, 400}, {300, 260, 260}, {2000, 192, 192}};
    for (const auto& c : images) {
        // The source is twice as wide as high, so the height check shows that the proportions are
        // kept: 300 x 150 at 260 gives 260 x 130, give or take one pixel of rounding.
        const QImage image = ThumbnailCache::decodeImage(makeJpeg(c.source, c.source / 2), c.width);
        EXPECT_EQ(image.width(), c.expected) << c.source << " at " << c.width;
        EXPECT_NEAR(image.height(), c.expected / 2, 1) << c.source << " at " << c.width;
    }
    // Bytes that are no picture give a null image, which callers can test for.
    EXPECT_TRUE(ThumbnailCache::decodeImage(QByteArray("not a picture"), 100).isNull());
}

} // namespace
