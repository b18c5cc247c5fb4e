// SPDX-License-Identifier: GPL-3.0-or-later
// A phone attached by USB, from the calculator's menu to its vault's grid, viewer and export.

#define QTEST_QPA_MOUSE_HANDLING

#include "Await.h"
#include "VaultPlacesFixture.h"
#include "TempDir.h"
#include "core/crypto/Workers.h"
#include "core/store/SafeName.h"
#include "gui/kit/Dialogs.h"
#include "gui/kit/PictureView.h"
#include "gui/vault/VaultPictureViewer.h"
#include "gui/vault/VaultScreen.h"
#include "gui/vault/ViewerPage.h"

#include <QDialog>
#include <QDirIterator>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace ombrel::test {
namespace {

// Passwords the calculator's keys type as they are.
const QString kBothPassword = QStringLiteral("13579");
// Differs from kBothPassword, so it finds the vault `alone` and neither of the two that share the
// other password.
const QString kV3Password = QStringLiteral("24680");

// A file to put into a vault. The name is a whole Windows path, which shownNames() later reads
// back through origPath().
struct PhoneItem {
    QString name;
    QByteArray content;
};

// One phone, "Pixel 7", holding a legacy vault and a version-3 vault of one password,
// and a version-3 vault alone of another.
class PhoneVaultTest : public VaultPlacesFixture {
protected:
    void SetUp() override {
        VaultPlacesFixture::SetUp();
        // The base SetUp has to come first: attachPhone builds its path on `phones`, which is
        // filled there.
        data = attachPhone(QStringLiteral("Pixel 7"));
        legacy.emplace(data, kBothPassword, VaultKind::legacy, 1);
        fill(*legacy, {{QStringLiteral("C:\\Pictures\\a.jpg"), makeJpeg(300, 200, 1)},
                       {QStringLiteral("C:\\Docs\\b.txt"), patternBytes(5000, 2)},
                       {QStringLiteral("C:\\Docs\\c.pdf"), patternBytes(900, 3)}});
        twin.emplace(data, kBothPassword, VaultKind::v3, 2);
        fill(*twin, {{QStringLiteral("C:\\Docs\\twin.txt"), patternBytes(100, 4)}});
        alone.emplace(data, kV3Password, VaultKind::v3, 2);
        fill(*alone, aloneItems);
    }

    // Adds the items under the vault's own name, which puts them in the root listing that
    // waitForRoot counts.
    void fill(VaultBuilder& vault, const QList<PhoneItem>& items) {
        for (const PhoneItem& item : items)
            vault.addFile(vault.name(), item.name, item.content);
        vault.db().close(); // the phone app is done writing
    }

    // Opens the window, picks the phone and types the password.
    void openOnPhone(const QString& password) {
        if (!window) openWindow();
        // A phone already picked is left alone, since pickPhone clicks the entry and a click on a
        // ticked entry unpicks it. This lets a test call openOnPhone again in the same window.
        if (!frame->pickedPhone()) pickPhone(QStringLiteral("Pixel 7"));
        submit(password);
    }
    // Needs the calculator gone and the count reached, because the vault screen is shown before
    // the copied database has filled the listing. It gives false when kHangGuardMs runs out, so
    // callers assert on it.
    bool waitForRoot(int count) {
        return QTest::qWaitFor(
            [&] { return !frame->showCalc() && listedCount() == count; }, kHangGuardMs);
    }
    QStringList shownNames() const {
        QStringList names;
        // With no folder shown the list is empty, so a wait that polls this function just goes on.
        if (!shownFolder()) return names;
        for (const CurDirEntry& entry : shownFolder()->curDirItems)
            names << entry->info->origPath();
        return names;
    }
    QString title() const { return find<QLabel>("appBarTitle")->text(); }
    QDialog* messageBox() const { return find<QDialog>("msgBox"); }

