// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VaultBuilder.h"
#include "core/vault/OpenVault.h"

#include <QString>
#include <QStringList>

#include <memory>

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

// The session the calculator's lookup hands over for a vault on this PC (a version-3
// vault's secrets included), not yet opened. With `files`, the session reads through
// them instead (a test's phone-like source).
std::shared_ptr<OpenVault> fixtureSession(const VaultBuilder& vault, const QString& password,
                                          std::shared_ptr<VaultFiles> files = {});
// fixtureSession, opened: its database open and its key set. Aborts the test program
// when the vault does not open. Tests end it with close().
std::shared_ptr<OpenVault> openFixtureVault(const VaultBuilder& vault, const QString& password,
                                            std::shared_ptr<VaultFiles> files = {});

} // namespace ombrel::test
