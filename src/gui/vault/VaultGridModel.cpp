#include "vault/VaultGridModel.h"

namespace ombrel {

bool VaultGridModel::setEntries(const QList<CurDirEntry>& entries) {
    if (entries == _entries) return false;
    beginResetModel();
    _entries = entries;
    _rows.clear();
    _rows.reserve(_entries.size());
    for (qsizetype i = 0; i < _entries.size(); ++i)
        _rows.insert(_entries[i]->info->fileID, int(i));
    endResetModel();
    return true;
}

CurDirEntry VaultGridModel::entry(int row) const {
    return row >= 0 && row < _entries.size() ? _entries[row] : nullptr;
}

int VaultGridModel::rowOf(const QString& fileID) const {
    return _rows.value(fileID, -1);
}

void VaultGridModel::itemChanged(const QString& fileID) {
    const int row = rowOf(fileID);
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
