// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "FakeLogind.h"
#include "ShellFixture.h"
#include "TempDir.h"
#include "TestClips.h"
#include "core/calc/MathFieldController.h"
#include "core/crypto/VaultFileReader.h"
#include "core/crypto/VaultNames.h"
#include "core/store/Persistence.h"
#include "core/video/MediaPlayer.h"
#include "core/video/StreamAddresses.h"
#include "core/video/StreamBridge.h"
#include "core/vault/VaultUpgrade.h"
#include "gui/calc/CalcPage.h"
#include "gui/vault/ThumbnailCache.h"
#include "gui/vault/VaultGridPage.h"
#include "gui/vault/VaultItemActions.h"
#include "gui/video/VaultVideoPlayer.h"

#include <QGuiApplication>
#include <QListView>
#include <QMenu>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel::test {
namespace {

const QString kPassword = QStringLiteral("4242");

// The program's window over a vault of two pictures, a playable video and a text, as a
// person leaves it with the quick-return key (Shift+Esc) from wherever they are.
class QuickLeaveTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        initStreamAddresses(); // as start-up does
        VaultVideoPlayer::setPlayerOverrides({{"ao", "null"}});
        vault.emplace(defaultDataDir(), kPassword, VaultKind::v3);
        const QString top = vault->name();
        first = vault->addFile(top, QStringLiteral("C:\\Pictures\\first.jpg"), makeJpeg(640, 480, 1));
        second = vault->addFile(top, QStringLiteral("C:\\Pictures\\second.jpg"), makeJpeg(500, 400, 2));
        film = addClip(*vault, top, QStringLiteral("C:\\Videos\\film.mp4"), testClip(ClipKind::mp4), 2);
        notes = vault->addFile(top, QStringLiteral("C:\\Docs\\notes.txt"), patternBytes(3000, 3));
        vault->db().close();
        openWindow();
    }
    void TearDown() override {
        ShellFixture::TearDown();
        VaultVideoPlayer::setPlayerOverrides({});
    }

    // Types the password on the calculator; the vault screen takes over.
    void enter(const QString& password = kPassword) {
        // The offscreen platform does not hand activation back from a closed dialog.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kHangGuardMs));
        typeInWindow(password);
        keyInWindow(Qt::Key_Return);
        TRY_VERIFY(!frame->showCalc());
        visit = frame->vault();
    }
    // The weak password is pointed out on the vault's first visit; then the root is listed.
    void answerReminderAndList() {
        if (!reminded) {
            TRY_VERIFY(find("msgBox") != nullptr);
            click("msgBoxButton_ok");
            reminded = true;
        }
        TRY_COMPARE(listedCount(), 4);
        TRY_VERIFY(ThumbnailCache::instance().count() > 0); // the grid has decoded what it shows
        // Never a viewer's full screen, from an earlier visit.
        TRY_COMPARE(window->size(), kVaultWindowSize);
    }

    QListView* grid() const { return qobject_cast<VaultScreen*>(frame->screen())->page()->gridView(); }
    // Taps the item's tile through the window.
    void tap(const QString& fileID) {
        const QList<CurDirEntry>& items = shownFolder()->curDirItems;
        int row = 0;
        while (row < items.size() && items[row]->info->fileID != fileID) ++row;
        ASSERT_LT(row, items.size());
        const QModelIndex index = grid()->model()->index(row, 0);
        grid()->scrollTo(index);
        clickInWindow(grid()->viewport(), grid()->visualRect(index).center());
    }

    void pressQuickReturn() {
        // The platform gives the key to the window that has the keyboard: a dialog's own.
        QWindow* focused = QGuiApplication::focusWindow();
        QTest::keyClick(focused ? focused : window->windowHandle(), Qt::Key_Escape, Qt::ShiftModifier);
    }

    // Back on a fresh calculator in its window shape, and nothing that showed or held the
    // vault is left: no page, menu or dialog, no thumbnail, no player, no session.
    void expectNothingOfTheVaultLeft() {
        EXPECT_TRUE(frame->showCalc());
        EXPECT_EQ(frame->vault(), nullptr);
        if (const std::shared_ptr<OpenVault> session = visit.lock()) {
            EXPECT_TRUE(session->closed());
            EXPECT_TRUE(session->passwordText().isEmpty());
            EXPECT_EQ(session->key(), nullptr);
        }
        EXPECT_EQ(ThumbnailCache::instance().count(), 0);
        EXPECT_EQ(window->navigator()->top(), frame);
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_FALSE(top != window.get() && top->isVisible()) << top->objectName().toStdString();
        EXPECT_EQ(window->size(), kCalcWindowSize);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Calculator"));
        EXPECT_FALSE(window->isFullScreen());
        auto* calc = find<CalcPage>("calcPage");
        ASSERT_NE(calc, nullptr);
        EXPECT_TRUE(calc->controller()->value().isEmpty());

        letGoneScreensEnd();
        EXPECT_TRUE(window->findChildren<VaultScreen*>().isEmpty());
        EXPECT_TRUE(window->findChildren<VaultVideoPlayer*>().isEmpty());
        // Nothing holds the session any more: whatever was running for it has ended.
        TRY_VERIFY(visit.expired());
        TRY_COMPARE(StreamBridge::openStreams(), 0);
    }

    std::optional<VaultBuilder> vault;
    QString first, second, film, notes;
    std::weak_ptr<OpenVault> visit;
    bool reminded = false;
};

