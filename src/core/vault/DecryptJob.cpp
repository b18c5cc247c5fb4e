// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/DecryptJob.h"

#include "core/Errors.h"
#include "core/store/Persistence.h"
#include "core/store/SafeName.h"
#include "core/store/VaultFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace ombrel {

namespace {

// Folders count as taken too: a copy cannot be written over a folder, and a
// dangling link is never followed to wherever it points.
bool taken(const QString& path) {
    // exists() follows a link to its target and is false when the target is gone, so isSymLink()
    // has to catch a dangling link separately.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The name of an item's copy: the last component of its original name, made safe
// as one path component; the item's fileID when the record has no usable name.
QString copyName(const std::optional<EncFileInfo>& record, const QString& fileID) {
    // Only the last component is used, so folders in the recorded original path never lead the
    // copy to another place.
    const QString name = record ? lastPathComponent(record->origPath()) : QString();
    return safePathComponent(name.isEmpty() ? fileID : name, fileID);
}

} // namespace

// The extension starts at the last dot: for a taken a.tar.gz, base is "a.tar" and ext is ".gz", so
// the next candidate is a.tar(1).gz. The name is free only at the moment of the check. decryptFile
// relies on decryptAndWrite to refuse a name taken later.
QString detail::freeExportPath(const QString& folder, const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot < 0 ? name : name.first(dot);
    const QString ext = dot < 0 ? QString() : name.sliced(dot);
    QString candidate = folder + u'/' + name;
    for (int n = 1; taken(candidate); ++n)
        candidate = folder + u'/' + base + u'(' + QString::number(n) + u')' + ext;
    return candidate;
}

// cleanPath also turns spellings such as "/home/.." into "/", so the root is refused however it is
// written, even for a user who may write there.
bool exportDestinationRefused(const QString& folder) {
    if (folder == u"/" || folder == u"\\" || QDir::cleanPath(folder) == u"/") return true;
    // Making a file needs both write and search permission on the folder. A folder that does not
    // exist fails here as well.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0;
}

QCoro::Task<int> countExportFiles(QStringList paths, VaultSource source) {
    int count = 0;
    for (const QString& path : paths) {
        bool dir = false;
        // When the probe throws, dir stays false and the path counts as one file.
        // decryptSelectedItems treats such a path the same way, so the total matches what it will
        // attempt.
        try {
            auto probe = source.files->isDir(path);
            dir = co_await probe;
        } catch (const std::exception&) {
        }
        if (!dir) {
            ++count;
            continue;
        }
        // A list of folders still to visit takes the place of recursion. A folder with two files
        // and a subfolder of three adds 2, then 3. A listing that throws adds nothing and the
        // remaining folders are still visited.
        QStringList folders{path};
        while (!folders.isEmpty()) {
            const QString folder = folders.takeLast();
            try {
                auto listing = source.files->list(folder);
                const QList<VaultDirEntry> entries = co_await listing;
                for (const VaultDirEntry& entry : entries)
                    if (entry.isDir)
                        folders << entry.path;
                    else
                        ++count;
            } catch (const std::exception&) {
            }
        }
    }
    co_return count;
}

DecryptJob::DecryptJob(QStringList items_, QString destination_, VaultSource source, AesKey key)
    : items(std::move(items_)), destination(std::move(destination_)), _source(std::move(source)),
      _key(std::move(key)) {}

// A missing database and a record that fails to load look alike to callers: no record, which costs
// the item its original name but does not stop its export.
std::optional<EncFileInfo> DecryptJob::record(const QString& vaultPath) const {
    if (!_source.db) return std::nullopt;
    try {
        return _source.db->loadItemInfo(lastPathComponent(vaultPath), _key);
    } catch (const std::exception&) {
        return std::nullopt; // written under its fileID
    }
}

// The name must be set before described() is called, or firstFailure would lack it. Call this once
// per failure: decryptFolder passes a failed entry's result upwards as it is, so the entry is not
// counted twice.
DecryptResult DecryptJob::failedItem(DecryptResult failure, const QString& name) {
    failure.item = name;
    ++failed;
    if (firstFailure.isEmpty()) firstFailure = failure.described();
    return failure;
}

QCoro::Task<void> DecryptJob::prepare() {
    // Held across the awaits so that the job outlives its screen. This needs a job that a
    // shared_ptr already owns.
    auto self = shared_from_this();
    if (!items.isEmpty()) firstItem = record(items.first());
    auto counting = countExportFiles(items, _source);
    total = co_await counting;
    onChanged();
}

QCoro::Task<bool> DecryptJob::shouldContinue(DecryptResult failure) {
    if (!askContinue) co_return false;
    auto answer = askContinue(std::move(failure));
    co_return co_await answer;
}

QCoro::Task<void> DecryptJob::decryptSelectedItems() {
    auto self = shared_from_this();
    status = DecryptStatus::decrypting;
    onChanged();
    // _stopped is read again before each item, since stop() can be called while an await is
    // pending.
    for (qsizetype i = 0; i < items.size() && !_stopped; ++i) {
        const QString path = items[i];
        bool dir = false;
        try {
            auto probe = _source.files->isDir(path);
            dir = co_await probe;
        } catch (const std::exception&) {
        }
        auto writing = dir ? decryptFolder(path, destination) : decryptFile(path, destination);
        const DecryptResult result = co_await writing;
        if (result.ok) continue;
        // After a stop, a failure is neither reported nor asked about; it stays visible only
        // through the counters.
        if (_stopped) break;
        // Nothing follows the last item, so there is no choice to offer and the failure is only
        // reported.
        if (i + 1 == items.size()) {
            onLastItemFailed(result);
            break;
        }
        auto asking = shouldContinue(result);
        if (!co_await asking) break;
    }
    // Reached after a stop or a refusal to continue as well, so finished does not mean that all
    // items were written.
    status = DecryptStatus::finished;
    onChanged();
}

QCoro::Task<DecryptResult> DecryptJob::decryptFile(QString vaultPath, QString folder) {
    auto self = shared_from_this();
    itemProgress = 0.0;
    const QString fileID = lastPathComponent(vaultPath);
    const std::optional<EncFileInfo> found = record(vaultPath);
    // Without a usable record, current keeps the previous item's data.
    if (found && !found->origPath().isEmpty()) current = *found;
    onChanged();

    const QString name = copyName(found, fileID);
    const QString target = detail::freeExportPath(folder, name);
    // The progress callback holds the job weakly, so a copy of it that outlives this coroutine
    // neither keeps the job alive nor touches a deleted one.
    std::weak_ptr<DecryptJob> weak = self;
    ProgressFn progress = [weak](double fraction) {
        if (auto job = weak.lock()) {
            job->itemProgress = fraction;
            job->onChanged();
        }
    };
    DecryptResult result;
    try {
        auto writing = decryptAndWrite(vaultPath, target, _key, progress, _source);
        result = co_await writing;
    } catch (const std::exception& e) {
        // Whatever a source throws is this item's failure, never the job's end.
        result = DecryptResult::failure(errorText(e));
    }
    // Failed files count as handled too, so handled can reach total. A folder that fails as a
    // whole raises failed but not handled, because total counts files only.
    ++handled;
    if (result.ok)
        ++decrypted;
    else
        result = failedItem(std::move(result), name);
    onChanged();
    co_return result;
}

// Walks the tree by calling itself for subfolders and decryptFile for files. Unlike a file, a
// folder gets no "(1)" name: an existing folder of that name is reused, and only files that clash
// inside it are renamed.
QCoro::Task<DecryptResult> DecryptJob::decryptFolder(QString vaultPath, QString folder) {
    auto self = shared_from_this();
    const QString fileID = lastPathComponent(vaultPath);
    const QString name = copyName(record(vaultPath), fileID);
    const QString target = folder + u'/' + name;
    // Listed before the copy's folder exists, so a copy made inside the vault
    // folder itself is not listed again as one of its entries.
    QList<VaultDirEntry> entries;
    try {
        auto listing = _source.files->list(vaultPath);
        entries = co_await listing;
    } catch (const std::exception& e) {
        co_return failedItem(DecryptResult::failure(errorText(e)), name);
    }
    if (!pathFitsLimits(target))
        co_return failedItem(DecryptResult::failure(QStringLiteral("path too long")), name);
    // The failure counts as a refused output only when nothing has the target's name. If a file is
    // in the way, the name is the problem and not the permissions.
    if (!QDir().mkpath(target) || !QFileInfo(target).isDir())
        co_return failedItem(
            DecryptResult::failure(QStringLiteral("cannot create the folder %1").arg(target),
                                   !taken(target)),
            name);
    for (const VaultDirEntry& entry : std::as_const(entries)) {
        // Returned without failedItem, so a stop does not raise the failed count. The callers
        // check _stopped before they ask about a result.
        if (_stopped) co_return DecryptResult::failure(QStringLiteral("stopped"));
        auto writing =
            entry.isDir ? decryptFolder(entry.path, target) : decryptFile(entry.path, target);
        const DecryptResult result = co_await writing;
        if (result.ok) continue;
        if (_stopped) co_return result;
        auto asking = shouldContinue(result);
        if (!co_await asking) co_return result;
    }
    // Entries that failed but were passed over do not make the folder fail; they are already in
    // the failed count.
    co_return DecryptResult::success();
}

} // namespace ombrel
