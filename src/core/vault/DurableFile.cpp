// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace ombrel {

// Moves written data and renamed entries from the system's caches to the disk, for one file or for
// a batch. A replacement that must survive a power loss takes three steps in order: sync the new
// file's data, rename it over the old one, then sync the folder. For a batch, startWriteBack gets
// the disk going early, syncFilesTogether waits for the data, and syncFoldersOf follows the
// renames.
bool syncFile(QFileDevice& file) { return file.flush() && ::fsync(file.handle()) == 0; }

void startWriteBack(QFileDevice& file) {
    // A length of 0 means up to the end of the file. The flag only starts the writing and waits
    // for nothing.
    if (file.flush()) ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool syncFilesTogether(const QStringList& paths) {
    // One open file per file system is enough: syncfs writes back and reports for the
    // whole file system the file lives on.
    std::map<dev_t, int> fileSystems;
    bool ok = true;
    for (const QString& path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            ok = false;
            break;
        }
        // emplace fails when the device is already in the map, and the extra descriptor is closed.
        // Three files on two devices leave two descriptors open.
        if (!fileSystems.emplace(st.st_dev, fd).second) ::close(fd);
    }
    for (const auto& [device, fd] : fileSystems) {
        // After a failure the remaining syncs are skipped, but the loop still runs to close each
        // descriptor.
        if (ok && ::syncfs(fd) != 0) ok = false;
        ::close(fd);
    }
    return ok;
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool replaceFile(const QString& source, const QString& target) {
    // rename cannot cross file systems, so source and target must be on the same one.
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
}

void syncFoldersOf(const QStringList& paths) {
    QSet<QString> folders;
    for (const QString& path : paths) folders.insert(QFileInfo(path).absolutePath());
    for (const QString& folder : folders) syncFolder(folder);
}

bool renameDurably(const QString& from, const QString& to) {
    // Both names are in one folder here; rename(2) refuses to replace a non-empty folder.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    // The result tells only of the rename; syncFolder reports nothing.
    syncFolder(QFileInfo(to).absolutePath());
    return true;
}

void detail::deleteQuietly(const QString& path) {
    if (QFileInfo(path).isFile()) QFile::remove(path);
}

} // namespace ombrel
