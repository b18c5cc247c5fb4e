// SPDX-License-Identifier: GPL-3.0-or-later
#include "FixtureVault.h"
#include "PhoneLikeFiles.h"
#include "ShellFixture.h"
#include "TempDir.h"
#include "core/store/DiskVaultFiles.h"
#include "core/store/Persistence.h"
#include "core/store/VaultFiles.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/Dialogs.h"
#include "gui/vault/VaultGridPage.h"
#include "gui/vault/VaultScreen.h"
#include "gui/vault/ViewerPage.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/WindowChrome.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace ombrel::test {
namespace {

// Drives the vault screen in the program's window with clicks, keys and menu actions, then checks
// the folder model, the dialogs shown and the settings stored on disk. A test builds a vault on
// disk, enters it and waits until the root is listed; where the weak-password reminder comes up,
// it has to be answered before the test goes on. The fixture remembers the screen entered last,
// and its helpers reach the folder and the session through that pointer. One suite runs for both
// vault kinds, a second opens vaults of a fixed kind, and the last puts the screen over a
// phone-like source that takes no writes.
struct Shown {
    QString title;
    QString text;
};

// Works for TEST_P and, through the alias below, for TEST_F. Only the TEST_P cases have a
// parameter, so a helper here must not call GetParam(); the vault kind comes from the test body.
class VaultScreenTest : public ShellFixture, public ::testing::WithParamInterface<VaultKind> {
protected:
    // The window goes first, then the deletions it queued with deleteLater() are delivered by
    // hand. No event loop runs after a test body, so without this step widgets would outlive the
    // fixture's own teardown.
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellFixture::TearDown();
    }

    // Enters the vault as the calculator does once the password found it.
    VaultScreen* enter(const VaultBuilder& vault, const QString& password) {
        // The window is opened once and kept, so one test can enter several vaults in turn.
        if (!window) openWindow();
        VaultHit hit;
        // The hit is the vault's path cut in two: for /x/data/abc the folder name is abc and the
        // data folder /x/data.
        hit.folderName = QFileInfo(vault.vaultPath()).fileName();
        hit.dataDir = QFileInfo(vault.vaultPath()).path();
        frame->enterVault(password, std::move(hit));
        screen = find<VaultScreen>("vaultScreen");
        return screen;
    }
    // The folder the vault screen entered last shows.
    VaultFolderModel& shown() const { return screen->folder(); }
    // Both accessors go through the screen pointer without a null check, so they may be used only
    // while a vault screen is up.
    OpenVault& session() const { return shown().vault(); }

    // Waits for the open vault's root to be listed.
    void waitForRoot(int count) {
        // The count takes folders and files together: the fixture's root gives 7, two folders and
        // five files. The event round afterwards lets the widgets catch up with the list.
        TRY_COMPARE(shown().curDirItems.size(), count);
        QCoreApplication::processEvents();
    }

    // An empty optional means that no box is up, which differs from a box with an empty text.
    std::optional<Shown> messageBox() const {
        auto* box = find<QDialog>("msgBox");
        if (!box) return std::nullopt;
        // The title is read from its label's text, the message from its label's accessible name.
        return Shown{box->findChild<QLabel*>(QStringLiteral("msgBoxTitle"))->text(),
                     box->findChild<QLabel*>(QStringLiteral("msgBoxMessage"))->accessibleName()};
    }
    // The word completes the button's object name, "ok" giving msgBoxButton_ok, and must match a
    // button of the box. The event round after the click lets the code that waits for the answer
    // go on.
    void answer(const QString& word) {
        auto* box = find<QDialog>("msgBox");
        ASSERT_NE(box, nullptr);
        box->findChild<QPushButton*>(QStringLiteral("msgBoxButton_") + word)->click();
        QCoreApplication::processEvents();
    }
    // Dismisses the weak-password reminder the fixture passwords get.
    void dismissReminder() {
        // The box is waited for because it may come later than the list. Its title alone does not
        // identify it: the refusal of a wrong password is headed "Hint" as well.
        TRY_VERIFY(messageBox().has_value());
        ASSERT_EQ(messageBox()->title, QStringLiteral("Hint"));
        answer(QStringLiteral("ok"));
    }

