// SPDX-License-Identifier: GPL-3.0-or-later
// Helper program for the interrupted-sort test: opens a legacy vault as the vault
// screen does, lists its root, sorts it by the given mode and leaves the vault,
// which waits for the positions' background write. Exit status 0 when all of
// that completed.
//   store_sort_probe VAULT_PATH PASSWORD MODE
#include "Await.h"

#include "core/crypto/SecureBytes.h"
#include "core/vault/VaultFolderModel.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

using namespace ombrel;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: store_sort_probe VAULT_PATH PASSWORD MODE\n", stderr);
        return 2;
    }
    const QString vaultPath = QString::fromLocal8Bit(argv[1]);
    const QFileInfo where(vaultPath);
    const auto vault = OpenVault::make(secureUtf8(QString::fromLocal8Bit(argv[2])),
                                       VaultHit{where.fileName(), where.path(), {}, {}, {}});
    VaultFolderModel model(vault);
    try {
        if (test::await(vault->open())) return 4;
        int listed = -1;
        test::await(model.reloadCurDir([&listed](int count, int) { listed = count; }));
        model.vaultCfg.sortingMode = QByteArray(argv[3]).toInt();
        if (!test::await(model.sortCurDirFileInfo())) return 3;
        // Leaving the vault: the database closes once the positions are stored.
        vault->close();
        std::printf("%d\n", listed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
