// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "FixtureVault.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/crypto/EncryptedFileHeader.h"
#include "core/crypto/VaultFileReader.h"
#include "core/crypto/VaultNames.h"
#include "core/store/Persistence.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/vault/UpgradeDialogs.h"
#include "gui/vault/WorkDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Both tests build their vault with this password and open it again with the same one. The doubled
// backslash is a single backslash in the string.
const QString kPassword = QStringLiteral("6.02\\times10^{23}");

} // namespace

// Runs the upgrade on a vault that is already open, then checks the open session as well as the
// disk: its path, key, current folder and database must all have moved to the upgraded vault.
TEST(UpgradeDialogs, TheKeyUpgradeHandsItsResultToTheOpenVault) {
    QTemporaryDir dir;
    const QString dataDir = dir.filePath("data");
    VaultBuilder vault(dataDir, kPassword, VaultKind::legacy, 1);
    const QByteArray photo = makeJpeg(40, 30);
    const QString id = vault.addFile(vault.name(), "/sdcard/DCIM/p.jpg", photo);
    // The builder gives up its connection before the session opens the same database and the job
    // renames it.
    vault.db().close();
    QWidget window;
    window.show();
    // Opened as the vault screen does before it runs the jobs.
    const std::shared_ptr<OpenVault> session = openFixtureVault(vault, kPassword);
    VaultFolderModel folder(session);

    // Escape does not close the dialog while the job runs.
    auto shown = showVaultUpgradeDialog(&window, &folder);
    // No wait is needed here: the call has run up to its first suspension when it returns, and by
    // then the dialog must be a child of the window.
    auto* dialog = window.findChild<detail::WorkDialog*>("workDialog");
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->stillShown());
    EXPECT_TRUE(await(std::move(shown)));
    // The dialog's result and the job itself are awaited separately, so the checks below start
    // only after both have ended.
    await(waitForRunningUpgrade());

    // Read from the session again, because the upgrade gives the vault folder a new name; the name
    // from before would lead nowhere.
    const QString name = QFileInfo(session->path()).fileName();
    EXPECT_EQ(parseVaultName(name).kind, 3);
    EXPECT_EQ(folder.curDir, session->path());
    EXPECT_EQ(QFileInfo(session->path()).absolutePath(), QDir(dataDir).absolutePath());
    ASSERT_TRUE(session->key() && session->key()->isDataKey());
    // The item keeps its id through the upgrade, so it is found under the new folder and must
    // decrypt with the session's new key.
    EXPECT_EQ(readAndDecrypt(session->path() + "/" + id, *session->key()), photo);
    EXPECT_FALSE(session->persistence()->loadCfgValue("upgrade").has_value());
    EXPECT_EQ(session->persistence()->loadCurDirItemStubs(session->path()).size(), 1);
    session->close();
}

// The file is in format 1 in one case and already in format 2 in the other; both must end as a
// readable version-2 file with version 2 recorded.
TEST(UpgradeDialogs, MigrationRewritesVersion1FilesAndRecordsTheVersion) {
    const struct {
        int format;
    } cases[] = {{1}, {2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        QTemporaryDir dir;
        const QString dataDir = dir.filePath("data");
        VaultBuilder vault(dataDir, kPassword, VaultKind::v3, c.format);
        // Nine bytes past 1 MiB, so a format-1 file needs a second piece, and that piece is very
        // short.
        const QByteArray content = patternBytes(1048576 + 9);
        const QString id = vault.addFile(vault.name(), "/sdcard/a.bin", content);
        vault.db().close();
        QWidget window;
        window.show();
        const std::shared_ptr<OpenVault> session = openFixtureVault(vault, kPassword);
        // Zero in both cases, so the 2 read afterwards was recorded by this run, even where the
        // file was in format 2 from the start.
        ASSERT_EQ(session->persistence()->currentEncVersion(), 0);

        await(runV2MigrationIfNeeded(&window, session));
        EXPECT_EQ(fileFormatVersion(vault.itemPath(id)), 2);
        EXPECT_EQ(readAndDecrypt(vault.itemPath(id), *vault.key()), content);
        EXPECT_EQ(session->persistence()->currentEncVersion(), 2);
        // Lets queued events run before looking for a dialog left behind.
        QApplication::processEvents();
        EXPECT_EQ(window.findChild<detail::WorkDialog*>("workDialog"), nullptr);
        session->close();
    }
}