    // Returns null when the click brought up no menu of that name, so callers check the result
    // before they use it.
    QMenu* openMenu(const char* button, const char* menu) {
        click(button);
        return find<QMenu>(menu);
    }
    void choose(const char* button, const char* menu, const QString& action) {
        // The local variable hides the shown() method within this helper.
        QMenu* shown = openMenu(button, menu);
        ASSERT_NE(shown, nullptr) << menu;
        // Triggering the action directly is not a click in the menu, so the menu stays open until
        // close() is called.
        shown->findChild<QAction*>(action)->trigger();
        shown->close();
        QCoreApplication::processEvents();
    }

    QStringList shownIds() const {
        QStringList ids;
        // Keeps the order of the list, so a comparison checks the sorting as well as the contents.
        for (const CurDirEntry& entry : shown().curDirItems) ids << entry->info->fileID;
        return ids;
    }

    // A QPointer turns null when the screen is destroyed, so leaving a vault cannot leave a
    // dangling pointer here.
    QPointer<VaultScreen> screen;
};

TEST_P(VaultScreenTest, EnteringListsTheRootInStoredOrder) {
    FixtureVault fixture(otherFolder(QStringLiteral("data")), GetParam());
    ASSERT_NE(enter(fixture.vault, FixtureVault::password(GetParam())), nullptr);
    if (GetParam() == VaultKind::legacy) {
        // A legacy vault moves to its version-3 name before anything is listed.
        TRY_VERIFY(QFileInfo(session().path()).fileName().startsWith(QLatin1String("3_")));
    }
    waitForRoot(7);
    dismissReminder();
    EXPECT_EQ(shownIds(), fixture.rootOrder());
    // The root is the vault folder itself. The path is asked of the session again, because a
    // legacy vault has been renamed since it was entered.
    EXPECT_EQ(shown().curDir, session().path());
    TRY_COMPARE(window->windowTitle(), QStringLiteral("Vault"));
    // The title names the data folder as the system writes it.
    const QString title = screen->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text();
    // Only the last 20 characters are compared, so a title that leaves out the front of a long
    // path passes too.
    EXPECT_TRUE(title.contains(QDir::toNativeSeparators(session().dataDir()).right(20))) << title.toStdString();
    EXPECT_FALSE(title.contains(QLatin1Char('\\'))) << title.toStdString();
    for (const char* name : {"barDecrypt", "barAdd", "barDelete", "barRefresh"}) EXPECT_NE(find(name), nullptr) << name;
}

