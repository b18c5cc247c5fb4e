// SPDX-License-Identifier: GPL-3.0-or-later
// A phone on the network, from the calculator's menu to its vault's grid, viewer and
// export, and the ways a share ends: the phone stops, the user leaves or disconnects,
// the window closes.

#define QTEST_QPA_MOUSE_HANDLING

#include "VaultPlacesFixture.h"
#include "TempDir.h"
#include "core/calc/MathFieldController.h"
#include "core/share/NetworkVaultFiles.h"
#include "gui/calc/CalcPage.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/PictureView.h"
#include "gui/vault/ThumbnailCache.h"
#include "gui/vault/VaultPictureViewer.h"
#include "gui/vault/VaultScreen.h"
#include "gui/vault/ViewerPage.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

// Passwords the calculator's keys type as they are.
const QString kPassword = QStringLiteral("24680");
const QString kLegacyPassword = QStringLiteral("13579");

struct PhoneItem {
    QString name;
    QByteArray content;
};

class NetworkVaultTest : public VaultPlacesFixture {
protected:
    void SetUp() override {
        VaultPlacesFixture::SetUp();
        vault.emplace(phoneData, kPassword, VaultKind::v3, 2);
        for (const PhoneItem& item : items)
            vault->addFile(vault->name(), item.name, item.content);
        vault->db().close(); // the phone app is done writing
    }

    bool waitForRoot(int count) {
        return QTest::qWaitFor(
            [&] { return !frame->showCalc() && listedCount() == count; }, kHangGuardMs);
    }
    QStringList shownNames() const {
        QStringList names;
        if (!shownFolder()) return names;
        for (const CurDirEntry& entry : shownFolder()->curDirItems)
            names << entry->info->origPath();
        return names;
    }
    QString snackBarText() const {
        QWidget* note = find("snackBar");
        return note ? note->findChild<QLabel*>(QStringLiteral("snackBarText"))->text() : QString();
    }
    // The share's end as a user sees it: the viewer gone, the calculator back with its
    // note, the client gone and the network vault's session closed and let go.
    void expectShareEndedToTheCalculator(std::optional<QCoro::Task<void>>& gallery, const OpenVault& opened) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->showCalc(); }, kHangGuardMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return gallery->isReady(); }, kHangGuardMs));
        EXPECT_EQ(find("galleryItemWrapper"), nullptr);
        EXPECT_EQ(window->navigator()->top(), frame);
        EXPECT_EQ(snackBarText(), QStringLiteral("The connection to the phone has ended."));
        EXPECT_FALSE(frame->share().client());
        EXPECT_EQ(frame->vault(), nullptr);
        EXPECT_TRUE(opened.closed());
    }

    std::optional<VaultBuilder> vault;
    const QList<PhoneItem> items{
        {QStringLiteral("C:\\Pictures\\sunset.jpg"), makeJpeg(640, 480, 5)},
        {QStringLiteral("C:\\Docs\\notes.txt"), patternBytes(3000, 6)},
        {QStringLiteral("C:\\Pictures\\garden.jpg"), makeJpeg(800, 600, 7)}};
};

// A phone's name as long as the channel keeps it: the menu entry's text stops short of
// its Disconnect button instead of running under it, and the whole text is its tooltip.
TEST_F(NetworkVaultTest, ALongPhoneNameIsCutBeforeTheDisconnectButton) {
    const QString name =
        QStringLiteral("Phone of the Photography Club Meeting Room W").repeated(2).left(64);
    connectPhone(vault->name(), {}, name);
    clickInWindow("menuButton");
    auto* entry = find<QPushButton>("connectedPhoneEntry");
    auto* disconnect = find<QPushButton>("disconnectPhoneButton");
    ASSERT_TRUE(entry && disconnect);
    EXPECT_EQ(entry->toolTip(), QStringLiteral("Connected to ") + name);
    EXPECT_TRUE(entry->text().trimmed().startsWith(QStringLiteral("Connected to Phone of")));
    EXPECT_TRUE(entry->text().endsWith(QChar(0x2026))) << entry->text().toStdString();
    // The entry's own text is drawn near-white; with the button out of the picture, none
    // lies where the button is.
    disconnect->setVisible(false);
    const QImage shot = entry->grab().toImage();
    disconnect->setVisible(true);
    int textRight = -1;
    for (int x = 0; x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) textRight = x;
        }
    EXPECT_GT(textRight, disconnect->x() - 60) << "the text uses the room it has";
    EXPECT_LT(textRight, disconnect->x()) << "the text runs under the Disconnect button";
}