    QString data;
    // Optional because a builder needs the data folder, which exists only once SetUp has attached
    // the phone.
    std::optional<VaultBuilder> legacy, twin, alone;
    // Kept as a member because the export test compares the written files with these same bytes.
    const QList<PhoneItem> aloneItems{
        {QStringLiteral("C:\\Pictures\\sunset.jpg"), makeJpeg(640, 480, 5)},
        {QStringLiteral("C:\\Docs\\notes.txt"), patternBytes(3000, 6)},
        {QStringLiteral("C:\\Pictures\\garden.jpg"), makeJpeg(800, 600, 7)}};
};

TEST_F(PhoneVaultTest, TheMenuListsPhonesAfterAScanTicksThePickedOneAndForgetsAnUnpluggedOne) {
    attachPhone(QStringLiteral("Galaxy S9"));
    openWindow();
    clickInWindow("menuButton");
    ASSERT_TRUE(waitForPhoneEntries(2));
    QList<QPushButton*> entries = phoneEntries();
    // Galaxy S9 was attached after Pixel 7 and still comes first, so the list does not follow the
    // order of attaching.
    EXPECT_EQ(entries[0]->text().trimmed(), QStringLiteral("Use the data on Galaxy S9"));
    EXPECT_EQ(entries[1]->text().trimmed(), QStringLiteral("Use the data on Pixel 7"));
    EXPECT_EQ(find("lookingForPhones"), nullptr);

    // Played in order on one window, each tap starting from the pick the last one left. The final
    // tap leaves Pixel 7 picked, which the scans below rely on.
    const struct {
        int tapped;
        std::optional<QString> picked;
    } taps[] = {
        {1, QStringLiteral("Pixel 7")},
        {0, QStringLiteral("Galaxy S9")}, // picking another unticks the first
        {0, std::nullopt},                // a ticked entry unpicks
        {1, QStringLiteral("Pixel 7")},
    };
    for (const auto& tap : taps) {
        SCOPED_TRACE(tap.tapped);
        clickInWindow(phoneEntries()[tap.tapped]);
        ASSERT_EQ(frame->pickedPhone().has_value(), tap.picked.has_value());
        if (tap.picked) {
            EXPECT_EQ(frame->pickedPhone()->name, *tap.picked);
        }
        // Fetched again after the tap, so that the checks do not depend on the same buttons being
        // kept.
        entries = phoneEntries();
        ASSERT_EQ(entries.size(), 2);
        for (QPushButton* entry : entries)
            EXPECT_EQ(entry->property("ticked").toBool(),
                      tap.picked && entry->text().endsWith(*tap.picked));
    }
    // Scans go on while the menu is shown (a phone plugged in now is listed), and the
    // tick stays.
    attachPhone(QStringLiteral("Xperia 1"));
    ASSERT_TRUE(waitForPhoneEntries(3));
    // Index 1 is Pixel 7 with two entries and with three, since Xperia 1 is listed after it.
    EXPECT_TRUE(phoneEntries()[1]->property("ticked").toBool());
    unplug(QStringLiteral("Xperia 1"));
    ASSERT_TRUE(waitForPhoneEntries(2));
    EXPECT_TRUE(phoneEntries()[1]->property("ticked").toBool());

    unplug(QStringLiteral("Pixel 7"));
    ASSERT_TRUE(waitForPhoneEntries(1));
    // The pick goes with the phone and does not pass to the one that is left: the entry of Galaxy
    // S9 stays unticked.
    EXPECT_FALSE(frame->pickedPhone());
    EXPECT_EQ(phoneEntries()[0]->text().trimmed(), QStringLiteral("Use the data on Galaxy S9"));
    EXPECT_FALSE(phoneEntries()[0]->property("ticked").toBool());

    unplug(QStringLiteral("Galaxy S9"));
    ASSERT_TRUE(waitForPhoneEntries(0));
    EXPECT_EQ(find("lookingForPhones"), nullptr); // an empty scan shows no entry at all
}

// Holds the phone queue: a read taken up to its first chunk and then left waiting keeps
// its job running (the reader stops 8 chunks ahead), until *release. Pointers, not
// captures: the coroutine outlives any lambda.
QCoro::Task<> holdPhoneQueue(QString id, bool* holding, const bool* release) {
    // The stream and its generator live in the coroutine's frame, so the read is neither dropped
    // nor finished while the loop below waits. They are destroyed when the coroutine ends, which
    // cancels the read and frees the queue.
    PhoneReadStream stream = ShellPhone::read(id);
    auto chunks = stream.chunks();
    auto first = chunks.begin();
    co_await first;
    *holding = true;
    while (!*release) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(20));
        co_await pause;
    }
}

