// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace ombrel {

class OpenVault;
class Persistence;
class VaultFiles;

// The outcome of writing one decrypted file. `outputRefused` marks a failure to
// create the output at all (the folder does not let us write), which a screen
// may show as a permission problem rather than as a damaged item.
struct DecryptResult {
    bool ok = false;
    QString error; // empty when ok
    bool outputRefused = false;
    QString item; // the name of the item that failed, once a caller has named it

    static DecryptResult success() { return {true, {}, false, {}}; }
    static DecryptResult failure(QString error, bool outputRefused = false) {
        return {false, std::move(error), outputRefused, {}};
    }
    // "name: error", or the error alone for a failure not yet named.
    QString described() const {
        return item.isEmpty() ? error : item + QStringLiteral(": ") + error;
    }
};

// Where a vault's items are read from: its file source and its database.
struct VaultSource {
    std::shared_ptr<VaultFiles> files;
    std::shared_ptr<Persistence> db;

    static VaultSource of(const OpenVault& vault);
    // Whether files lie on this PC (the only source that may be changed), so that
    // they can be read at any position.
    bool onDisk() const;
};

// Fraction 0..1 of the current file written; called on the UI thread.
using ProgressFn = std::function<void(double)>;

// What happens when the output's name is taken by the time the file is complete.
enum class ExistingOutput { keep, replace };

// Whether a path of this PC stays within the system's limits: no component longer
// than NAME_MAX bytes, the whole (made absolute) shorter than PATH_MAX bytes. Checked
// before a file or folder is made, so that a name too long fails alike everywhere.
bool pathFitsLimits(const QString& path);
// The same for a decrypted copy, whose temporary file lies beside it under a name
// of its own.
bool outputPathFitsLimits(const QString& outputPath);

// Decrypts one vault file into `outputPath`. The plaintext goes to a hidden
// temporary file in the output's folder and takes the output's name only when it
// is complete, so a failed or interrupted output never stays behind. A file of
// the output's name is never overwritten with ExistingOutput::keep (the result
// then fails); one beyond the path limits fails with "path too long" and nothing
// is made. Files on disk are decrypted on a worker thread; other sources are
// decoded piece by piece as their bytes arrive.
QCoro::Task<DecryptResult> decryptAndWrite(QString vaultFile, QString outputPath, AesKey key,
                                           ProgressFn progress, VaultSource source,
                                           ExistingOutput existing = ExistingOutput::keep);

} // namespace ombrel
