// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class OpenVault;

// Where an add run stands, reported on the thread that started it.
struct AddProgress {
    QString name;          // the source being added (its path below the chosen item)
    qint64 bytesDone = 0;  // of every file of the run
    qint64 bytesTotal = 0;
    int filesDone = 0;     // items finished (added or failed)
    int filesTotal = 0;    // items of the run: files and folders
};

// A source that was not added, and why.
struct AddFailure {
    QString name;   // its path below the chosen item ("Holidays/beach.jpg")
    QString reason; // the text a screen shows
};

struct AddResult {
    int added = 0;             // items now in the vault (files and folders)
    QList<AddFailure> failed;  // skipped; nothing of them is in the vault
    // Added, but the original was kept: it could not be read back and matched, or removed.
    QList<AddFailure> notRemoved;
    bool cancelled = false; // stopped before every source was taken
};

// The one line that tells how a run ended: "Added 12", "Added 12, 1 failed: name: reason".
QString addSummary(const AddResult& result);

// Why files cannot be added to this vault, or none when they can: only a vault on
// this PC, opened, whose key upgrade is done.
std::optional<QString> addRefusal(const OpenVault& vault);

// One run that encrypts files and folders of this PC into a folder of an open vault
// on this PC. Each file becomes one item: its encrypted file is written under a
// temporary name, synced and renamed into place before its row is written, so an
// interrupted run leaves each item whole or invisible. A source that fails is
// skipped and named; the others go on. Encryption, type detection and thumbnails run
// on worker threads; progress comes back on the calling thread.
class AddToVault {
public:
    std::shared_ptr<OpenVault> vault;
    QString intoFolder;  // the vault folder's path (the vault's path or a folder below it)
    QStringList sources; // files and folders on this PC, added in this order
    // Deletes each original file once its item is written and reads back with the same
    // hash; an added folder is removed when it is left empty. A normal delete.
    bool removeOriginals = false;
    std::function<void(const AddProgress&)> onProgress = [](const AddProgress&) {};
    // Asked before each item and while a file is written; false stops the run: the file
    // under way is dropped, the items done stay.
    std::function<bool()> shouldContinue = [] { return true; };

    // Throws OmbrelError with addRefusal's text when the vault cannot take files, and
    // when intoFolder is not a folder of it.
    QCoro::Task<AddResult> run();
};

// Makes an empty folder item named `name` in the vault folder `parentFolder`, after its
// last item; the new folder's path. Throws OmbrelError (a name that is empty or not
// a single component, or the refusals above) and FileSystemError.
QCoro::Task<QString> createVaultFolder(std::shared_ptr<OpenVault> vault, QString parentFolder, QString name);

// Deletes the temporary files an interrupted add run left in a vault folder on this PC.
void removeAddLeftovers(const QString& vaultPath);

} // namespace ombrel
