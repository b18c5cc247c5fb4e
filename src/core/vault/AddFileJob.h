// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/store/FileType.h"
#include "core/store/ItemTime.h"
#include "core/vault/AddSources.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace ombrel {

// What the jobs of one add run share with the run: bytes read so far, the stop
// request, and a wake-up for the run's thread (called on workers, at most one pending).
struct AddRunSignals {
    std::atomic<qint64> bytesDone{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> wakePending{false};
    std::function<void()> wake;

    void addBytes(qint64 n);
};

// How a file is to be added.
struct AddFileOrder {
    QString source;   // the file on this PC
    QString tmpPath;  // where it is written first: in the vault folder, ending in "tmp"
    QString target;   // the item's entry
    AesKey key;
    bool hashPlaintext = false; // for reading it back before the original is removed
    std::shared_ptr<AddRunSignals> run;
};

// What became of it. When `problem` is set or `stopped`, nothing of it is left in the vault.
struct AddedFile {
    SourceProblem problem = SourceProblem::none;
    bool stopped = false;
    FileType type = FileType::na;
    qint64 size = 0;
    ItemTime modified;
    qint64 modifiedNs = 0; // for checking that the original is unchanged before removing it
    int picW = 0;
    int picH = 0;
    qint64 durationMs = 0;
    QByteArray thumbnail; // JPEG; empty when the kind has none
    QByteArray sha256;    // of the plaintext, when asked for
};

// Reads the file once, encrypting it as a version-2 file into tmpPath while its kind
// is worked out (picture, video, PDF, text) and its thumbnail made in memory; syncs
// it and renames it to target. Blocking: for a worker.
AddedFile addFileToVault(const AddFileOrder& order);

// Removes the original of an added item once the item decrypts to the same bytes
// (SHA-256) and the original still has the size and time it was read with. False
// when it was kept; `mismatch` then says whether the copy did not match.
bool removeOriginalAfterCheck(const QString& item, const AesEncrypt& key, const QString& source,
                              const AddedFile& added, bool& mismatch);

} // namespace ombrel
