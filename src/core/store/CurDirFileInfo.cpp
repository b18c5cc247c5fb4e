// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/CurDirFileInfo.h"

#include "core/store/FolderSort.h"

namespace ombrel {

// Orders folder entries by sort keys built from their file records, and keeps a selection as a
// path list, for its order, beside a hash, for lookup by path. Each change to the selection
// updates both.
int CurDirFileInfo::cmp(const CurDirFileInfo& a, const CurDirFileInfo& b, int sortingMode) {
    return compareSortKeys(sortKeyOf(*a.info, sortingMode), sortKeyOf(*b.info, sortingMode),
                           sortingMode);
}

void ItemSelection::insert(const CurDirEntry& entry) {
    // Checked before the hash insert, after which every path would look already listed.
    if (!_byPath.contains(entry->path)) _order.append(entry->path);
    _byPath.insert(entry->path, entry);
}

void ItemSelection::remove(const QString& path) {
    if (_byPath.remove(path)) _order.removeOne(path);
}

void ItemSelection::clear() {
    _order.clear();
    _byPath.clear();
}

QList<CurDirEntry> ItemSelection::values() const {
    QList<CurDirEntry> entries;
    entries.reserve(_order.size());
    for (const QString& path : _order)
        entries.append(_byPath.value(path));
    return entries;
}

} // namespace ombrel