TEST_F(QuickLeaveTest, TheKeyLeavesTheVaultFromWhereverItIsShown) {
    QPointer<MediaPlayer> player;
    const struct {
        const char* where;
        std::function<void()> reach;
    } cases[] = {
        {"the weak-password reminder, a modal dialog",
         [&] {
             TRY_VERIFY(find("msgBox") != nullptr);
             reminded = true;
             TRY_COMPARE(listedCount(), 4);
             TRY_VERIFY(ThumbnailCache::instance().count() > 0); // the grid shows under it
         }},
        {"the grid", [&] { answerReminderAndList(); }},
        {"the sort menu",
         [&] {
             answerReminderAndList();
             clickInWindow("sortMenuButton");
             TRY_VERIFY(find<QMenu>("sortMenu") != nullptr);
         }},
        {"the picture viewer in full screen",
         [&] {
             answerReminderAndList();
             tap(first);
             TRY_VERIFY(find("galleryItemWrapper") != nullptr);
             EXPECT_TRUE(window->isFullScreen());
         }},
        {"a playing video",
         [&] {
             answerReminderAndList();
             tap(film);
             VaultVideoPlayer* page = nullptr;
             TRY_VERIFY((page = find<VaultVideoPlayer>("videoPage")) && page->isCurrent() && page->player() &&
                        page->player()->loaded() && !page->player()->paused() &&
                        page->player()->timePos() > 0.2);
             player = page->player();
         }},
        {"the Change Password screen, a password half typed",
         [&] {
             answerReminderAndList();
             clickInWindow("drawerButton");
             clickInWindow("changePassword");
             TRY_VERIFY(find("changePasswordPage") != nullptr);
             typeInWindow(QStringLiteral("123"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        enter();
        c.reach();
        ASSERT_GT(ThumbnailCache::instance().count(), 0);
        pressQuickReturn();
        // At once: the key's own handling left the vault, no event loop turn needed.
        EXPECT_TRUE(frame->showCalc());
        EXPECT_TRUE(player.isNull()); // the video stopped and its player went
        expectNothingOfTheVaultLeft();
    }
}

TEST_F(QuickLeaveTest, AnExportStopsBetweenFiles) {
    // The second file is damaged: the export asks whether to go on after the first.
    writeFile(vault->itemPath(second), "short");
    enter();
    answerReminderAndList();
    const QString out = otherFolder(QStringLiteral("out"));
    picker->answer = out;
    auto exporting = decryptVaultItems(frame->screen(), shownFolder(),
                                       {vault->itemPath(first), vault->itemPath(second), vault->itemPath(notes)});
    TRY_VERIFY(find("decryptStart") != nullptr);
    clickInWindow("decryptStart");
    TRY_VERIFY(find("msgBox") != nullptr);
    EXPECT_EQ(filesBelow(out), QStringList{"first.jpg"});
    const std::weak_ptr<Persistence> database = frame->vault()->persistence();

    pressQuickReturn();
    expectNothingOfTheVaultLeft();
    await(std::move(exporting));
    // The job held the vault's database until it ended.
    TRY_VERIFY(database.expired());
    EXPECT_EQ(filesBelow(out), QStringList{"first.jpg"});
}

TEST_F(QuickLeaveTest, AnUpgradeGoesOnToItsSafePointAndTheNextVisitFinishesIt) {
    const QString password = QStringLiteral("31415");
    VaultBuilder legacy(defaultDataDir(), password, VaultKind::legacy, 1);
    QList<QByteArray> contents;
    for (int i = 0; i < 6; ++i) {
        contents << makeJpeg(300 + i, 200, unsigned(20 + i));
        legacy.addFile(legacy.name(), QStringLiteral("C:\\Pictures\\p%1.jpg").arg(i), contents.back());
    }
    legacy.db().close();
    restart(); // the calculator lists the vaults it can open when it is made

    enter(password);
    TRY_VERIFY(find("workDialog") != nullptr);
    pressQuickReturn();
    // The run keeps the session until it has reached its safe point.
    expectNothingOfTheVaultLeft();

    enter(password);
    TRY_COMPARE(listedCount(), 6);
    const std::shared_ptr<OpenVault> upgraded = frame->vault();
    EXPECT_EQ(parseVaultName(upgraded->name()).kind, 3);
    EXPECT_FALSE(vaultNeedsUpgrade(*upgraded->persistence(), upgraded->name()));
    for (int i = 0; i < 6; ++i) {
        const CurDirEntry item = shownFolder()->curDirItems.value(i);
        ASSERT_TRUE(item);
        EXPECT_TRUE(contents.contains(readAndDecrypt(item->path, *upgraded->key()))) << i;
    }
}

TEST_F(QuickLeaveTest, ALockedSessionOrTheComingSleepLeavesTheVault) {
    FakeLogind logind;
    frame->watchDesktopOn(logind.client);
    const struct {
        const char* what;
        std::function<void()> happen;
    } cases[] = {
        {"the desktop session locks", [&] { logind.mine.locked = true; }},
        {"the computer is about to sleep", [&] { emit logind.manager.PrepareForSleep(true); }},
        {"the quick-return key", [&] { pressQuickReturn(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logind.mine.locked = false;
        // Nothing is held up while no vault is open.
        EXPECT_EQ(logind.manager.heldInhibitors("sleep", "delay"), 0);
        enter();
        answerReminderAndList();
        tap(first);
        TRY_VERIFY(find("galleryItemWrapper") != nullptr);
        TRY_COMPARE(logind.manager.heldInhibitors("sleep", "delay"), 1);

        c.happen();
        TRY_VERIFY(frame->showCalc());
        expectNothingOfTheVaultLeft();
        TRY_COMPARE(logind.manager.heldInhibitors("sleep", "delay"), 0);
    }
}

} // namespace
} // namespace ombrel::test