TEST_F(PhoneVaultTest, TheMenuIsLookingForPhonesUntilTheFirstScanEnds) {
    const QString big = phones + QStringLiteral("/Pixel 7/Internal shared storage/big.bin");
    // Twelve chunks of 1 MiB are more than the one taken and the eight held ahead, so the reader
    // cannot finish the file and its job stays in the queue.
    writeFile(big, patternBytes(12 * 1024 * 1024));
    bool holding = false, release = false;
    // The folder namespace's id of a file is its encoded file URL in base64url without padding, so
    // the test can make one without a listing.
    auto held = holdPhoneQueue(QString::fromLatin1(QUrl::fromLocalFile(big).toEncoded().toBase64(
                                   QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
                               &holding, &release);
    // The queue must be held before the window opens, or the first scan could get through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding; }, kHangGuardMs));

    openWindow();
    clickInWindow("menuButton");
    auto* calc = find<CalcPage>("calcPage");
    ASSERT_NE(calc, nullptr);
    // Ticks while the first scan waits are dropped: it stays the only one.
    QTest::qWait(int(4 * kScanInterval.count()));
    EXPECT_NE(find("lookingForPhones"), nullptr);
    EXPECT_TRUE(phoneEntries().isEmpty());
    EXPECT_TRUE(calc->scanning());
    // No value means that no scan has ended yet, which is not the same as a scan that ended with
    // an empty list.
    EXPECT_FALSE(calc->foundPhones().has_value());

    release = true;
    // Awaiting the holder lets it leave its loop and drop its stream; the scan that waited behind
    // it then gets its turn.
    await(std::move(held));
    ASSERT_TRUE(waitForPhoneEntries(1));
    EXPECT_EQ(find("lookingForPhones"), nullptr);
    EXPECT_EQ(calc->foundPhones()->size(), 1);
}

TEST_F(PhoneVaultTest, APasswordOpensTheVaultOnThePickedPhoneOnly) {
    openWindow();
    // Not picked: the phone is not asked.
    submit(kV3Password);
    // An idle pool means that the key derivation is over, and the events processed next deliver
    // its result. Without this wait the calculator could still be showing just because the answer
    // was pending.
    TRY_VERIFY(derivationPool()->activeThreadCount() == 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->showCalc());
    clickInWindow("acButton");

    // Both cases run in one window. kBothPassword fits two vaults in the same data folder, so the
    // names tell which was opened: twin.txt must not be among them.
    const struct {
        const char* what;
        QString password;
        const VaultBuilder* opened;
        QStringList names;
    } cases[] = {
        {"legacy preferred to the version-3 twin",
         kBothPassword,
         &*legacy,
         {"C:\\Pictures\\a.jpg", "C:\\Docs\\b.txt", "C:\\Docs\\c.pdf"}},
        {"version 3 alone",
         kV3Password,
         &*alone,
         {"C:\\Pictures\\sunset.jpg", "C:\\Docs\\notes.txt", "C:\\Pictures\\garden.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openOnPhone(c.password);
        ASSERT_TRUE(waitForRoot(int(c.names.size())));
        // The grid's tiles decrypt their records with the vault's key.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownNames() == c.names; }, kHangGuardMs))
            << shownNames().join(u',').toStdString();
        const std::shared_ptr<OpenVault> opened = frame->vault();
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->path(), QStringLiteral("phone:/") + c.opened->name());
        // A version-3 vault brings secrets, which hold its folder name; for the legacy vault the
        // optional is empty.
        EXPECT_EQ(opened->secrets().has_value(), c.opened != &*legacy);
        if (opened->secrets()) {
            EXPECT_EQ(opened->secrets()->folderName, c.opened->name());
        }
        EXPECT_TRUE(opened->dataDir().isEmpty()); // a phone vault has no data folder on this PC
        // That no box comes cannot be waited for, so one that was on its way gets 50 ms to appear.
        QTest::qWait(50);
        EXPECT_EQ(messageBox(), nullptr); // no upgrade, no weak-password reminder on a phone
        EXPECT_TRUE(title().contains(QStringLiteral("On Pixel 7 (read-only)")))
            << title().right(80).toStdString();
        EXPECT_NE(find("barDecrypt"), nullptr);
        EXPECT_NE(find("barRefresh"), nullptr);
        // A read-only vault still offers decrypting and refreshing, but no deleting.
        EXPECT_EQ(find("barDelete"), nullptr);

        clickInWindow("drawerButton");
        clickInWindow("exitVault");
        ASSERT_TRUE(frame->showCalc());
        EXPECT_TRUE(frame->pickedPhone()); // the pick outlives the visit
    }
}

TEST_F(PhoneVaultTest, SortingAPhoneVaultWorksAndWritesNothingToThePhone) {
    // One line for each file, hidden ones included: its path and a hash of its content, sorted so
    // that the order of the walk does not count. A file added, removed, renamed or changed makes
    // two snapshots differ. The hashes are compared within one process, so a seed chosen per run
    // does no harm.
    const auto snapshot = [this] {
        QStringList files;
        QDirIterator it(phones, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files << path + QLatin1Char(' ') + QString::number(qHash(readFile(path)));
        }
        files.sort();
        return files;
    };
    const QStringList before = snapshot();
    openOnPhone(kBothPassword);
    ASSERT_TRUE(waitForRoot(3));

    const auto sizes = [this] {
        QList<qint64> out;
        for (const CurDirEntry& entry : shownFolder()->curDirItems)
            out << entry->info->fileSize();
        return out;
    };
    // By size, then the same entry again: descending.
    for (const bool ascending : {true, false}) {
        clickInWindow("sortMenuButton");
        QMenu* menu = find<QMenu>("sortMenu");
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction*>(QStringLiteral("sortBy2"))->trigger();
        menu->close();
        // The sign of sortingMode is the direction: the first trigger gives 2, the second -2.
        EXPECT_EQ(shownFolder()->vaultCfg.sortingMode, ascending ? 2 : -2);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<qint64> now = sizes();
                // Read backwards, a descending list is ascending, so the same check serves both
                // directions. Equal neighbours pass in either.
                return ascending ? std::is_sorted(now.begin(), now.end())
                                 : std::is_sorted(now.rbegin(), now.rend());
            },
            kHangGuardMs))
            << ascending;
    }
    clickInWindow("sizeMenuButton");
    QMenu* sizes5 = find<QMenu>("sizeMenu");
    ASSERT_NE(sizes5, nullptr);
    sizes5->findChild<QAction*>(QStringLiteral("size5"))->trigger();
    sizes5->close();
    // The settings do change in the shown folder's vaultCfg; the last snapshot then shows that
    // none of them reached the phone's files.
    EXPECT_EQ(shownFolder()->vaultCfg.itemsPerRow, 5);
    clickInWindow("drawerButton");
    click("showFileNames");
    EXPECT_FALSE(shownFolder()->vaultCfg.showFileNames);
    keyInWindow(Qt::Key_Escape);

    // Refreshing comes after the changes, so that the snapshot also covers anything a reload might
    // write.
    clickInWindow("barRefresh");
    TRY_COMPARE(listedCount(), 3);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(PhoneVaultTest, PicturesShowAndExportWritesTheOriginals) {
    openOnPhone(kV3Password);
    ASSERT_TRUE(waitForRoot(3));

    // The gallery's task lasts as long as the viewer is open, so it is kept here and found ready
    // only after Escape.
    std::optional<QCoro::Task<void>> gallery;
    gallery.emplace(openGallery(frame, shownFolder(), 0));
    auto* viewer = find<ViewerPage>("galleryItemWrapper");
    ASSERT_NE(viewer, nullptr);
    // value(0) gives null for an empty list and qobject_cast passes null on, so the assertion
    // catches a missing page as well as one of another kind.
    auto* picture = qobject_cast<VaultPictureViewer*>(viewer->pages().value(0));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picture->view()->image().isNull(); }, kHangGuardMs));
    const QSize shown = picture->view()->image().size();
    // Cross-multiplied check of 4:3, since the picture may be shown scaled: 640 x 480 gives 1920 -
    // 1920 = 0. The margin of 4 is for rounding; 333 x 250 gives 999 - 1000 = -1.
    EXPECT_LE(std::abs(shown.width() * 3 - shown.height() * 4), 4); // sunset.jpg, 640 x 480
    keyInWindow(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery->isReady(); }, kHangGuardMs));

    const QString out = temp.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    // Set before barDecrypt is clicked, since this answer is the folder the export writes to.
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
    for (const PhoneItem& item : aloneItems) {
        // What follows the last backslash is the exported name: C:\Docs\notes.txt becomes
        // notes.txt. Without a backslash lastIndexOf gives -1, and mid(0) would keep the whole
        // name.
        const QString name = item.name.mid(item.name.lastIndexOf(QLatin1Char('\\')) + 1);
        EXPECT_EQ(readFile(out + QLatin1Char('/') + name), item.content) << name.toStdString();
    }
    // As many files as items, so the export left nothing else beside them.
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), aloneItems.size());
}

