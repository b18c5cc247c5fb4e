#pragma once

#include "VaultBuilder.h"

#include <QString>
#include <QStringList>

namespace ombrel::test {

// The vault the screen tests open, in a legacy V1 or a version-3 V2 flavour:
//   Trips/            folder: Beach/ (wave.jpg), mountain.jpg, map.txt
//   Docs/             folder: letter.txt
//   sunset.jpg        picture with a thumbnail
//   notes.txt         not a picture
//   clip.mp4          video of 75 s with a thumbnail
//   garden.jpg        picture with a thumbnail
//   report.pdf        not a picture
// Root items are stored in this order; the five root files have distinct sizes.
struct FixtureVault {
    FixtureVault(const QString& dataDir, VaultKind kind);

    static QString password(VaultKind kind);

    VaultBuilder vault;
    QString trips, beach, docs;                     // folder fileIDs
    QString wave, mountain, map, letter;            // files inside the folders
    QString sunset, notes, clip, garden, report;    // root files
    QStringList rootOrder() const { return {trips, docs, sunset, notes, clip, garden, report}; }
};

// Puts a vault on this PC into the shared state as entering it does, with its
// database open and the root shown (not yet listed).
void enterFixtureVault(const VaultBuilder& vault, const QString& password);
// Closes the vault and clears what entering it set.
void leaveFixtureVault();

} // namespace ombrel::test
