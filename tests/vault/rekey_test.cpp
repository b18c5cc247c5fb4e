// SPDX-License-Identifier: GPL-3.0-or-later
// Changing a vault's password on this PC: the items read back byte for byte under the
// new password only, the refusals of a proposed password, and a change that stops part
// way finished by the next opening with either password.
#include "Await.h"
#include "TempDir.h"
#include "TestClips.h"
#include "VaultBuilder.h"
#include "core/calc/VaultLookup.h"
#include "core/crypto/VaultFileReader.h"
#include "core/crypto/VaultNames.h"
#include "core/store/Persistence.h"
#include "core/vault/OpenVault.h"
#include "core/vault/PasswordChangeCheck.h"
#include "core/vault/VaultRekey.h"
#include "core/vault/VaultUpgrade.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

const QString kOld = QStringLiteral("\\sqrt{2}\\times7");
// Has to pass the strength check as well, since the table of refusals uses it as the proposal that
// is accepted.
const QString kNew = QStringLiteral("Pi=3.14159,e+1");

// What was put into the vault, kept in plain form to compare with what is read back after the
// change.
struct Item {
    QString fileID;
    QString name;
    QByteArray content;
};

// A vault of pictures (one in a folder), a version-1 video and a version-2 video.
struct PictureAndVideoVault {
    QTemporaryDir dir;
    QString dataDir = dir.filePath("data");
    QList<Item> items;
    int rootItems = 0;

    // Builds the vault under the old password and records the ID, name and plain bytes of every
    // file. The folder is not recorded, so there are five items.
    explicit PictureAndVideoVault(VaultKind kind) {
        VaultBuilder v(dataDir, kOld, kind, 2);
        const auto add = [&](const QString& parent, const QString& name, const QByteArray& content, int format) {
            NewItem item{name};
            item.content = content;
            item.format = format;
            items.push_back({v.add(parent, item), name, content});
        };
        add(v.name(), "/sdcard/DCIM/beach.jpg", makeJpeg(64, 48, 1), 2);
        add(v.name(), "/sdcard/DCIM/old.jpg", makeJpeg(40, 30, 2), 1);
        const QString trips = v.addFolder(v.name(), "Trips");
        add(trips, "/sdcard/DCIM/hill.jpg", makeJpeg(32, 32, 3), 2);
        const ClipInfo& clip = testClip(ClipKind::mp4);
        const QByteArray clipBytes = readFile(clip.path);
        // The same clip is stored once in each file version, so both have to come out of the
        // change with identical bytes.
        items.push_back({addClip(v, v.name(), "/sdcard/Movies/v1.mp4", clip, 1), "/sdcard/Movies/v1.mp4", clipBytes});
        // Must stay the last item added: the test of a file that cannot be rewritten takes
        // items.back() and relies on it being inside a folder.
        items.push_back({addClip(v, trips, "/sdcard/Movies/v2.mp4", clip, 2), "/sdcard/Movies/v2.mp4", clipBytes});
        // Two pictures, the Trips folder and the first video. The other picture and the second
        // video lie in Trips and do not count.
        rootItems = 4;
        // Closed so that the sessions opened later have the database to themselves.
        v.db().close();
    }
};

