// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/ItemActions.h"

#include "core/crypto/Workers.h"
#include "core/store/SafeName.h"
#include "core/vault/VaultFolderModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace ombrel {

namespace {

// Anything at the path counts, a dangling link included: a copy is never written
// over a folder nor through a link.
bool taken(const QString& path) {
    // exists() follows a link to its target and is false when the target is gone, so a dangling
    // link is only caught by the second test.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The comparison is on path text, after cleanPath has folded any ".." steps. The added slash keeps
// siblings apart: /v/ab does not count as inside /v/a, and neither does /v/a itself.
bool insideFolder(const QString& path, const QString& folder) {
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + u'/');
}

// Removes a file, a link, or a folder with everything in it (links inside are
// removed, never followed). An entry that is already gone counts as removed.
bool removeEntry(const QString& path) {
    const QFileInfo info(path);
    // The link test comes before the folder test because isDir() follows links: a link to a folder
    // has to go as a link, not be emptied as a folder.
    if (info.isSymLink() || (info.exists() && !info.isDir())) return QFile::remove(path);
    if (!info.exists()) return true;
    return QDir(path).removeRecursively();
}

} // namespace

QString detail::uniqueRestorePath(const QString& path) {
    if (!taken(path)) return path;
    QString normal = path;
    normal.replace(u'\\', u'/');
    // Without a slash the index is -1, which leaves the prefix empty and takes the whole path as
    // the name.
    const qsizetype slash = normal.lastIndexOf(u'/');
    const QString prefix = normal.first(slash + 1);
    const QString name = normal.sliced(slash + 1);
    // Only the last dot splits the name: archive.tar.gz becomes archive.tar_(1).gz. An index of -1
    // (no dot) or 0 (a leading dot) means there is no extension, and the number goes at the end.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot <= 0 ? name : name.first(dot);
    const QString ext = dot <= 0 ? QString() : name.sliced(dot);
    // Counts up until a name is free: with a.jpg and a_(1).jpg both present, the result is
    // a_(2).jpg.
    for (int n = 1;; ++n) {
        const QString candidate =
            prefix + base + QStringLiteral("_(") + QString::number(n) + u')' + ext;
        if (!taken(candidate)) return candidate;
    }
}

QList<CurDirEntry> restorableFiles(const QList<CurDirEntry>& selection) {
    QList<CurDirEntry> files;
    for (const CurDirEntry& entry : selection)
        if (entry && !entry->isDir) files << entry;
    return files;
}

// The parameters are taken by value so that they live in the coroutine while it is suspended. Each
// failure is counted and the loop goes on, so one bad entry does not stop the rest.
QCoro::Task<RestoreCounts> restoreVaultFiles(QList<CurDirEntry> files, VaultSource source,
                                             AesKey key) {
    RestoreCounts counts;
    for (const CurDirEntry& entry : std::as_const(files)) {
        if (!entry || entry->isDir) continue;
        QString original;
        try {
            original = entry->info->origPath();
        } catch (const std::exception&) {
            ++counts.failed;
            continue;
        }
        // Stored paths may use backslashes; the checks and the split into folder and name below
        // work on forward slashes.
        original.replace(u'\\', u'/');
        // A relative path would land in whatever the working folder happens to be.
        if (original.isEmpty() || !QDir::isAbsolutePath(original)) {
            ++counts.failed;
            continue;
        }
        const QString name = lastPathComponent(original);
        // Checked before cleanPath, which would fold /a/b/.. into /a and so turn an unusable name
        // into a plausible one.
        if (name.isEmpty() || name == u"." || name == u"..") {
            ++counts.failed;
            continue;
        }
        const QString clean = QDir::cleanPath(original);
        const QString target = detail::uniqueRestorePath(clean);
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            ++counts.failed;
            continue;
        }
        auto writing = decryptAndWrite(entry->path, target, key, {}, source);
        const DecryptResult result = co_await writing;
        if (!result.ok) {
            ++counts.failed;
            continue;
        }
        ++counts.restored;
        // Compared with the cleaned path, not the stored one: /a//b.jpg written to /a/b.jpg is not
        // a rename. A renamed file is counted in restored as well.
        if (target != clean) ++counts.renamed;
    }
    co_return counts;
}