// A sorting mode is a signed number: choosing entry 2 stores 2 for ascending, and choosing the
// same entry again stores -2 for descending.
TEST_P(VaultScreenTest, SortAndSizeMenusApplyAndPersist) {
    FixtureVault fixture(otherFolder(QStringLiteral("data")), GetParam());
    enter(fixture.vault, FixtureVault::password(GetParam()));
    waitForRoot(7);
    dismissReminder();

    const auto sizes = [this] {
        QList<qint64> out;
        for (const CurDirEntry& entry : shown().curDirItems) out << entry->info->fileSize();
        return out;
    };
    // Sorted on workers: the list is swapped in when they are done, and records that the
    // sort read without decoding show their sizes once the grid has decoded them.
    const auto loadedAndSorted = [this, &sizes](bool descending) {
        // One record not yet decoded is enough to keep the caller waiting, since its size cannot
        // be compared yet.
        for (const CurDirEntry& entry : shown().curDirItems)
            if (!entry->info->loaded()) return false;
        const QList<qint64> now = sizes();
        // Descending order is checked by reading backwards: 9, 5, 5 read from the end is 5, 5, 9,
        // which is sorted. Equal neighbours pass in both directions.
        return descending ? std::is_sorted(now.rbegin(), now.rend()) : std::is_sorted(now.begin(), now.end());
    };
    choose("sortMenuButton", "sortMenu", QStringLiteral("sortBy2"));
    // The mode has changed by the time the click returns, while the list follows later; that is
    // why only the list is waited for.
    EXPECT_EQ(shown().vaultCfg.sortingMode, 2);
    TRY_VERIFY(loadedAndSorted(false));
    // Kept for the comparison after the second sort. A list of equal sizes would pass both order
    // checks, so the test also demands that the two orders differ.
    QList<qint64> ascending = sizes();
    QMenu* menu = openMenu("sortMenuButton", "sortMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("sortBy2"))->isChecked());
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("sortBy1"))->isChecked());
    // The entry that is not chosen carries the arrow too: it shows the direction in force, while
    // the tick shows the key. QMenu draws what follows a tab in its shortcut column.
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("sortBy1"))->text().endsWith(QStringLiteral("\t↑")));
    // An icon would take the tick's place: the arrow is drawn at the entry's end instead.
    for (const QAction* action : menu->actions()) EXPECT_TRUE(action->icon().isNull());
    menu->close();

    choose("sortMenuButton", "sortMenu", QStringLiteral("sortBy2"));
    EXPECT_EQ(shown().vaultCfg.sortingMode, -2);
    TRY_VERIFY(loadedAndSorted(true));
    EXPECT_NE(sizes(), ascending);
    menu = openMenu("sortMenuButton", "sortMenu");
    for (const QAction* action : menu->actions())
        EXPECT_TRUE(action->text().endsWith(QStringLiteral("\t↓"))) << action->text().toStdString();
    menu->close();

    choose("sizeMenuButton", "sizeMenu", QStringLiteral("size1"));
    EXPECT_EQ(shown().vaultCfg.itemsPerRow, 1);
    const TileSize& tiles = screen->page()->tileSize();
    // The expected width below is worked out from the view's width, so it means something only
    // once the page has been laid out.
    ASSERT_GT(tiles.viewWidth, 0);
    // A view 1000 wide gives int(2.38) = 2 columns and tiles of 1000 / 2 - 4 = 496. A view
    // narrower than 420 would give 0, which is raised to 1 so that the division below holds.
    const int columns = std::max(1, int(tiles.viewWidth / 420.0));
    EXPECT_DOUBLE_EQ(tiles.itemWidth, tiles.viewWidth / columns - 4);
    EXPECT_TRUE(openMenu("sizeMenuButton", "sizeMenu")->findChild<QAction*>(QStringLiteral("size1"))->isChecked());

    click("drawerButton");
    click("showFileNames");
    EXPECT_FALSE(shown().vaultCfg.showFileNames);

    // A second reader opens the store while the vault is still open, so the settings must have
    // been written when they changed and not on leaving. The three values are sorting mode, items
    // per row and whether file names are shown.
    Persistence stored(session().path());
    ASSERT_TRUE(stored.init());
    EXPECT_EQ(stored.loadVaultCfg(), (VaultCfg{-2, 1, false}));
    stored.close();
}