TEST_F(PhoneVaultTest, ADatabaseThatFailsTheCheckEveryTimeLeadsBackToTheCalculator) {
    const QByteArray db = readFile(alone->dbPath());
    // The file is still there and can be read, but its second half is gone, so it is the content
    // that fails and not the access to it.
    writeFile(alone->dbPath(), db.left(db.size() / 2));

    openOnPhone(kV3Password);
    ASSERT_TRUE(QTest::qWaitFor([&] { return messageBox() != nullptr; }, kHangGuardMs));
    // The vault screen stays, with its session, until the message is answered.
    const std::shared_ptr<OpenVault> opened = frame->vault();
    // Holding the session here keeps the object alive after the screen has let it go, so that
    // closed() can be asked at the end.
    ASSERT_NE(opened, nullptr);
    QDialog* box = messageBox();
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("msgBoxTitle"))->text(),
              QStringLiteral("Failed"));
    EXPECT_EQ(
        box->findChild<QLabel*>(QStringLiteral("msgBoxMessage"))->accessibleName(),
        QStringLiteral(
            "The vault's database on the phone could not be read. Check the phone's connection, "
            "then try again."));
    ASSERT_NE(shownFolder(), nullptr);
    EXPECT_TRUE(shownFolder()->curDirItems.isEmpty());
    box->findChild<QPushButton*>(QStringLiteral("msgBoxButton_ok"))->click();
    TRY_VERIFY(frame->showCalc());
    // The phone source and the copy are closed, and the session let go.
    EXPECT_EQ(frame->vault(), nullptr);
    EXPECT_TRUE(opened->closed());
    // Passes when the persistence is gone and also when it is there but not opened.
    EXPECT_FALSE(opened->persistence() && opened->persistence()->opened());
}

