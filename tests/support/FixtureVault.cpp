#include "FixtureVault.h"

#include "TempDir.h"
#include "crypto/AesEncrypt.h"
#include "store/DiskVaultFiles.h"
#include "store/GlobalSharedData.h"
#include "store/Persistence.h"

namespace ombrel::test {

QString FixtureVault::password(VaultKind kind) {
    return kind == VaultKind::legacy ? QStringLiteral("12\\times34") : QStringLiteral("\\frac{7}{8}+9");
}

FixtureVault::FixtureVault(const QString& dataDir, VaultKind kind)
    : vault(dataDir, password(kind), kind, kind == VaultKind::legacy ? 1 : 2) {
    const QString root = vault.name();
    trips = vault.addFolder(root, QStringLiteral("Trips"));
    docs = vault.addFolder(root, QStringLiteral("Docs"));
    sunset = vault.addFile(root, QStringLiteral("C:\\Pictures\\sunset.jpg"), makeJpeg(640, 480, 1));
    notes = vault.addFile(root, QStringLiteral("C:\\Docs\\notes.txt"), patternBytes(3000, 2));
    NewItem video{QStringLiteral("C:\\Videos\\clip.mp4"), patternBytes(70000, 3)};
    video.thumbnail = makeJpeg(320, 180, 4);
    video.videoDurationMs = 75000;
    clip = vault.add(root, video);
    garden = vault.addFile(root, QStringLiteral("C:\\Pictures\\garden.jpg"), makeJpeg(800, 600, 5));
    report = vault.addFile(root, QStringLiteral("C:\\Docs\\report.pdf"), patternBytes(12000, 6));

    beach = vault.addFolder(trips, QStringLiteral("Beach"));
    wave = vault.addFile(beach, QStringLiteral("C:\\Pictures\\wave.jpg"), makeJpeg(400, 300, 7));
    mountain = vault.addFile(trips, QStringLiteral("C:\\Pictures\\mountain.jpg"), makeJpeg(500, 500, 8));
    map = vault.addFile(trips, QStringLiteral("C:\\Docs\\map.txt"), patternBytes(500, 9));
    letter = vault.addFile(docs, QStringLiteral("C:\\Docs\\letter.txt"), patternBytes(800, 10));
}

void enterFixtureVault(const VaultBuilder& vault, const QString& password) {
    gsd.setPassword(password);
    gsd.vaultPath = vault.vaultPath();
    gsd.curDir = vault.vaultPath();
    gsd.persistence = std::make_shared<Persistence>(vault.vaultPath());
    if (!gsd.persistence->init()) qFatal("cannot open the fixture vault's database");
    gsd.vaultFiles = DiskVaultFiles::instance();
    gAesEnc = vault.key();
}

void leaveFixtureVault() {
    if (gsd.persistence) gsd.persistence->close();
    gsd.persistence = std::make_shared<Persistence>();
    gsd.vaultFiles = DiskVaultFiles::instance();
    gsd.resetForLogout();
    gsd.setPassword(QString());
    gsd.secrets.reset();
    gsd.vaultPath.clear();
    gsd.curDir.clear();
    gAesEnc.reset();
}

} // namespace ombrel::test