TEST_P(VaultScreenTest, RefreshWhileListingOnlyShowsTheNote) {
    FixtureVault fixture(otherFolder(QStringLiteral("data")), GetParam());
    enter(fixture.vault, FixtureVault::password(GetParam()));
    waitForRoot(7);
    dismissReminder();
    // Selection mode with one entry chosen gives the refresh something to end, so a refresh that
    // wrongly ran would be noticed.
    shown().setSelectionMode(true);
    shown().selectedItems.insert(shown().curDirItems[2]);

    // Setting the flag by hand stands for a listing under way, so the test does not depend on
    // hitting a real one in time.
    shown().loading = true;
    click("barRefresh");
    auto* note = find<QLabel>("toastText");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("Still loading, please wait and try again later."));
    EXPECT_TRUE(shown().selectionMode);
    EXPECT_EQ(screen->barIndex(), 0);
    shown().loading = false;

    // The same click now runs the refresh: the bar moves from index 0 to 3 and selection mode
    // ends.
    click("barRefresh");
    TRY_COMPARE(screen->barIndex(), 3);
    EXPECT_FALSE(shown().selectionMode);
    EXPECT_EQ(shown().selectedItems.size(), 1); // the selection stays recorded
    // Listing again replaces the entries and does not append to them, so the count stays 7.
    EXPECT_EQ(shown().curDirItems.size(), 7);
}

// A double click is one tap: on a picture's tile it opens the viewer, which stays; on
// the picture it closes the viewer, and its second click opens nothing behind it.
TEST_P(VaultScreenTest, ADoubleClickOpensOrClosesTheViewerOnce) {
    FixtureVault fixture(otherFolder(QStringLiteral("data")), GetParam());
    enter(fixture.vault, FixtureVault::password(GetParam()));
    waitForRoot(7);
    dismissReminder();
    auto* page = find<VaultGridPage>("vaultGridPage");
    ASSERT_NE(page, nullptr);
    QListView* grid = page->gridView();
    QModelIndex sunset;
    // Row n of the grid's model is entry n of the folder's list, so the picture is found by its
    // file ID wherever the order puts it.
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        if (shown().curDirItems[row]->info->fileID == fixture.sunset) sunset = grid->model()->index(row, 0);
    ASSERT_TRUE(sunset.isValid());
    // The tile's rectangle is in viewport coordinates, but the clicks are sent to the native
    // window and need its coordinates.
    const QPoint at = grid->viewport()->mapTo(window.get(), grid->visualRect(sunset).center());
    const auto viewerShown = [this] { return find<ViewerPage>("galleryItemWrapper") != nullptr; };

    // Sent to the window and not to a widget, so the second click reaches whatever lies under the
    // pointer by then, which may be the viewer just opened.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at);
    TRY_VERIFY(viewerShown());
    // A close caused by the second click could come late, so a few event rounds pass before the
    // viewer is looked for again.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(viewerShown());
    EXPECT_TRUE(fullScreenState().value());

    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at);
    TRY_VERIFY(!viewerShown());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // A closed viewer waiting for its deletion could still be found by name, so pending deletions
    // are carried out first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(viewerShown());
    EXPECT_FALSE(fullScreenState().value());
    EXPECT_EQ(window->navigator()->top(), frame);
}

// The returned name ends each test's full name, as in
// Kinds/VaultScreenTest.EnteringListsTheRootInStoredOrder/legacyV1. GoogleTest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Kinds, VaultScreenTest, ::testing::Values(VaultKind::legacy, VaultKind::v3),
                         [](const auto& p) { return p.param == VaultKind::legacy ? "legacyV1" : "v3V2"; });

using VaultOpeningTest = VaultScreenTest;

// The alias gives these tests a suite name of their own on the same fixture. They have no
// parameter, so each names its vault kind.
TEST_F(VaultOpeningTest, APasswordThatYieldsAnotherNameIsRefused) {
    FixtureVault fixture(otherFolder(QStringLiteral("data")), VaultKind::v3);
    enter(fixture.vault, QStringLiteral("not the password"));
    TRY_VERIFY(messageBox().has_value());
    EXPECT_EQ(messageBox()->title, QStringLiteral("Hint"));
    EXPECT_EQ(messageBox()->text, QStringLiteral("This vault's key could not be opened with this password."));
    EXPECT_TRUE(shown().curDirItems.isEmpty());
    answer(QStringLiteral("ok"));
    // Answering the refusal leads back to the calculator, so no empty vault screen is left
    // standing.
    EXPECT_TRUE(frame->showCalc());
}