// The id the folder namespace gives a file below the phones' folder.
QString folderItemId(const QString& path) {
    return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded().toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// What waited on the phone when it went away.
enum class Waiting { pictureLoad, exportJob, idleVault };

// Every case takes the same course: open the vault, hold the queue, start something that needs the
// phone, unplug it, release the queue. What was started then meets a phone that is gone.
class PhoneGoneTest : public PhoneVaultTest, public ::testing::WithParamInterface<Waiting> {
protected:
    // Holds the phone queue with a read of a file on another device, so that what the
    // case starts is still waiting when the phone goes.
    void holdQueue() {
        const QString big = phones + QStringLiteral("/Holder/big.bin");
        QDir().mkpath(phones + QStringLiteral("/Holder"));
        writeFile(big, patternBytes(12 * 1024 * 1024));
        held.emplace(holdPhoneQueue(folderItemId(big), &holding, &release));
        ASSERT_TRUE(QTest::qWaitFor([&] { return holding; }, kHangGuardMs));
    }
    void releaseQueue() {
        // Waits for the holder to end, so its stream is dropped on return. It needs the task that
        // holdQueue stored, so holdQueue comes first.
        release = true;
        await(std::move(*held));
    }
    QString messageText(QDialog* box) const {
        return box->findChild<QLabel*>(QStringLiteral("msgBoxMessage"))->accessibleName();
    }

    // Members because the coroutine uses both flags through pointers after holdQueue has returned.
    // They stand before `held`, so they are destroyed after it.
    bool holding = false, release = false;
    std::optional<QCoro::Task<>> held;
};

TEST_P(PhoneGoneTest, WhatWaitedOnThePhoneEndsVisibly) {
    openOnPhone(kV3Password);
    ASSERT_TRUE(waitForRoot(3));
    const std::shared_ptr<OpenVault> opened = frame->vault();
    // Held only once the root is listed, because opening the vault needs the queue itself.
    holdQueue();

    // Declared outside the first switch because the second one looks at them after the phone has
    // gone.
    std::optional<QCoro::Task<void>> gallery;
    VaultPictureViewer* picture = nullptr;
    const QString out = temp.path() + QStringLiteral("/out");
    switch (GetParam()) {
    case Waiting::pictureLoad: {
        gallery.emplace(openGallery(frame, shownFolder(), 0));
        auto* viewer = find<ViewerPage>("galleryItemWrapper");
        ASSERT_NE(viewer, nullptr);
        picture = qobject_cast<VaultPictureViewer*>(viewer->pages().value(0));
        ASSERT_NE(picture, nullptr);
        // The ring shows that the picture is still waiting behind the held queue when the phone is
        // unplugged.
        EXPECT_TRUE(picture->view()->ringShown());
        break;
    }
    case Waiting::exportJob:
        QDir().mkpath(out);
        picker->answer = out;
        shownFolder()->setSelectionMode(true);
        for (const CurDirEntry& entry : shownFolder()->curDirItems)
            shownFolder()->selectedItems.insert(entry);
        // The bottom bar's buttons are made anew whenever the screen rebuilds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return find("barDecrypt") != nullptr; }, kHangGuardMs));
        clickInWindow("barDecrypt");
        ASSERT_TRUE(QTest::qWaitFor([&] { return find("decryptStart") != nullptr; }, kHangGuardMs));
        click("decryptStart");
        break;
    // Nothing is started here; the refresh comes in the second switch, when the phone is already
    // gone.
    case Waiting::idleVault:
        break;
    }
    // The order matters: if the queue went on before the folder was removed, the waiting reads
    // could still succeed.
    unplug(QStringLiteral("Pixel 7"));
    releaseQueue();

    switch (GetParam()) {
    case Waiting::pictureLoad: {
        // The page says which item failed, where the ring turned.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picture->failure().isEmpty(); }, kHangGuardMs));
        // The failure names the item opened, index 0 of the gallery, by the last part of its path:
        // for C:\Pictures\sunset.jpg it starts with "sunset.jpg could not be shown: ".
        const QString name = lastPathComponent(shownFolder()->galleryItems().value(0)->info->origPath());
        EXPECT_TRUE(picture->failure().startsWith(name + QStringLiteral(" could not be shown: ")))
            << picture->failure().toStdString();
        EXPECT_FALSE(picture->view()->ringShown());
        EXPECT_TRUE(picture->view()->image().isNull());
        keyInWindow(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gallery->isReady(); }, kHangGuardMs));
        break;
    }
    case Waiting::exportJob: {
        // Each item fails, is said, and the job goes on to its end.
        // A box may stay on screen a moment after its answer; a gone one never matches.
        QList<QPointer<QDialog>> answered;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QDialog* box = messageBox();
                // The boxes are answered from inside the wait, since the job goes on only after
                // each answer. A box already in the list is passed over, so that one still closing
                // is not clicked or counted twice.
                if (box && !answered.contains(QPointer<QDialog>(box))) {
                    answered.append(box);
                    auto* yes = box->findChild<QPushButton*>(QStringLiteral("msgBoxButton_yes"));
                    (yes ? yes : box->findChild<QPushButton*>(QStringLiteral("msgBoxButton_ok")))->click();
                }
                return find("decryptFinished") != nullptr;
            },
            kHangGuardMs));
        // One box for each item, three in all. A pointer whose box is gone turns null but stays in
        // the list, so the count holds.
        EXPECT_EQ(answered.size(), aloneItems.size());
        // A failed item leaves no file behind, not even an empty one.
        EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
        click("decryptFinished");
        break;
    }
    case Waiting::idleVault: {
        // Refresh on the vanished phone: a message, then the calculator.
        ASSERT_TRUE(QTest::qWaitFor([&] { return find("barRefresh") != nullptr; }, kHangGuardMs));
        clickInWindow("barRefresh");
        ASSERT_TRUE(QTest::qWaitFor([&] { return messageBox() != nullptr; }, kHangGuardMs));
        QDialog* box = messageBox();
        EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("msgBoxTitle"))->text(), QStringLiteral("Failed"));
        EXPECT_EQ(messageText(box), S::vault_phone_unreadable());
        box->findChild<QPushButton*>(QStringLiteral("msgBoxButton_ok"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->showCalc(); }, kHangGuardMs));
        // The phone's session is closed and let go.
        EXPECT_EQ(frame->vault(), nullptr);
        EXPECT_TRUE(opened->closed());
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(PhoneGone, PhoneGoneTest,
                         ::testing::Values(Waiting::pictureLoad, Waiting::exportJob, Waiting::idleVault),
                         [](const ::testing::TestParamInfo<Waiting>& waiting) {
                             switch (waiting.param) {
                             case Waiting::pictureLoad: return std::string("PictureLoad");
                             case Waiting::exportJob: return std::string("ExportJob");
                             case Waiting::idleVault: return std::string("IdleVaultRefresh");
                             }
                             // Reached by none of the three values; it gives the lambda a result
                             // on the path past the switch.
                             return std::string();
                         });