// Takes every subfolder of a data folder as a vault, judging by nothing but its place. Vaults from
// several data folders end up in one list.
KnownVaults vaultsIn(const QStringList& dataDirs) {
    KnownVaults known;
    for (const QString& dataDir : dataDirs)
        for (const QString& name : QDir(dataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            known.add(name, dataDir);
    return known;
}

// Opens the vault the password finds in the data folder as the program does: the
// calculator's lookup, the session, then the vault screen's finishing of an upgrade or
// an interrupted password change. Null when the password finds no vault.
std::shared_ptr<OpenVault> openWithPassword(const QString& dataDir, const QString& password) {
    const KnownVaults known = vaultsIn({dataDir});
    // The legacy lookup goes first, and the version-3 lookup runs only if it finds nothing. Legacy
    // hits carry no secrets of the kind the second lookup returns.
    std::optional<FoundVault> found = findLegacyVault(password, known);
    if (!found) found = await(findVersion3Vault(password, known));
    if (!found) return nullptr;
    auto vault = OpenVault::make(secureUtf8(password), VaultHit{found->folderName, found->dataDir, found->secrets, {}, {}});
    // A vault that is found but does not open also gives null, but it marks the test as failed. A
    // test that expects null for a wrong password therefore cannot pass because of a broken
    // opening.
    const auto problem = await(vault->open());
    EXPECT_FALSE(problem.has_value());
    if (problem) return nullptr;
    if (vaultNeedsUpgrade(*vault->persistence(), vault->name())) {
        VaultUpgrade upgrade;
        upgrade.dataDir = dataDir;
        upgrade.password = password;
        // The session must be moved to what the run returns before it is handed out, so that
        // callers see the name and key the vault has after the work is finished.
        vault->moveToUpgraded(await(upgrade.run(vault->persistence(), vault->name())));
    }
    return vault;
}

// Every item reads back byte for byte through the session, with its description, and
// nothing of the change is left in the data folder.
void expectWholeUnder(OpenVault& vault, const PictureAndVideoVault& f) {
    // Holds for a vault that started as legacy too, since a password change ends in a version-3
    // vault whatever it began with.
    ASSERT_EQ(parseVaultName(vault.name()).kind, 3) << vault.name().toStdString();
    EXPECT_FALSE(vaultNeedsUpgrade(*vault.persistence(), vault.name()));
    for (const Item& item : f.items) {
        // The encrypted file is named by its ID, so it is searched for through all subfolders
        // without knowing which folder holds it.
        QDirIterator it(vault.path(), {item.fileID}, QDir::Files, QDirIterator::Subdirectories);
        ASSERT_TRUE(it.hasNext()) << item.name.toStdString();
        EXPECT_EQ(readAndDecrypt(it.next(), *vault.key()), item.content) << item.name.toStdString();
        const auto info = vault.persistence()->loadItemInfo(item.fileID, vault.key());
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->origPath(), item.name);
    }
    EXPECT_EQ(vault.persistence()->loadCurDirItemStubs(vault.path()).size(), f.rootItems);
    // Version 2 is expected although some of the items were added as version 1: the change
    // rewrites those as well.
    EXPECT_EQ(vault.persistence()->currentEncVersion(), 2);
    QStringList entries = QDir(f.dataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.sort();
    // Exactly the vault folder and its database may remain. Hidden entries are listed too, so a
    // leftover working file would show up here.
    EXPECT_EQ(entries, (QStringList{vault.name(), vault.name() + ".db"}));
    QDirIterator files(vault.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) EXPECT_FALSE(files.next().endsWith(".rekeytmp"));
}

// Runs the change to kNew. With filesBeforeStop at 2, shouldContinue answers true for 0 and 1 and
// false at the third question; a negative value means no limit. The counter is captured by
// reference, which is fine because the run is awaited before the function returns.
VaultRekeyResult change(const std::shared_ptr<OpenVault>& vault, int filesBeforeStop = -1) {
    VaultRekey rekey;
    rekey.newPassword = kNew;
    int started = 0;
    rekey.shouldContinue = [&started, filesBeforeStop] { return filesBeforeStop < 0 || started++ < filesBeforeStop; };
    return await(rekey.run(vault));
}

} // namespace

TEST(PasswordChange, ItemsReadBackUnderTheNewPasswordOnly) {
    {
        const PictureAndVideoVault f(VaultKind::v3);
        const std::shared_ptr<OpenVault> vault = openWithPassword(f.dataDir, kOld);
        ASSERT_TRUE(vault);
        // Five: files are counted wherever they lie, the Trips folder itself is not.
        EXPECT_EQ(filesToRekey(*vault), f.items.size());

        VaultRekeyResult result = change(vault);
        ASSERT_EQ(result.outcome, RekeyOutcome::done) << result.error.toStdString();
        // Only after the outcome is known to be done may the result's vault be taken out. The
        // session still has the old password and key until this call, so the reading below depends
        // on it.
        vault->moveToChangedPassword(secureUtf8(kNew), *std::move(result.vault));
        EXPECT_EQ(vault->passwordText(), kNew);
        expectWholeUnder(*vault, f);
        const QString name = vault->name();
        vault->close();

        EXPECT_EQ(openWithPassword(f.dataDir, kOld), nullptr);
        const auto reopened = openWithPassword(f.dataDir, kNew);
        ASSERT_TRUE(reopened);
        // The same name as before shows that the reopening found the finished vault and did not
        // change it once more.
        EXPECT_EQ(reopened->name(), name);
        expectWholeUnder(*reopened, f);
        reopened->close();
    }
}

TEST(PasswordChange, ALegacyVaultIsMovedToAVersion3KeyOnTheWay) {
    const PictureAndVideoVault f(VaultKind::legacy);
    // Opened without the vault screen's upgrade, as a session that skipped it would be.
    const KnownVaults known = vaultsIn({f.dataDir});
    // Uses the lookup directly, because openWithPassword would run the upgrade and leave no legacy
    // vault to change.
    const auto legacy = findLegacyVault(kOld, known);
    ASSERT_TRUE(legacy.has_value());
    auto vault = OpenVault::make(secureUtf8(kOld), VaultHit{legacy->folderName, f.dataDir, {}, {}, {}});
    ASSERT_FALSE(await(vault->open()).has_value());
    // Makes sure the vault is still legacy when the change begins; otherwise the test would prove
    // nothing about the conversion.
    ASSERT_EQ(parseVaultName(vault->name()).kind, 1);

    VaultRekeyResult result = change(vault);
    ASSERT_EQ(result.outcome, RekeyOutcome::done) << result.error.toStdString();
    vault->moveToChangedPassword(secureUtf8(kNew), *std::move(result.vault));
    expectWholeUnder(*vault, f);
    vault->close();
    EXPECT_EQ(openWithPassword(f.dataDir, kOld), nullptr);
}

TEST(PasswordChange, RefusalsOfAProposedPassword) {
    QTemporaryDir dir;
    const QString mine = dir.filePath("mine"), others = dir.filePath("others");
    const QString otherV3 = QStringLiteral("Other+vault9"), otherLegacy = QStringLiteral("Legacy#vault7");
    {
        VaultBuilder v(mine, kOld);
        v.addFile(v.name(), "/sdcard/a.jpg", makeJpeg(8, 8));
    }
    // Both builders are temporaries that end with their statement. What counts is the vault each
    // leaves on disk in the second data folder.
    VaultBuilder(others, otherV3);
    VaultBuilder(others, otherLegacy, VaultKind::legacy);
    // Covers both data folders, so a proposed password can be refused for a vault that lies
    // outside the folder of the open one.
    const KnownVaults known = vaultsIn({mine, others});
    const std::shared_ptr<OpenVault> vault = openWithPassword(mine, kOld);
    ASSERT_TRUE(vault);

    // Each row is wrong in one respect. The rows with a bad current password propose kNew, which
    // the last row accepts, so the verdict can only come from the current one. "Ab1+xy" has an
    // upper-case letter, a digit and another character, and fails on its six characters alone.
    const struct {
        const char* what;
        QString current;
        QString proposed;
        PasswordChangeVerdict verdict;
    } cases[] = {
        {"current password mistyped", "\\sqrt{2}\\times8", kNew, PasswordChangeVerdict::incorrectCurrent},
        {"current password empty", "", kNew, PasswordChangeVerdict::incorrectCurrent},
        {"the same password", kOld, kOld, PasswordChangeVerdict::same},
        {"too short", kOld, "Ab1+xy", PasswordChangeVerdict::weak},
        {"no upper-case letter", kOld, "abc123+-xyz", PasswordChangeVerdict::weak},
        {"no digit", kOld, "Abcdef+-xyz", PasswordChangeVerdict::weak},
        {"no other character", kOld, "Abcdef123xyz", PasswordChangeVerdict::weak},
        {"a version-3 vault in another data folder", kOld, otherV3, PasswordChangeVerdict::exists},
        {"a legacy vault in another data folder", kOld, otherLegacy, PasswordChangeVerdict::exists},
        {"a strong new password", kOld, kNew, PasswordChangeVerdict::ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(await(checkPasswordChange(vault, c.current, c.proposed, known)), c.verdict);
    }
    vault->close();
}

TEST(PasswordChange, AChangeStoppedPartWayIsFinishedByEitherPassword) {
    for (const QString& first : {kOld, kNew}) {
        SCOPED_TRACE(first == kOld ? "old password first" : "new password first");
        // A new vault for each round, since the first round leaves its vault fully changed.
        const PictureAndVideoVault f(VaultKind::v3);
        const std::shared_ptr<OpenVault> vault = openWithPassword(f.dataDir, kOld);
        ASSERT_TRUE(vault);
        // Stops after two of the five files, so some are under the new key and the rest still
        // under the old one.
        const VaultRekeyResult stopped = change(vault, 2);
        ASSERT_EQ(stopped.outcome, RekeyOutcome::finishesAtNextOpening);
        vault->close();

        // The opening finds the pending change through vaultNeedsUpgrade and completes it. Until
        // then the old password finds the vault as well, which is what makes the first round
        // possible.
        const auto finished = openWithPassword(f.dataDir, first);
        ASSERT_TRUE(finished);
        expectWholeUnder(*finished, f);
        const QString name = finished->name();
        finished->close();
        // Whichever password finished the change, the old one is out afterwards.
        EXPECT_EQ(openWithPassword(f.dataDir, kOld), nullptr);
        const auto reopened = openWithPassword(f.dataDir, kNew);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->name(), name);
        reopened->close();
    }
}

TEST(PasswordChange, AFileThatCannotBeRewrittenKeepsTheChangePendingAndEveryItemKept) {
    const PictureAndVideoVault f(VaultKind::v3);
    const std::shared_ptr<OpenVault> vault = openWithPassword(f.dataDir, kOld);
    ASSERT_TRUE(vault);
    // Fetched before the change and held separately, because the session is closed by the time the
    // unchanged file is read with it.
    const AesKey oldKey = vault->key();
    const Item& blocked = f.items.back(); // the version-2 video, inside a folder
    QDirIterator it(vault->path(), {blocked.fileID}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    // Kept relative to the vault folder, because the change renames that folder and an absolute
    // path would no longer lead to the file.
    const QString relative = QDir(vault->path()).relativeFilePath(it.next());
    // The temporary name of one file is taken by a folder, so that file cannot be rewritten.
    QDir().mkpath(vault->path() + "/" + relative + ".rekeytmp");

    const VaultRekeyResult result = change(vault);
    // One file that fails does not undo the change. It stays pending, so the session is not moved
    // to the new password here but simply closed.
    EXPECT_EQ(result.outcome, RekeyOutcome::finishesAtNextOpening);
    vault->close();
    // The vault has its new name; the file that failed still reads with the old key.
    const QStringList names = QDir(f.dataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Still a single folder: the vault was renamed, not copied beside the old one.
    ASSERT_EQ(names.size(), 1);
    const QString renamed = f.dataDir + "/" + names.first();
    EXPECT_TRUE(await(findVaultByPassword(kNew, names)).has_value());
    EXPECT_EQ(readAndDecrypt(renamed + "/" + relative, *oldKey), blocked.content);

    // The obstacle moved along with the renamed vault folder. Once it is gone, the next opening
    // can rewrite the remaining file and finish the change.
    QDir(renamed + "/" + relative + ".rekeytmp").removeRecursively();
    const auto finished = openWithPassword(f.dataDir, kNew);
    ASSERT_TRUE(finished);
    expectWholeUnder(*finished, f);
    finished->close();
}
