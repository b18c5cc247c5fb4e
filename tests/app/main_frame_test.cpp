// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellFixture.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/calc/MathFieldController.h"
#include "core/share/ShareSession.h"
#include "core/store/DataLocations.h"
#include "gui/calc/CalcPage.h"
#include "gui/calc/MathFieldView.h"
#include "gui/kit/Discard.h"
#include "gui/shell/OmbrelApp.h"
#include "gui/vault/VaultScreen.h"

#include <QLabel>
#include <QSettings>
#include <QTimer>

namespace ombrel::test {
namespace {

QPoint centreOf(const QRect& r) { return QPoint(r.x() + r.width() / 2, r.y() + r.height() / 2); }

class MainFrameTest : public ShellFixture {
protected:
    void enterByTyping(const QString& password) {
        auto* field = find<MathFieldView>("mathField");
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, password);
        QTest::keyClick(field, Qt::Key_Return);
        TRY_VERIFY_WITH_TIMEOUT(!frame->showCalc(), 60000);
        QCoreApplication::processEvents(); // the vault screen's first frame, then its window shape
    }
};

TEST_F(MainFrameTest, VaultVisitsSwitchTheWindowAndCountTheLogouts) {
    const QString second = DataLocations::add(otherFolder(QStringLiteral("second")));
    VaultBuilder vault(second, QStringLiteral("4242"), VaultKind::v3);
    openWindow();
    for (int visit = 1; visit <= 3; ++visit) {
        const QPoint calcCentre = centreOf(window->geometry());
        enterByTyping(QStringLiteral("4242"));
        auto* screen = find<VaultScreen>("vaultScreen");
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->stateSeq(), visit - 1);
        const std::shared_ptr<OpenVault> visited = frame->vault();
        ASSERT_NE(visited, nullptr);
        EXPECT_EQ(visited->dataDir(), second);
        TRY_COMPARE(window->windowTitle(), QStringLiteral("Vault"));
        EXPECT_EQ(window->size(), visit == 1 ? QSize(1180, 820) : QSize(900, 700));
        EXPECT_LE((centreOf(window->geometry()) - calcCentre).manhattanLength(), 1);
        window->resize(900, 700);

        // "4242" is a weak password: the vault says so on every first visit of a run.
        if (visit == 1) {
            TRY_VERIFY(find("msgBox") != nullptr);
            click("msgBoxButton_ok");
            // The offscreen platform does not hand activation back from a closed dialog.
            window->activateWindow();
            TRY_VERIFY(window->isActiveWindow());
        }
        click("drawerButton");
        click("exitVault");
        EXPECT_TRUE(frame->showCalc());
        EXPECT_EQ(frame->stateSeq(), visit);
        EXPECT_EQ(window->size(), QSize(440, 780));
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Calculator"));
        // The visit's session is closed and let go; the next lookup starts afresh.
        EXPECT_EQ(frame->vault(), nullptr);
        EXPECT_TRUE(visited->closed());
        EXPECT_TRUE(visited->passwordText().isEmpty());
        EXPECT_FALSE(visited->secrets().has_value());
        // A fresh calculator with empty input.
        ASSERT_NE(find<CalcPage>("calcPage"), nullptr);
        EXPECT_TRUE(find<CalcPage>("calcPage")->controller()->value().isEmpty());
        EXPECT_TRUE(find<MathFieldView>("mathField")->hasFocus());
    }
}

TEST_F(MainFrameTest, AShareEndingShowsANoteAndLeavesADiskVaultOpen) {
    VaultBuilder vault(defaultDataDir(), QStringLiteral("77"), VaultKind::v3);
    openWindow();
    QPointer<ShareSession> share = &frame->share();
    emit share->ended(QStringLiteral("bye"));
    auto* note = find("snackBar");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->findChild<QLabel*>(QStringLiteral("snackBarText"))->text(),
              QStringLiteral("The connection to the phone has ended."));
    discardWidget(note);

    enterByTyping(QStringLiteral("77"));
    emit share->ended(QStringLiteral("bye"));
    EXPECT_FALSE(frame->showCalc());
    EXPECT_NE(find("snackBar"), nullptr);

    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(share); // the share went with its frame: nothing calls into a gone frame
}

using MainFrameDeathTest = MainFrameTest;

TEST_F(MainFrameDeathTest, CloseButtonEndsTheProcessWithExitCodeZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    VaultBuilder vault(defaultDataDir(), QStringLiteral("99"), VaultKind::v3);
    for (const bool inVault : {false, true}) {
        EXPECT_EXIT(
            {
                openWindow();
                if (inVault) enterByTyping(QStringLiteral("99"));
                // Only a hang guard: a process not ended by then hangs.
                QTimer::singleShot(kHangGuardMs, [] { std::_Exit(3); });
                QTimer::singleShot(0, [this] { click("windowClose"); }); // from the running program
                std::exit(QApplication::exec());
            },
            ::testing::ExitedWithCode(0), "")
            << (inVault ? "in a vault" : "on the calculator");
    }
}

TEST_F(MainFrameTest, StartUpPreparesTheDataFoldersAndShowsTheCalculator) {
    const QString added = DataLocations::add(otherFolder(QStringLiteral("added")));
    QFile::remove(added + QStringLiteral("/location.txt"));
    const QString missing = DataLocations::add(otherFolder(QStringLiteral("gone")));
    QDir(missing).removeRecursively();
    setProgramFolders({});
    AppConfig::_forget();
    QDir(root + QStringLiteral("encrypted_data")).removeRecursively();

    window = std::make_unique<OmbrelWindow>();
    detail::startWithRoot(*qApp, *window, root);
    FolderPicker::install(picker);
    EXPECT_EQ(programFolders().root, root);
    EXPECT_EQ(programFolders().defaultDataDir, root + QStringLiteral("encrypted_data"));
    EXPECT_TRUE(programFolders().storageGranted);
    EXPECT_TRUE(QFileInfo(programFolders().defaultDataDir).isDir());
    for (const QString& folder : {programFolders().defaultDataDir, added})
        EXPECT_EQ(QString::fromUtf8(readFile(folder + QStringLiteral("/location.txt"))).trimmed(),
                  QFileInfo(folder).absoluteFilePath())
            << folder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing)); // a folder that is not there is not made
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Calculator"));
    EXPECT_NE(window->findChild<CalcPage*>(QStringLiteral("calcPage")), nullptr);
    // No vault is open, so no data folder is chosen before a lookup finds one.
    auto* started = window->findChild<OmbrelMainFrame*>(QStringLiteral("mainFrame"));
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->vault(), nullptr);
    // The toolkit's own settings (a file dialog's folder history) reach no file.
    QSettings toolkit(QSettings::UserScope, QStringLiteral("QtProject"));
    toolkit.setValue(QStringLiteral("FileDialog/history"), QStringList{temp.path()});
    toolkit.sync();
    EXPECT_NE(toolkit.status(), QSettings::NoError);
    EXPECT_FALSE(QFileInfo::exists(toolkit.fileName()));
}

} // namespace
} // namespace ombrel::test
