// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellFixture.h"
#include "VaultBuilder.h"
#include "core/app/RootDir.h"
#include "core/store/DataLocations.h"
#include "gui/store/DataLocationsPage.h"

#include <QLabel>
#include <QTemporaryDir>

namespace ombrel::test {
namespace {

// Drives the page that lists the folders for vaults, by way of its widgets, and compares what it
// shows with the disk and with DataLocations. Widgets are found by object name, with a card number
// at the end that counts from 1 in list order; when a folder is forgotten, the cards after it move
// up. openPage() starts a window and pushes the page, while text() and cards() read what is on it.
class DataLocationsPageTest : public ShellFixture {
protected:
    void openPage() {
        openWindow();
        window->navigator()->push(new DataLocationsPage);
        ASSERT_NE(find("dataLocationsPage"), nullptr);
    }
    // A missing label gives a text that no card shows, so the comparison fails with a readable
    // message instead of a null pointer being followed.
    QString text(const QString& name) const {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Counts up from 1 until a number is missing, so a result of 3 means that cards 1 to 3 exist
    // and card 4 does not.
    int cards() const {
        int n = 0;
        while (find(QStringLiteral("dataLocCard_") + QString::number(n + 1))) ++n;
        return n;
    }
};

TEST_F(DataLocationsPageTest, ListsCountsAddsAndForgets) {
    VaultBuilder one(defaultDataDir(), QStringLiteral("1"), VaultKind::legacy);
    // add() returns the folder it has registered, which is the one to build vaults in and to
    // compare with, not the one passed to it.
    const QString second = DataLocations::add(otherFolder(QStringLiteral("disk")));
    VaultBuilder a(second, QStringLiteral("2"), VaultKind::legacy);
    VaultBuilder b(second, QStringLiteral("3"), VaultKind::legacy);
    // A plain folder with nothing of a vault in it. It still raises the count of the second card
    // to 3, next to the vaults 2 and 3.
    QDir().mkpath(second + QStringLiteral("/not-a-vault"));
    const QString gone = DataLocations::add(otherFolder(QStringLiteral("unplugged")));
    // Removed only after it was registered, so the entry stays in the list while its path is
    // missing, as with a drive that was pulled out.
    QDir(gone).removeRecursively();
    openPage();

    EXPECT_EQ(text("dataLocHint"), S::data_loc_hint());
    ASSERT_EQ(cards(), 3);
    EXPECT_EQ(text("dataLocTitle_1"), QStringLiteral("Folder 1: ") + QDir::toNativeSeparators(defaultDataDir()));
    EXPECT_EQ(text("dataLocSubtitle_1"), QStringLiteral("Default (next to the app) · 1 vault"));
    EXPECT_EQ(text("dataLocTitle_2"), QStringLiteral("Folder 2: ") + QDir::toNativeSeparators(second));
    EXPECT_EQ(text("dataLocSubtitle_2"), QStringLiteral("3 vaults")); // every folder inside counts
    EXPECT_EQ(text("dataLocSubtitle_3"), QStringLiteral("Not found (is the drive connected?)"));
    EXPECT_TRUE(find("dataLocIcon_2")->property("exists").toBool());
    EXPECT_FALSE(find("dataLocIcon_3")->property("exists").toBool());
    EXPECT_EQ(find("dataLocRemove_1"), nullptr); // the default folder cannot be forgotten
    EXPECT_EQ(find("dataLocRemove_2")->toolTip(), QStringLiteral("Forget this folder"));

    // Adding: "encrypted_data" is appended to the picked folder.
    const QString picked = otherFolder(QStringLiteral("Picked"));
    picker->answer = picked;
    click("dataLocAdd");
    // The pick is answered asynchronously, so the new card is waited for.
    TRY_COMPARE(cards(), 4);
    EXPECT_EQ(picker->titles, QStringList{QStringLiteral("Choose a folder for vaults")});
    EXPECT_EQ(text("dataLocTitle_4"), QStringLiteral("Folder 4: ") + QDir::toNativeSeparators(picked + "/encrypted_data"));
    EXPECT_EQ(text("dataLocSubtitle_4"), QStringLiteral("0 vaults"));
    EXPECT_TRUE(QFileInfo(picked + "/encrypted_data").isDir());

    // A cancelled pick adds nothing.
    picker->answer.reset();
    click("dataLocAdd");
    // There is no change to wait for here, so the pending events are run to give a wrongly added
    // card the chance to appear.
    QCoreApplication::processEvents();
    EXPECT_EQ(cards(), 4);

    // Forgetting leaves the vaults on disk.
    click("dataLocRemove_2");
    EXPECT_EQ(cards(), 3);
    // The missing folder was card 3 and has moved up to 2.
    EXPECT_EQ(text("dataLocTitle_2"), QStringLiteral("Folder 2: ") + QDir::toNativeSeparators(gone));
    EXPECT_TRUE(QFileInfo(a.vaultPath()).isDir());
    EXPECT_FALSE(DataLocations::all().contains(second));

    // The disk is read anew on every redraw.
    QDir().mkpath(gone);
    // The folder that was missing now exists with one vault in it, so card 2 has to go from "Not
    // found" to a count.
    VaultBuilder late(gone, QStringLiteral("4"), VaultKind::legacy);
    find<DataLocationsPage>("dataLocationsPage")->redraw();
    QCoreApplication::processEvents();
    EXPECT_EQ(text("dataLocSubtitle_2"), QStringLiteral("1 vault"));
}

TEST_F(DataLocationsPageTest, TheDefaultFolderSaysWhereItIs) {
    // An installed program keeps its vaults in the per-user data folder: the card says so.
    QTemporaryDir home;
    // Points XDG_DATA_HOME at the temporary folder and puts the old value back in its destructor,
    // which also runs when an ASSERT leaves the test early.
    struct DataHome {
        // Initialised before the constructor's body sets the variable, so it holds the value from
        // outside.
        QByteArray saved = qgetenv("XDG_DATA_HOME");
        explicit DataHome(const QString& path) { qputenv("XDG_DATA_HOME", path.toUtf8()); }
        ~DataHome() {
            // A null value means that the variable was not set at all, so it is removed again and
            // not left behind empty.
            if (saved.isNull()) qunsetenv("XDG_DATA_HOME");
            else qputenv("XDG_DATA_HOME", saved);
        }
    } dataHome(home.path());
    const QString userRoot = userDataRootDir();
    // Stops the test before it creates folders if the path is not inside the temporary one, where
    // it would touch the user's own data.
    ASSERT_TRUE(userRoot.startsWith(home.path()));
    struct Case {
        QString root;
        QString subtitle;
    };
    const Case cases[] = {
        {root, QStringLiteral("Default (next to the app) · 0 vaults")},
        {userRoot, QStringLiteral("Default (your user data folder) · 0 vaults")},
    };
    for (const auto& c : cases) {
        setProgramFolders({c.root, c.root + QStringLiteral("encrypted_data"), false});
        QDir().mkpath(programFolders().defaultDataDir);
        openPage();
        EXPECT_EQ(text("dataLocSubtitle_1"), c.subtitle);
        // The window has to be gone, and its screens ended, before the next round changes the
        // folders and opens another.
        window.reset();
        letGoneScreensEnd();
    }
}

TEST_F(DataLocationsPageTest, BackAndEscapeCloseThePage) {
    openPage();
    click("backButton");
    EXPECT_EQ(find("dataLocationsPage"), nullptr);
    EXPECT_NE(find("calcPage"), nullptr);
    window->navigator()->push(new DataLocationsPage);
    // The page must have taken the focus by itself when it was pushed; otherwise Escape would not
    // reach it in use.
    ASSERT_TRUE(find("dataLocationsPage")->hasFocus());
    QTest::keyClick(find("dataLocationsPage"), Qt::Key_Escape);
    EXPECT_EQ(find("dataLocationsPage"), nullptr);
}

} // namespace
} // namespace ombrel::test