TEST_F(VaultOpeningTest, AWeakPasswordIsPointedOutOncePerVaultAndRun) {
    FixtureVault weak(otherFolder(QStringLiteral("weak")), VaultKind::v3);
    // Twelve characters with upper and lower case, a digit and a '#' meet the rule quoted in the
    // reminder, so this vault must bring up no box.
    VaultBuilder strong(otherFolder(QStringLiteral("strong")), QStringLiteral("Strong#Pass1"), VaultKind::v3);
    strong.addFile(strong.name(), QStringLiteral("C:\\a.txt"), "a");

    enter(strong, QStringLiteral("Strong#Pass1"));
    waitForRoot(1);
    // A box that must not come cannot be waited for, so it gets 50 ms to appear before its absence
    // counts.
    QTest::qWait(50);
    EXPECT_FALSE(messageBox().has_value());
    click("drawerButton");
    click("exitVault");

    const QString weakPassword = FixtureVault::password(VaultKind::v3);
    // The second visit enters the same vault through a new screen. That the reminder stays away
    // shows that the record of it outlives the visit.
    for (int visit = 0; visit < 2; ++visit) {
        enter(weak.vault, weakPassword);
        waitForRoot(7);
        QTest::qWait(50);
        ASSERT_EQ(messageBox().has_value(), visit == 0) << visit;
        if (visit == 0) {
            // The reminder points to the drawer's entry that replaces the password.
            EXPECT_EQ(messageBox()->text,
                      QStringLiteral("This vault's password is weaker than 8 characters with an upper case letter, a "
                                     "lower case letter, a digit and one other character. A stronger one is very "
                                     "much harder to guess: change it from the menu (Change Password)."));
            answer(QStringLiteral("ok"));
        }
        click("drawerButton");
        click("exitVault");
    }
}

TEST_F(VaultOpeningTest, EscapeClosesTheDrawerAndLeavesTheVaultOpen) {
    FixtureVault fixture(otherFolder(QStringLiteral("data")), VaultKind::v3);
    enter(fixture.vault, FixtureVault::password(VaultKind::v3));
    waitForRoot(7);
    dismissReminder();
    window->activateWindow(); // as a window manager does when a dialog goes
    TRY_VERIFY(window->isActiveWindow());
    // The second round checks that closing with Escape leaves the drawer button and the keyboard
    // working. In both rounds the key must stop at the drawer and not leave the vault too.
    for (int round = 0; round < 2; ++round) {
        clickInWindow("drawerButton");
        ASSERT_NE(find("vaultDrawer"), nullptr) << round;
        keyInWindow(Qt::Key_Escape);
        EXPECT_EQ(find("vaultDrawer"), nullptr) << round;
        EXPECT_FALSE(frame->showCalc());
    }
}

TEST_F(VaultOpeningTest, ExitVaultRemovesTheShareCacheAndForgetsThePassword) {
    FixtureVault fixture(otherFolder(QStringLiteral("data")), VaultKind::v3);
    enter(fixture.vault, FixtureVault::password(VaultKind::v3));
    waitForRoot(7);
    dismissReminder();
    // Holding the session here keeps it alive after the frame lets go of it, so its cleared
    // password and closed state can still be read.
    const std::shared_ptr<OpenVault> entered = frame->vault();
    const QString cache = entered->path() + QStringLiteral("/Temp");
    ASSERT_TRUE(QDir().mkpath(cache));
    // Stands for a readable copy made for sharing; the whole Temp folder has to be gone as soon as
    // the exit click returns.
    writeFile(cache + QStringLiteral("/shared.jpg"), "plain");

    click("drawerButton");
    click("drawerAbout");
    ASSERT_TRUE(messageBox().has_value());
    EXPECT_EQ(messageBox()->title, QStringLiteral("Vault"));
    EXPECT_TRUE(messageBox()->text.startsWith(QStringLiteral("Version 1.5.0, build 2026/09/23\n")));
    EXPECT_TRUE(messageBox()->text.contains(QDir::toNativeSeparators(entered->dataDir())));
    answer(QStringLiteral("ok"));

    click("drawerButton");
    click("exitVault");
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_TRUE(frame->showCalc());
    EXPECT_TRUE(entered->passwordText().isEmpty());
    EXPECT_TRUE(entered->closed());
    EXPECT_EQ(frame->vault(), nullptr);
}

