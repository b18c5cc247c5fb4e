// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/VaultGridModel.h"

namespace ombrel {

bool VaultGridModel::setEntries(const QList<CurDirEntry>& entries) {
    if (entries == _entries) return false;
    beginResetModel();
    _entries = entries;
    endResetModel();
    return true;
}

CurDirEntry VaultGridModel::entry(int row) const {
    return row >= 0 && row < _entries.size() ? _entries[row] : nullptr;
}

// No index by fileID: at 100,000 items building one costs the UI thread tens of
// milliseconds on every new order, and the position hint nearly always hits.
int VaultGridModel::rowOf(const EncFileInfo& record) const {
    const qint64 hint = record.inDirIdx;
    if (hint >= 0 && hint < _entries.size() && _entries[hint]->info.get() == &record) return int(hint);
    for (qsizetype i = 0; i < _entries.size(); ++i)
        if (_entries[i]->info.get() == &record) return int(i);
    return -1;
}

void VaultGridModel::itemChanged(const EncFileInfo& record) {
    const int row = rowOf(record);
    if (row < 0) return;
    const QModelIndex at = index(row);
    emit dataChanged(at, at);
}

int VaultGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant VaultGridModel::data(const QModelIndex& index, int role) const {
    const CurDirEntry item = entry(index.row());
    if (!item) return {};
    // The tiles are drawn by the delegate from the entry; the text serves
    // accessibility only and is read from the record once it has been loaded.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return item->info->loaded() ? item->info->origPath() : item->info->fileID;
    return {};
}

} // namespace ombrel
