// Helper program for the interrupted-sort test: opens a legacy vault as the vault
// screen does, lists its root, sorts it by the given mode and leaves the vault,
// which waits for the positions' background write. Exit status 0 when all of
// that completed.
//   store_sort_probe VAULT_PATH PASSWORD MODE
#include "Await.h"

#include "crypto/AesEncrypt.h"
#include "store/DiskVaultFiles.h"
#include "store/GlobalSharedData.h"

#include <QCoreApplication>

#include <cstdio>

using namespace ombrel;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: store_sort_probe VAULT_PATH PASSWORD MODE\n", stderr);
        return 2;
    }
    const QString vaultPath = QString::fromLocal8Bit(argv[1]);
    gAesEnc = std::make_shared<const AesEncrypt>(QString::fromLocal8Bit(argv[2]));
    GlobalSharedData model;
    try {
        model.persistence = std::make_shared<Persistence>(vaultPath);
        model.persistence->init();
        model.vaultFiles = DiskVaultFiles::instance();
        model.vaultPath = vaultPath;
        model.curDir = vaultPath;
        int listed = -1;
        test::await(model.reloadCurDir([&listed](int count, int) { listed = count; }));
        model.vaultCfg.sortingMode = QByteArray(argv[3]).toInt();
        if (!test::await(model.sortCurDirFileInfo())) return 3;
        // Leaving the vault: the database closes once the positions are stored.
        model.persistence->close();
        std::printf("%d\n", listed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