TEST_F(PhoneVaultTest, TheScanUnticksThePickedPhoneOnceItsFoldersAreGone) {
    openWindow();
    // From the app's folder up to the root. An empty `removed` makes the path below `phones`
    // itself.
    const struct {
        const char* what;
        QString removed; // below the folder that stands for the phones
    } cases[] = {
        {"the app's data folder", QStringLiteral("/Pixel 7/Internal shared storage/com.tavmerk")},
        {"the phone's folder", QStringLiteral("/Pixel 7")},
        {"the whole folder of phones", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // mkpath makes every missing folder on the way, `phones` included, so each case starts
        // with the phone back although the last one removed it.
        attachPhone(QStringLiteral("Pixel 7"));
        // Works in each round because the one before ended with no phone picked; otherwise the
        // click would unpick it.
        pickPhone(QStringLiteral("Pixel 7"));
        // pickPhone went back to the calculator, and phoneEntries counts visible entries, so the
        // menu has to be open for the checks below.
        clickInWindow("menuButton");
        ASSERT_TRUE(waitForPhoneEntries(1));
        EXPECT_TRUE(phoneEntries()[0]->property("ticked").toBool());

        ASSERT_TRUE(QDir(phones + c.removed).removeRecursively());
        ASSERT_TRUE(waitForPhoneEntries(0));
        EXPECT_FALSE(frame->pickedPhone());
        clickInWindow("backButton");
    }
}

// The phones of the folder namespace, but the opening of a database file waits at a
// gate until the test opens it: a copy under way, with not one byte read yet.
class DatabaseGate final : public PhoneNamespace {
public:
    explicit DatabaseGate(std::shared_ptr<PhoneNamespace> inner) : _inner(std::move(inner)) {}

    // Asked by the test while another thread stands at the gate in openStream, hence the lock,
    // which is mutable so that a const method can take it.
    int waiting() const {
        const std::lock_guard locker(_lock);
        return _waiting;
    }
    void open() {
        {
            // The flag is set under the lock so that the change cannot fall between a waiter's
            // check and its sleep. The lock is let go before the notification, so the woken thread
            // need not wait for it.
            const std::lock_guard locker(_lock);
            // Not set back anywhere, so a database opened later passes the gate without waiting.
            _open = true;
        }
        _opened.notify_all();
    }

    HResult locate(const QString& id) override { return _inner->locate(id); }
    HResult children(const QString& id, QList<ShellEntry>& out) override { return _inner->children(id, out); }
    HResult displayName(const QString& id, ShellNameForm form, QString& out) override {
        return _inner->displayName(id, form, out);
    }
    HResult parent(const QString& id, QString& out) override { return _inner->parent(id, out); }
    HResult openStream(const QString& id, std::unique_ptr<PhoneStream>& out) override {
        QString name;
        // A result of 0 or more is success for an HRESULT. A file whose name cannot be had, or
        // does not end in .db, skips the gate.
        if (_inner->displayName(id, ShellNameForm::normalDisplay, name) >= 0 && name.endsWith(QLatin1String(".db"))) {
            // wait_for gives this lock up while it sleeps, which is what lets waiting() and open()
            // in meanwhile.
            std::unique_lock locker(_lock);
            ++_waiting;
            // A minute at most: a test that never opens the gate fails instead of hanging.
            _opened.wait_for(locker, std::chrono::minutes(1), [this] { return _open; });
            --_waiting;
        }
        // The lock ended with the block above, so the stream is opened without it. This line is
        // also reached when the minute runs out.
        return _inner->openStream(id, out);
    }

private:
    std::shared_ptr<PhoneNamespace> _inner;
    mutable std::mutex _lock;
    std::condition_variable _opened;
    int _waiting = 0;
    bool _open = false;
};

// Counts the paintings of one widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        // False passes the event on to the widget, so counting does not keep it from painting.
        return false;
    }
};

