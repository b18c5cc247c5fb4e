// SPDX-License-Identifier: GPL-3.0-or-later
// Brings a vault to the current key and file format without a window: the same
// jobs the vault screen runs, with one progress line per file.
#include "Commands.h"
#include "VaultLookup.h"

#include "core/Errors.h"
#include "core/crypto/SecureBytes.h"
#include "core/store/Persistence.h"
#include "core/vault/OpenVault.h"
#include "core/vault/V2Migration.h"
#include "core/vault/VaultUpgrade.h"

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

    const std::shared_ptr<OpenVault> vault = OpenVault::make(secureUtf8(password), *std::move(found));
    if (test::await(vault->open())) throw OmbrelError("cannot open the vault");

    if (vaultNeedsUpgrade(*vault->persistence(), vault->name())) {
        VaultUpgrade upgrade;
        upgrade.dataDir = dataDir;
        upgrade.password = password;
        upgrade.onProgress = printProgress;
        vault->moveToUpgraded(test::await(upgrade.run(vault->persistence(), vault->name())));
        if (vaultNeedsUpgrade(*vault->persistence(), vault->name()))
            throw OmbrelError("The encryption upgrade could not be completed. Open the vault again to retry.");
    }

    const std::shared_ptr<Persistence>& db = vault->persistence();
    if (db->currentEncVersion() < 2) {
        V2Migration migration;
        migration.files = v1FilesToMigrate(vault->path());
        migration.key = vault->key();
        migration.onProgress = printProgress;
        if (!migration.files.isEmpty() && !test::await(migration.run()))
            throw OmbrelError(QStringLiteral("%1 of %2 files could not be upgraded; they are kept as they were")
                                  .arg(migration.failures)
                                  .arg(migration.files.size()));
        db->setCurrentEncVersion();
    }
    // Only the database is closed: ending the session would also empty the share cache,
    // which stays until the vault is left in the program.
    db->close();
    return 0;
}

} // namespace ombrel::tool
