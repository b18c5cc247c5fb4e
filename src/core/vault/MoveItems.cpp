// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/MoveItems.h"

#include "core/store/SafeName.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace ombrel {

namespace {

QString parentOf(const QString& path) {
    return path.left(path.lastIndexOf(u'/'));
}

bool samePath(const QString& a, const QString& b) {
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

bool refused(const CurDirFileInfo& entry, const QString& dest) {
    if (samePath(parentOf(entry.path), dest)) return true;
    if (!entry.isDir) return false;
    const QString self = QDir::cleanPath(entry.path);
    const QString target = QDir::cleanPath(dest);
    return target == self || target.startsWith(self + u'/');
}

} // namespace

MoveCounts moveEntriesInto(const QList<CurDirEntry>& entries, const QString& dest, Persistence& db,
                           QList<CurDirEntry>& shown) {
    MoveCounts counts;
    const QString destID = QDir::cleanPath(dest).section(u'/', -1);
    for (const CurDirEntry& entry : entries) {
        if (!entry || !entry->info || refused(*entry, dest)) {
            ++counts.skipped;
            continue;
        }
        EncFileInfo& info = *entry->info;
        const QString from = entry->path;
        // The entry keeps its name on disk, which is its fileID: a listed name, never a
        // path taken from the database.
        const QString to = dest + u'/' + lastPathComponent(from);
        // Never over something already there: a rename would replace a file.
        if (QFileInfo::exists(to) || !QDir().rename(from, to)) {
            ++counts.skipped;
            continue;
        }
        try {
            db.updateParentDir(destID, {info.fileID});
        } catch (const std::exception&) {
            QDir().rename(to, from);
            ++counts.skipped;
            continue;
        }
        info.parentDir = destID;
        info.inDirIdx = shown.size();
        entry->path = to;
        shown.append(entry);
        ++counts.moved;
    }
    return counts;
}

} // namespace ombrel