TEST_F(NetworkVaultTest, TheQrCodeConnectsThePhoneAndItsVaultOpensReadOnly) {
    connectPhone(vault->name());
    // The menu shows the phone until it is disconnected.
    clickInWindow("menuButton");
    auto* connected = find<QPushButton>("connectedPhoneEntry");
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->text().trimmed(), QStringLiteral("Connected to Test Phone"));
    EXPECT_NE(find("disconnectPhoneButton"), nullptr);
    EXPECT_EQ(find("connectPhoneEntry"), nullptr);
    if (qEnvironmentVariableIsSet("OMBREL_SCREENSHOTS"))
        window->grab().save(qEnvironmentVariable("OMBREL_SCREENSHOTS") + "/menu-connected.png");
    clickInWindow("backButton");

    submit(kPassword);
    ASSERT_TRUE(waitForRoot(3));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return shownNames() == QStringList{"C:\\Pictures\\sunset.jpg", "C:\\Docs\\notes.txt",
                                               "C:\\Pictures\\garden.jpg"};
        },
        kHangGuardMs))
        << shownNames().join(u',').toStdString();
    const std::shared_ptr<OpenVault> opened = frame->vault();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->path(), QStringLiteral("net:/") + vault->name());
    ASSERT_NE(std::dynamic_pointer_cast<NetworkVaultFiles>(opened->files()), nullptr);
    EXPECT_EQ(opened->shareClient(), frame->share().client()); // the share the phone allowed
    ASSERT_TRUE(opened->secrets());
    EXPECT_EQ(opened->secrets()->folderName, vault->name()); // derived with the phone's salt
    EXPECT_TRUE(opened->dataDir().isEmpty()); // a network vault has no data folder on this PC
    EXPECT_TRUE(
        find<QLabel>("appBarTitle")->text().contains(QStringLiteral("On Test Phone (read-only)")))
        << find<QLabel>("appBarTitle")->text().right(80).toStdString();
    EXPECT_NE(find("barDecrypt"), nullptr);
    EXPECT_EQ(find("barDelete"), nullptr);
    // The grid draws the pictures' thumbnails.
    EXPECT_TRUE(QTest::qWaitFor([] { return ThumbnailCache::instance().count() >= 2; }, kHangGuardMs));
    if (qEnvironmentVariableIsSet("OMBREL_SCREENSHOTS"))
        window->grab().save(qEnvironmentVariable("OMBREL_SCREENSHOTS") + "/network-vault.png");

    std::optional<QCoro::Task<void>> gallery;
    gallery.emplace(openGallery(frame, shownFolder(), 0));
    auto* viewer = find<ViewerPage>("galleryItemWrapper");
    ASSERT_NE(viewer, nullptr);
    auto* picture = qobject_cast<VaultPictureViewer*>(viewer->pages().value(0));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picture->view()->image().isNull(); }, kHangGuardMs));
    EXPECT_EQ(picture->view()->image().size(), QSize(640, 480));
    keyInWindow(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery->isReady(); }, kHangGuardMs));

    const QString out = temp.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    picker->answer = out;
    VaultFolderModel& folder = *shownFolder();
    folder.setSelectionMode(true);
    for (const CurDirEntry& entry : folder.curDirItems)
        folder.selectedItems.insert(entry);
    clickInWindow("barDecrypt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("decryptStart") != nullptr; }, kHangGuardMs));
    click("decryptStart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("decryptFinished") != nullptr; }, kHangGuardMs));
    click("decryptFinished");
    for (const PhoneItem& item : items) {
        const QString name = item.name.mid(item.name.lastIndexOf(QLatin1Char('\\')) + 1);
        EXPECT_EQ(readFile(out + QLatin1Char('/') + name), item.content) << name.toStdString();
    }
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), items.size());
    // Nothing was written beside the phone's vault.
    EXPECT_EQ(QDir(phoneData).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(NetworkVaultTest, ThePhoneStoppingClosesTheViewerAndShowsTheCalculator) {
    connectPhone(vault->name());
    submit(kPassword);
    ASSERT_TRUE(waitForRoot(3));
    const std::shared_ptr<OpenVault> opened = frame->vault();
    std::optional<QCoro::Task<void>> gallery;
    gallery.emplace(openGallery(frame, shownFolder(), 0));
    auto* picture =
        qobject_cast<VaultPictureViewer*>(find<ViewerPage>("galleryItemWrapper")->pages().value(0));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picture->view()->image().isNull(); }, kHangGuardMs));

    phone->send(encodeResponse(ShareResponseType::stopped, 0));
    expectShareEndedToTheCalculator(gallery, *opened);
    ASSERT_NE(find<CalcPage>("calcPage"), nullptr);
    EXPECT_TRUE(find<CalcPage>("calcPage")->controller()->value().isEmpty());
    if (qEnvironmentVariableIsSet("OMBREL_SCREENSHOTS"))
        window->grab().save(qEnvironmentVariable("OMBREL_SCREENSHOTS") + "/share-ended.png");
    // The menu offers to connect again.
    clickInWindow("menuButton");
    EXPECT_NE(find("connectPhoneEntry"), nullptr);
    if (qEnvironmentVariableIsSet("OMBREL_SCREENSHOTS"))
        window->grab().save(qEnvironmentVariable("OMBREL_SCREENSHOTS") + "/menu-connect.png");
}

