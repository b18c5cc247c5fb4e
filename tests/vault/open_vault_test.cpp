// SPDX-License-Identifier: GPL-3.0-or-later
// Two vaults open at once, each its own session: a vault on this PC and a vault on a
// phone attached by USB (a folder namespace), each listed through its own folder model.

#include "Await.h"
#include "FixtureVault.h"
#include "MemoryPhoneNamespace.h"
#include "TempDir.h"
#include "VaultBuilder.h"

#include "core/app/Util.h"
#include "core/phone/ShellPhone.h"
#include "core/store/Persistence.h"
#include "core/vault/VaultFolderModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

const QString kDiskPassword = QStringLiteral("\\frac{1}{3}+8");
const QString kPhonePassword = QStringLiteral("45\\div9");

// ADD_FAILURE marks the test as failed without leaving the function, since gtest's fatal
// assertions need a void return type. An unreadable file therefore yields empty bytes and the test
// runs on.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << path.toStdString();
    return file.readAll();
}

// The original names of the listed items, their descriptions fetched and decoded by
// the folder model as the grid has it done.
QStringList listedNames(VaultFolderModel& model) {
    // The model must have finished a reloadCurDir before this is called, as only the entries it
    // already holds are visited.
    QStringList names;
    for (const CurDirEntry& item : model.curDirItems) {
        model.ensureItemLoaded(item->info);
        EXPECT_TRUE(item->info->loaded());
        // Both path styles come down to the last part: "C:\Pictures\beach.jpg" gives "beach.jpg"
        // and "/sdcard/DCIM/cat.jpg" gives "cat.jpg".
        names << getFileName(item->info->origPath());
    }
    // Sorted so that the comparisons do not depend on the order of the listing.
    names.sort();
    return names;
}

// The phone vault is first built in a folder on disk and then copied into the in-memory namespace.
// That copy is a snapshot: a later change to phoneSource does not reach the phone until a test
// adds the file again.
class OpenVaultTest : public ::testing::Test {
protected:
    using Node = MemoryPhoneNamespace::Node;

    void SetUp() override {
        // The namespace is set for the whole process, not for one session, which is why TearDown
        // has to take it out again.
        ShellPhone::setNamespace(mem);
        disk.addFile(disk.name(), QStringLiteral("C:\\Pictures\\beach.jpg"), makeJpeg(64, 48, 1));
        disk.addFile(disk.name(), QStringLiteral("C:\\Docs\\plan.txt"), patternBytes(900, 2));
        phoneSource.addFile(phoneSource.name(), QStringLiteral("/sdcard/DCIM/cat.jpg"), makeJpeg(80, 60, 3));
        // The phone's vault as its folder lists it: the item files and the database beside.
        data = mem->addPath(
            mem->addFolder(mem->addFolder(MemoryPhoneNamespace::thisPc, QStringLiteral("Pixel 7")),
                           QStringLiteral("Internal")),
            {QStringLiteral("encrypted_data")});
        const Node dir = mem->addFolder(data, phoneSource.name());
        // Only the files directly in the vault folder are copied, which is enough because the one
        // item added above lies in the root.
        for (const QString& name : QDir(phoneSource.vaultPath()).entryList(QDir::Files))
            mem->addFile(dir, name, fileBytes(phoneSource.vaultPath() + QLatin1Char('/') + name));
        const Node db = mem->addFile(data, phoneSource.name() + QStringLiteral(".db"), fileBytes(phoneSource.dbPath()));
        // The location names the database and the item folder by their IDs in the namespace, so
        // both nodes must exist before it is filled in.
        phoneAt = PhoneVaultLocation{QStringLiteral("Pixel 7"), phoneSource.name(), mem->idOf(db), mem->idOf(dir)};
    }
    void TearDown() override { ShellPhone::setNamespace(nullptr); }

    // Reads phoneAt at the time of the call, so a test can point it at another database first. The
    // hit carries no data folder and no secrets, only the phone's location.
    std::shared_ptr<OpenVault> phoneSession(const QString& password) {
        return OpenVault::make(secureUtf8(password), VaultHit{phoneSource.name(), {}, {}, phoneAt, {}});
    }

    // Members are initialised in the order of their declaration, and both builders below ask this
    // one for their folder, so it has to stay above them.
    QTemporaryDir tmp;
    std::shared_ptr<MemoryPhoneNamespace> mem = std::make_shared<MemoryPhoneNamespace>();
    VaultBuilder disk{tmp.filePath(QStringLiteral("pc")), kDiskPassword, VaultKind::v3};
    VaultBuilder phoneSource{tmp.filePath(QStringLiteral("phone")), kPhonePassword, VaultKind::legacy};
    Node data = 0;
    PhoneVaultLocation phoneAt;
};

