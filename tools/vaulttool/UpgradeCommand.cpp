// Brings a vault to the current key and file format without a window: the same
// jobs the vault screen runs, with one progress line per file.
#include "Commands.h"
#include "VaultLookup.h"

#include "Errors.h"
#include "store/Persistence.h"
#include "vault/V2Migration.h"
#include "vault/VaultUpgrade.h"

#include "Await.h"
#include <QDir>

#include <cstdio>

namespace ombrel::tool {

namespace {

void printProgress(int done, int total) {
    std::printf("%d / %d\n", done, total);
    std::fflush(stdout);
}

} // namespace

int upgradeCommand(const Args& args) {
    const QString dataDir = QDir(args.required("data-dir")).absolutePath();
    const QString password = readPasswordFile(args.required("password-file"));
    auto found = findVault(dataDir, password);
    if (!found) throw OmbrelError("no vault in " + dataDir + " opens with this password");

    auto db = std::make_shared<Persistence>(found->path);
    if (!db->init()) throw OmbrelError("cannot open the vault database");
    AesKey key = found->key;
    QString vaultPath = found->path;

    if (vaultNeedsUpgrade(*db, found->name)) {
        VaultUpgrade upgrade;
        upgrade.dataDir = dataDir;
        upgrade.password = password;
        upgrade.onProgress = printProgress;
        VaultKeyResult result = test::await(upgrade.run(db, found->name));
        db = result.persistence;
        key = result.key;
        vaultPath = QDir(dataDir).filePath(result.folderName);
        if (db->loadCfgValue("upgrade"))
            throw OmbrelError("The encryption upgrade could not be completed. Open the vault again to retry.");
    }

    if (db->currentEncVersion() < 2) {
        V2Migration migration;
        migration.files = v1FilesToMigrate(vaultPath);
        migration.key = key;
        migration.onProgress = printProgress;
        if (!migration.files.isEmpty() && !test::await(migration.run()))
            throw OmbrelError(QStringLiteral("%1 of %2 files could not be upgraded; they are kept as they were")
                                  .arg(migration.failures)
                                  .arg(migration.files.size()));
        db->setCurrentEncVersion();
    }
    db->close();
    return 0;
}

} // namespace ombrel::tool