// The phone serves the vault's database and listing, then never answers the picture's
// read and sends nothing more: once the read's (short) time is up the share ends as if
// the phone had stopped.
TEST_F(NetworkVaultTest, APhoneSilentPastItsDeadlineEndsTheShare) {
    PhonePeerOptions mute;
    mute.wrongAnswer = WrongAnswer::silence;
    mute.wrongOn = int(ShareRequestType::read);
    connectPhone(vault->name(), mute);
    submit(kPassword);
    ASSERT_TRUE(waitForRoot(3));
    const std::shared_ptr<OpenVault> opened = frame->vault();
    frame->share().client()->setDeadlines({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    std::optional<QCoro::Task<void>> gallery;
    gallery.emplace(openGallery(frame, shownFolder(), 0));
    ASSERT_NE(find("galleryItemWrapper"), nullptr);

    expectShareEndedToTheCalculator(gallery, *opened);
    clickInWindow("menuButton");
    EXPECT_NE(find("connectPhoneEntry"), nullptr);
}

// The phone answers the database copy under another request's id: the copy's time
// runs out, and the vault screen says so and goes back to the calculator.
TEST_F(NetworkVaultTest, ADatabaseCopyAnsweredUnderAnotherIdFailsVisibly) {
    PhonePeerOptions wrong;
    wrong.wrongAnswer = WrongAnswer::wrongId;
    wrong.wrongOn = int(ShareRequestType::getDb);
    connectPhone(vault->name(), wrong);
    ShareDeadlines deadlines;
    deadlines.database = std::chrono::seconds(2);
    frame->share().client()->setDeadlines(deadlines);
    submit(kPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->vault() != nullptr; }, kHangGuardMs));
    const std::shared_ptr<OpenVault> opened = frame->vault();

    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QDialog>("msgBox") != nullptr; }, kHangGuardMs));
    auto* box = find<QDialog>("msgBox");
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("msgBoxTitle"))->text(), QStringLiteral("Failed"));
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("msgBoxMessage"))->accessibleName(),
              QStringLiteral("the phone did not answer in time"));
    box->findChild<QPushButton*>(QStringLiteral("msgBoxButton_ok"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->showCalc(); }, kHangGuardMs));
    EXPECT_EQ(frame->vault(), nullptr);
    EXPECT_TRUE(opened->closed());
}

TEST_F(NetworkVaultTest, LeavingTheVaultEndsTheShare) {
    connectPhone(vault->name());
    submit(kPassword);
    ASSERT_TRUE(waitForRoot(3));
    clickInWindow("drawerButton");
    clickInWindow("exitVault");
    ASSERT_TRUE(frame->showCalc());
    // The phone is told goodbye; once the share has ended the calculator says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->share().client(); }, kHangGuardMs));
    EXPECT_EQ(snackBarText(), QStringLiteral("The connection to the phone has ended."));
    await(std::move(*serving)); // the phone saw the goodbye
    serving.reset();
}