TEST_F(OpenVaultTest, TwoVaultsOpenAtOnceEachListItsOwnItemsWithItsOwnKey) {
    const std::shared_ptr<OpenVault> pc = fixtureSession(disk, kDiskPassword);
    const std::shared_ptr<OpenVault> phone = phoneSession(kPhonePassword);
    ASSERT_EQ(await(pc->open()), std::nullopt);
    // Keeps the last progress value reported. After a complete copy it must equal the size of the
    // database file.
    qint64 copied = 0;
    ASSERT_EQ(await(phone->open([&copied](qint64 done, qint64) { copied = done; })), std::nullopt);

    EXPECT_EQ(pc->path(), disk.vaultPath());
    EXPECT_FALSE(pc->readOnly());
    EXPECT_FALSE(pc->copiesDatabase());
    EXPECT_EQ(phone->path(), QStringLiteral("phone:/") + phoneSource.name());
    EXPECT_TRUE(phone->readOnly());
    EXPECT_TRUE(phone->copiesDatabase());
    EXPECT_EQ(phone->sourceName(), QStringLiteral("Pixel 7"));
    EXPECT_EQ(copied, QFileInfo(phoneSource.dbPath()).size());
    ASSERT_TRUE(pc->key() && phone->key());
    // The version-3 vault works with a data key, the legacy one does not, so the two sessions hold
    // different kinds of key side by side.
    EXPECT_TRUE(pc->key()->isDataKey());
    EXPECT_FALSE(phone->key()->isDataKey());
    EXPECT_EQ(pc->key()->pwdHash(), disk.key()->pwdHash());
    EXPECT_EQ(phone->key()->pwdHash(), phoneSource.key()->pwdHash());

    VaultFolderModel pcFolder(pc);
    VaultFolderModel phoneFolder(phone);
    // Starting at -1 tells a callback that was never called from one that reported an empty
    // folder.
    int pcCount = -1, phoneCount = -1;
    // Both listings are started before either is awaited, since a QCoro task begins running when
    // it is called. A mix-up between the two sessions would show in the counts and names below.
    auto pcListing = pcFolder.reloadCurDir([&pcCount](int n, int) { pcCount = n; });
    auto phoneListing = phoneFolder.reloadCurDir([&phoneCount](int n, int) { phoneCount = n; });
    await(std::move(pcListing));
    await(std::move(phoneListing));
    EXPECT_EQ(pcCount, 2);
    EXPECT_EQ(phoneCount, 1);
    EXPECT_EQ(listedNames(pcFolder), QStringList({QStringLiteral("beach.jpg"), QStringLiteral("plan.txt")}));
    EXPECT_EQ(listedNames(phoneFolder), QStringList{QStringLiteral("cat.jpg")});
    for (const CurDirEntry& item : phoneFolder.curDirItems)
        EXPECT_TRUE(item->path.startsWith(phone->path() + QLatin1Char('/')));

    // Leaving one vault leaves the other open and listing.
    pc->close();
    phoneCount = -1;
    await(phoneFolder.reloadCurDir([&phoneCount](int n, int) { phoneCount = n; }));
    EXPECT_EQ(phoneCount, 1);
    EXPECT_EQ(listedNames(phoneFolder), QStringList{QStringLiteral("cat.jpg")});
    phone->close();
}

TEST_F(OpenVaultTest, AWrongPasswordForAVersion3NameIsAKeyMismatch) {
    // The hit wants the data folder, which is the parent of the vault folder; path() yields that
    // parent.
    const QFileInfo where(disk.vaultPath());
    const auto wrong = OpenVault::make(secureUtf8(QStringLiteral("1+1")),
                                       VaultHit{disk.name(), where.path(), {}, {}, {}});
    // The folder name is right and only the password is wrong, so the opening itself has to notice
    // that the two do not belong together.
    EXPECT_EQ(await(wrong->open()), VaultOpenProblem::keyMismatch);
    EXPECT_FALSE(wrong->key());
    // Closing is also allowed on a session whose opening failed.
    wrong->close();

    // The right password without the lookup's secrets derives them.
    const auto right = OpenVault::make(secureUtf8(kDiskPassword), VaultHit{disk.name(), where.path(), {}, {}, {}});
    EXPECT_EQ(await(right->open()), std::nullopt);
    ASSERT_TRUE(right->secrets());
    EXPECT_EQ(right->secrets()->folderName, disk.name());
    EXPECT_EQ(right->key()->pwdHash(), disk.key()->pwdHash());
    right->close();
}

TEST_F(OpenVaultTest, CloseWipesAndEndsOnce) {
    const std::shared_ptr<OpenVault> pc = fixtureSession(disk, kDiskPassword);
    ASSERT_EQ(await(pc->open()), std::nullopt);
    // This extra reference keeps the object alive after the session lets go of it, so the test can
    // see that close() really shut the database and did not merely drop its pointer.
    const std::shared_ptr<Persistence> db = pc->persistence();
    ASSERT_TRUE(db && db->opened());
    EXPECT_EQ(pc->passwordText(), kDiskPassword);

    pc->close();
    EXPECT_TRUE(pc->closed());
    EXPECT_FALSE(db->opened());
    EXPECT_TRUE(pc->password().empty());
    EXPECT_TRUE(pc->passwordText().isEmpty());
    EXPECT_FALSE(pc->secrets());
    EXPECT_FALSE(pc->key());
    pc->close(); // once only: nothing more happens
    EXPECT_TRUE(pc->closed());

    // A folder model of the closed vault lists nothing.
    VaultFolderModel folder(pc);
    int count = -1;
    await(folder.reloadCurDir([&count](int n, int) { count = n; }));
    // Still -1: on a closed vault the callback is not called at all, not even with 0.
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(folder.curDirItems.isEmpty());
}

TEST_F(OpenVaultTest, AnUpgradeMarkOnAPhoneCopyIsUpgradingOnPhone) {
    // The mark is set in the source on disk, after SetUp took its snapshot. The phone gets it only
    // through the new file below, and only a session made after dbId changes will read it.
    phoneSource.setCfg(QStringLiteral("upgrade"), QStringLiteral("1"));
    // The phone's database as it is now.
    phoneAt.dbId = mem->idOf(mem->addFile(data, QStringLiteral("marked.db"), fileBytes(phoneSource.dbPath())));
    const auto phone = phoneSession(kPhonePassword);
    EXPECT_EQ(await(phone->open()), VaultOpenProblem::upgradingOnPhone);
    phone->close();
}

} // namespace
} // namespace ombrel::test