TEST_F(PhoneVaultTest, TheDatabaseCopyShowsItsProgressFromTheVaultsFirstFrame) {
    auto gate = std::make_shared<DatabaseGate>(GioPhoneNamespace::folder(phones));
    // Takes the place of the namespace from SetUp, over the same folder, before the window opens,
    // so the scans and the copy go through the gate.
    ShellPhone::setNamespace(gate);
    openWindow();
    pickPhone(QStringLiteral("Pixel 7"));
    submit(kV3Password);
    // One opener at the gate means that the password was accepted and the copy has begun. The
    // polling keeps the event loop running, so the window can build its panel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting() == 1; }, kHangGuardMs));

    // Before the first byte: the text, and a busy bar already painted.
    QWidget* panel = find("phoneCopyPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("phoneCopyText"))->text(),
              QStringLiteral("Reading the vault from the phone"));
    auto* bar = panel->findChild<QProgressBar*>(QStringLiteral("phoneCopyProgress"));
    // A QProgressBar whose minimum and maximum are both 0 shows itself as busy; the size is not
    // known yet.
    EXPECT_EQ(bar->maximum(), 0);
    PaintCount paints(bar);
    // update() just asks for a painting, which comes through the event loop. That one arrives
    // shows that the waiting copy does not block the window.
    bar->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, kHangGuardMs));
    QList<int> values;
    // Connected before the gate opens, so that no step of the progress is missed.
    QObject::connect(bar, &QProgressBar::valueChanged, [&values](int value) { values << value; });

    gate->open();
    ASSERT_TRUE(waitForRoot(3));
    // The copy told its size and how much had come, the last count being all of it,
    // and the panel went with the copy's end.
    ASSERT_FALSE(values.isEmpty());
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(values.last(), bar->maximum());
    // The progress may stand still but not go back.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(find("phoneCopyPanel"), nullptr);
}

} // namespace
} // namespace ombrel::test