TEST_F(NetworkVaultTest, DisconnectFromTheMenu) {
    connectPhone(vault->name());
    clickInWindow("menuButton");
    clickInWindow("disconnectPhoneButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("connectPhoneEntry") != nullptr; }, kHangGuardMs));
    EXPECT_FALSE(frame->share().client());
    EXPECT_EQ(find("connectedPhoneEntry"), nullptr);
    EXPECT_EQ(snackBarText(), QStringLiteral("The connection to the phone has ended."));
    await(std::move(*serving));
    serving.reset();
}

// Where the password leads when a phone is connected: to the disk first, then to the
// phone's vault, asked for by the name the phone's salt gives, or by the legacy name.
TEST_F(NetworkVaultTest, ThePasswordLookupAsksThePhoneAfterTheDisk) {
    VaultBuilder onDisk(defaultDataDir(), kPassword, VaultKind::v3, 2);
    onDisk.db().close();
    QTemporaryDir legacyPhone;
    VaultBuilder legacy(legacyPhone.path(), kLegacyPassword, VaultKind::legacy, 1);
    legacy.addFile(legacy.name(), QStringLiteral("C:\\Docs\\a.txt"), patternBytes(100, 1));
    legacy.db().close();

    const struct {
        const char* what;
        QString password;
        bool legacyPhone;
        QString expectedPath;
    } cases[] = {
        {"a vault on disk wins", kPassword, false,
         defaultDataDir() + QLatin1Char('/') + onDisk.name()},
        {"a phone without a salt is asked for the legacy name", kLegacyPassword, true,
         QStringLiteral("net:/") + legacy.name()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.legacyPhone) phoneData = legacyPhone.path();
        connectPhone(c.legacyPhone ? legacy.name() : vault->name());
        submit(c.password);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->showCalc(); }, kHangGuardMs));
        ASSERT_NE(frame->vault(), nullptr);
        EXPECT_EQ(frame->vault()->path(), c.expectedPath);
        EXPECT_EQ(frame->vault()->secrets().has_value(), !c.legacyPhone);
        if (c.legacyPhone) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return listedCount() == 1; }, kHangGuardMs));
        } else {
            // A vault on disk reminds of its weak password.
            ASSERT_TRUE(QTest::qWaitFor([&] { return find("msgBox") != nullptr; }, kHangGuardMs));
            click("msgBoxButton_ok");
            window->activateWindow(); // the offscreen platform does not hand activation back
        }
        clickInWindow("drawerButton");
        clickInWindow("exitVault");
        ASSERT_TRUE(frame->showCalc());
        frame->share().setClient(nullptr);
        await(std::move(*serving));
        serving.reset();
    }

    // A name the phone does not share: nothing happens, the input stays.
    connectPhone(vault->name());
    submit(QStringLiteral("11111"));
    QTest::qWait(800);
    EXPECT_TRUE(frame->showCalc());
    EXPECT_EQ(find<CalcPage>("calcPage")->controller()->value(), QStringLiteral("11111"));
}

using NetworkVaultDeathTest = NetworkVaultTest;

// The phone allows the share and then answers nothing: the password's question to it
// stays open, and the window still disappears at once and the process ends with exit
// code 0 in time.
TEST_F(NetworkVaultDeathTest, ClosingTheWindowWhileConnectedExitsInTime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PhonePeerOptions mute;
            mute.responseDelay = std::chrono::hours(1);
            connectPhone(vault->name(), mute);
            submit(kPassword);
            // Only a hang guard: the close gives the phone at most its own short limit.
            QTimer::singleShot(kHangGuardMs, [] { std::_Exit(3); });
            QTimer::singleShot(300, [this] {
                if (!frame->showCalc()) std::_Exit(4); // the phone cannot have answered
                click("windowClose");
                if (window->isVisible()) std::_Exit(5); // it must disappear at once
            });
            std::exit(QApplication::exec());
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace ombrel::test