// Puts the vault screen straight onto the navigator and not through the frame, so the fixture
// holds the session itself and counts the calls that would log the phone out.
class PhoneVaultScreenTest : public VaultScreenTest {
protected:
    // Shows the vault screen over a phone-like source, as the share client would.
    void enterFromPhone(const FixtureVault& fixture) {
        openWindow();
        phoneSession = fixtureSession(fixture.vault, FixtureVault::password(VaultKind::v3),
                                      std::make_shared<PhoneLikeFiles>());
        screen = new VaultScreen(phoneSession, 0, [this] { ++logouts; });
        window->navigator()->push(screen);
        QCoreApplication::processEvents();
    }
    // The base teardown destroys the window and its screens first, so none of them still uses the
    // session when it is closed.
    void TearDown() override {
        VaultScreenTest::TearDown();
        if (phoneSession) phoneSession->close();
    }
    std::shared_ptr<OpenVault> phoneSession;
    int logouts = 0;
};

TEST_F(PhoneVaultScreenTest, AReadOnlySourceShowsItsBadgeAndSavesNothing) {
    FixtureVault fixture(otherFolder(QStringLiteral("data")), VaultKind::v3);
    enterFromPhone(fixture);
    waitForRoot(7);
    QTest::qWait(50);
    EXPECT_FALSE(messageBox().has_value()); // no weak-password reminder for a phone
    EXPECT_TRUE(find<QLabel>("appBarTitle")->text().contains(QStringLiteral("On Pixel 7 (read-only)")));
    EXPECT_NE(find("barDecrypt"), nullptr);
    EXPECT_NE(find("barRefresh"), nullptr);
    EXPECT_EQ(find("barDelete"), nullptr);
    EXPECT_EQ(find("barAdd"), nullptr);

    choose("sortMenuButton", "sortMenu", QStringLiteral("sortBy2"));
    choose("sizeMenuButton", "sizeMenu", QStringLiteral("size5"));
    EXPECT_EQ(shown().vaultCfg.sortingMode, 2);
    EXPECT_EQ(shown().vaultCfg.itemsPerRow, 5);
    // Reads the vault folder behind the phone-like source: the choices apply to the open screen,
    // but the stored settings must still be the defaults.
    Persistence stored(fixture.vault.vaultPath());
    ASSERT_TRUE(stored.init());
    EXPECT_EQ(stored.loadVaultCfg(), VaultCfg{});
    stored.close();
    EXPECT_EQ(logouts, 0);
}

TEST_F(PhoneVaultScreenTest, AnUpgradeUnfinishedOnThePhoneRefusesTheVault) {
    FixtureVault fixture(otherFolder(QStringLiteral("data")), VaultKind::v3);
    // Has to be stored before the vault is entered, because the refusal happens on opening.
    fixture.vault.setCfg(QStringLiteral("upgrade"), QStringLiteral("1"));
    enterFromPhone(fixture);
    TRY_VERIFY(messageBox().has_value());
    EXPECT_EQ(messageBox()->text, QStringLiteral("This vault's encryption upgrade has not finished on the phone. "
                                                 "Open the vault on the phone first, then try again."));
    EXPECT_TRUE(shown().curDirItems.isEmpty());
    answer(QStringLiteral("ok"));
    // Answering the refusal calls the screen's logout callback, exactly once.
    EXPECT_EQ(logouts, 1);
}

} // namespace
} // namespace ombrel::test
