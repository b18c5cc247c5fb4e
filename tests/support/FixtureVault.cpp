// SPDX-License-Identifier: GPL-3.0-or-later
#include "FixtureVault.h"

#include "Await.h"
#include "TempDir.h"
#include "core/crypto/SecureBytes.h"

#include <QFileInfo>

namespace ombrel::test {

// Builds a vault with a fixed tree of folders and files and turns it into a session, either still
// closed or opened. The constructor gives the builder the password of the chosen kind, then adds
// the items one by one and keeps each returned id in a member. fixtureSession packs the builder's
// name, folder and secrets into a VaultHit; openFixtureVault takes that session and waits for its
// open() to finish.
QString FixtureVault::password(VaultKind kind) {
    return kind == VaultKind::legacy ? QStringLiteral("12\\times34") : QStringLiteral("\\frac{7}{8}+9");
}

FixtureVault::FixtureVault(const QString& dataDir, VaultKind kind)
    : vault(dataDir, password(kind), kind, kind == VaultKind::legacy ? 1 : 2) {
    // The vault's name serves as the parent id of the root items.
    const QString root = vault.name();
    trips = vault.addFolder(root, QStringLiteral("Trips"));
    docs = vault.addFolder(root, QStringLiteral("Docs"));
    sunset = vault.addFile(root, QStringLiteral("C:\\Pictures\\sunset.jpg"), makeJpeg(640, 480, 1));
    notes = vault.addFile(root, QStringLiteral("C:\\Docs\\notes.txt"), patternBytes(3000, 2));
    // The clip needs a NewItem because it carries its own thumbnail and duration (75000 ms is 75
    // s).
    NewItem video{QStringLiteral("C:\\Videos\\clip.mp4"), patternBytes(70000, 3)};
    video.thumbnail = makeJpeg(320, 180, 4);
    video.videoDurationMs = 75000;
    clip = vault.add(root, video);
    garden = vault.addFile(root, QStringLiteral("C:\\Pictures\\garden.jpg"), makeJpeg(800, 600, 5));
    report = vault.addFile(root, QStringLiteral("C:\\Docs\\report.pdf"), patternBytes(12000, 6));

    // A folder must be added before its contents, since its id is their parent: trips, then beach,
    // then wave.
    beach = vault.addFolder(trips, QStringLiteral("Beach"));
    wave = vault.addFile(beach, QStringLiteral("C:\\Pictures\\wave.jpg"), makeJpeg(400, 300, 7));
    mountain = vault.addFile(trips, QStringLiteral("C:\\Pictures\\mountain.jpg"), makeJpeg(500, 500, 8));
    map = vault.addFile(trips, QStringLiteral("C:\\Docs\\map.txt"), patternBytes(500, 9));
    letter = vault.addFile(docs, QStringLiteral("C:\\Docs\\letter.txt"), patternBytes(800, 10));
}

std::shared_ptr<OpenVault> fixtureSession(const VaultBuilder& vault, const QString& password,
                                          std::shared_ptr<VaultFiles> files) {
    VaultHit hit;
    hit.folderName = vault.name();
    hit.dataDir = QFileInfo(vault.vaultPath()).path();
    hit.secrets = vault.secrets();
    std::shared_ptr<OpenVault> session = OpenVault::make(secureUtf8(password), std::move(hit));
    // The source is swapped before anyone can open the session; a null one leaves the session as
    // made.
    if (files) session->_useFiles(std::move(files));
    return session;
}

std::shared_ptr<OpenVault> openFixtureVault(const VaultBuilder& vault, const QString& password,
                                            std::shared_ptr<VaultFiles> files) {
    std::shared_ptr<OpenVault> session = fixtureSession(vault, password, std::move(files));
    // A value from open() means failure here.
    if (await(session->open()).has_value()) qFatal("the fixture vault does not open");
    return session;
}

} // namespace ombrel::test
