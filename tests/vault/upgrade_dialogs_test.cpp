#include "Await.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "crypto/EncryptedFileHeader.h"
#include "crypto/VaultFileReader.h"
#include "crypto/VaultNames.h"
#include "store/GlobalSharedData.h"
#include "store/Persistence.h"
#include "vault/UpgradeDialogs.h"
#include "vault/WorkDialog.h"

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

const QString kPassword = QStringLiteral("6.02\\times10^{23}");

// Opens a vault as the vault screen does before it runs the jobs.
void enter(const QString& dataDir, const VaultBuilder& vault) {
    gsd.dataDir = dataDir;
    gsd.vaultPath = vault.vaultPath();
    gsd.curDir = vault.vaultPath();
    gsd.setPassword(kPassword);
    gsd.persistence = std::make_shared<Persistence>(vault.vaultPath());
    ASSERT_TRUE(gsd.persistence->init());
    gAesEnc = vault.key();
}

void leave() {
    if (gsd.persistence) gsd.persistence->close();
    gsd.persistence.reset();
    gAesEnc.reset();
}

} // namespace

TEST(UpgradeDialogs, TheKeyUpgradeHandsItsResultToTheOpenVault) {
    QTemporaryDir dir;
    const QString dataDir = dir.filePath("data");
    VaultBuilder vault(dataDir, kPassword, VaultKind::legacy, 1);
    const QByteArray photo = makeJpeg(40, 30);
    const QString id = vault.addFile(vault.name(), "/sdcard/DCIM/p.jpg", photo);
    vault.db().close();
    QWidget window;
    window.show();
    enter(dataDir, vault);

    // Escape does not close the dialog while the job runs.
    auto shown = showVaultUpgradeDialog(&window, kPassword);
    auto* dialog = window.findChild<_WorkDialog*>("workDialog");
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->stillShown());
    EXPECT_TRUE(await(std::move(shown)));
    await(waitForRunningUpgrade());

    const QString name = QFileInfo(gsd.vaultPath).fileName();
    EXPECT_EQ(parseVaultName(name).kind, 3);
    EXPECT_EQ(gsd.curDir, gsd.vaultPath);
    EXPECT_EQ(QFileInfo(gsd.vaultPath).absolutePath(), QDir(dataDir).absolutePath());
    ASSERT_TRUE(gAesEnc && gAesEnc->isDataKey());
    EXPECT_EQ(readAndDecrypt(gsd.vaultPath + "/" + id, *gAesEnc), photo);
    EXPECT_FALSE(gsd.persistence->loadCfgValue("upgrade").has_value());
    EXPECT_EQ(gsd.persistence->loadCurDirItemStubs(gsd.vaultPath).size(), 1);
    leave();
}

TEST(UpgradeDialogs, MigrationRewritesVersion1FilesAndRecordsTheVersion) {
    const struct {
        int format;
    } cases[] = {{1}, {2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        QTemporaryDir dir;
        const QString dataDir = dir.filePath("data");
        VaultBuilder vault(dataDir, kPassword, VaultKind::v3, c.format);
        const QByteArray content = patternBytes(1048576 + 9);
        const QString id = vault.addFile(vault.name(), "/sdcard/a.bin", content);
        vault.db().close();
        QWidget window;
        window.show();
        enter(dataDir, vault);
        ASSERT_EQ(gsd.persistence->currentEncVersion(), 0);

        await(runV2MigrationIfNeeded(&window));
        EXPECT_EQ(fileFormatVersion(vault.itemPath(id)), 2);
        EXPECT_EQ(readAndDecrypt(vault.itemPath(id), *vault.key()), content);
        EXPECT_EQ(gsd.persistence->currentEncVersion(), 2);
        QApplication::processEvents();
        EXPECT_EQ(window.findChild<_WorkDialog*>("workDialog"), nullptr);
        leave();
    }
}
