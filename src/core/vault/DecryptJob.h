// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/EncFileInfo.h"
#include "core/vault/DecryptAndWrite.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

enum class DecryptStatus { toStart, decrypting, finished };

namespace detail {

// The path for a decrypted copy named `name` in `folder` that takes no existing
// name: folder/name, else base(1)ext, base(2)ext, … where ext is the name's part
// from its last "." (so .profile gives (1).profile and notes gives notes(1)).
QString freeExportPath(const QString& folder, const QString& name);

} // namespace detail

// Whether a destination folder cannot take the copies: the file-system root, or
// a folder where no file can be created. The screen shows its permission message.
bool exportDestinationRefused(const QString& folder);

// The files below the given vault paths, counted through the vault source: 1 for
// a file, the files of a recursive listing for a folder, 0 for what cannot be listed.
QCoro::Task<int> countExportFiles(QStringList paths, VaultSource source);

// Writes decrypted copies of vault items (files and whole folder trees) into a
// folder of this PC under their original names. Holds what the export screen
// shows; the screen sets the callbacks and answers the questions. Held by
// shared_ptr: a running export keeps its job alive after the screen has gone.
class DecryptJob : public std::enable_shared_from_this<DecryptJob> {
public:
    DecryptJob(QStringList items, QString destination, VaultSource source, AesKey key);

    const QStringList items;   // vault paths, in the order to export them
    const QString destination; // a folder of this PC

    DecryptStatus status = DecryptStatus::toStart;
    EncFileInfo current;                  // the record of the item being written
    std::optional<EncFileInfo> firstItem; // the first item's record, before any is written
    int total = 0;                        // files to write, once counted
    int handled = 0;                      // files attempted so far
    int decrypted = 0;                    // files written
    int failed = 0;                       // files and folders that could not be written
    QString firstFailure;                 // the first of them, "name: error"
    double itemProgress = 0.0;            // of the file being written

    // The screen redraws from the fields above.
    std::function<void()> onChanged = [] {};
    // "Failed to decrypt … do you want to continue?": yields whether to go on.
    // Without an answer the export stops at the first failure. Failures passed to
    // the callbacks carry the failed item's name.
    std::function<QCoro::Task<bool>(DecryptResult failure)> askContinue;
    // A failure of the last selected item, which is only reported.
    std::function<void(DecryptResult failure)> onLastItemFailed = [](DecryptResult) {};

    // Counts the total and reads the first item's record. Call when the screen opens.
    QCoro::Task<void> prepare();
    // Exports the items in order; status becomes finished at the end or on a stop.
    QCoro::Task<void> decryptSelectedItems();
    // No further file is started; the one being written is finished.
    void stop() { _stopped = true; }
    bool stopped() const { return _stopped; }

    // Each failed item is counted in `failed` (never in `decrypted`) and named in
    // the result.
    QCoro::Task<DecryptResult> decryptFile(QString vaultPath, QString folder);
    QCoro::Task<DecryptResult> decryptFolder(QString vaultPath, QString folder);

private:
    std::optional<EncFileInfo> record(const QString& vaultPath) const;
    DecryptResult failedItem(DecryptResult failure, const QString& name);
    QCoro::Task<bool> shouldContinue(DecryptResult failure);

    VaultSource _source;
    AesKey _key;
    bool _stopped = false;
};

} // namespace ombrel