QCoro::Task<DeleteCounts> deleteVaultEntries(QPointer<VaultFolderModel> model,
                                              QList<CurDirEntry> entries) {
    DeleteCounts counts;
    if (!model) co_return counts;
    // These shared pointers keep the vault and its database alive across the awaits, so both can
    // still be compared with the current state after the model is gone.
    const std::shared_ptr<OpenVault> vault = model->sharedVault();
    const QString root = vault->path();
    const std::shared_ptr<Persistence> db = vault->persistence();
    // Nothing is touched unless the rows can be changed too, which takes a writable vault with an
    // open database.
    if (root.isEmpty() || vault->readOnly() || !db || !db->opened()) co_return counts;
    for (const CurDirEntry& entry : std::as_const(entries)) {
        // Since folders are removed recursively, an entry whose path is not below the vault's root
        // is skipped, and so is the root itself.
        if (!entry || !entry->info || !insideFolder(entry->path, root)) continue;
        const QString path = entry->path;
        auto removal = [path] { return removeEntry(path); };
        auto removing = runOnWorker(QThreadPool::globalInstance(), std::move(removal));
        bool removed = false;
        try {
            removed = co_await removing;
        } catch (const std::exception&) {
        }
        // The vault may have been left while the files went.
        if (!model || vault->closed() || vault->path() != root || vault->persistence() != db) break;
        // Files go before rows: when the removal fails or throws, the entry stays listed and can
        // be deleted again.
        if (!removed) continue;
        try {
            // An entry is counted only once its row has gone as well; if this throws, the loop
            // moves on to the next one.
            model->removeItemFromCurrentDir(entry);
        } catch (const std::exception&) {
            continue;
        }
        ++(entry->isDir ? counts.folders : counts.files);
    }
    co_return counts;
}

QString shareCacheFolder(const QString& vaultPath) {
    // OpenVault gives phone and network vaults paths such as phone:/name and net:/name, which are
    // no folders on this PC.
    if (vaultPath.isEmpty() || vaultPath.startsWith(u"phone:") || vaultPath.startsWith(u"net:") ||
        !QDir::isAbsolutePath(vaultPath))
        return {};
    return vaultPath + QStringLiteral("/Temp/");
}

void cleanupShareCacheFiles(const QString& vaultPath) {
    const QString folder = shareCacheFolder(vaultPath);
    if (folder.isEmpty()) return;
    // The trailing slash is dropped so that removeEntry judges the Temp entry itself: a link of
    // that name is removed, not what it points to.
    removeEntry(folder.chopped(1));
}

QCoro::Task<ShareCopy> copyToShareCache(CurDirEntry entry, VaultSource source, AesKey key) {
    ShareCopy copy;
    if (!entry || entry->isDir) {
        copy.result = DecryptResult::failure(QStringLiteral("only a file can be shared"));
        co_return copy;
    }
    const QString cache = source.db ? shareCacheFolder(source.db->vaultPath()) : QString();
    if (cache.isEmpty() || !source.onDisk()) {
        copy.result =
            DecryptResult::failure(QStringLiteral("this vault is on a phone and opened read-only"));
        co_return copy;
    }
    if (!QDir().mkpath(cache)) {
        copy.result =
            DecryptResult::failure(QStringLiteral("cannot create the folder %1").arg(cache), true);
        co_return copy;
    }
    QString name;
    try {
        // An original path that cannot be read does not stop the sharing: name stays empty, and
        // the fileID is handed to safePathComponent along with it.
        name = entry->info->origPath();
    } catch (const std::exception&) {
    }
    const QString fileID = lastPathComponent(entry->path);
    copy.path = cache + safePathComponent(lastPathComponent(name), fileID);
    // A copy is only written to a plain file of the cache, never through a link.
    if (QFileInfo(copy.path).isSymLink() || QFileInfo(copy.path).isDir()) removeEntry(copy.path);
    auto writing =
        decryptAndWrite(entry->path, copy.path, key, {}, source, ExistingOutput::replace);
    copy.result = co_await writing;
    // A path is returned only together with a successful result, so a caller never gets the name
    // of a copy that failed.
    if (!copy.result.ok) copy.path.clear();
    co_return copy;
}

} // namespace ombrel
