// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/CurDirFileInfo.h"

#include <QAbstractListModel>
#include <QList>

namespace ombrel {

// The grid's rows: the shown folder's entries as they were when last taken from the
// folder, so the view never sees the list change under it.
class VaultGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Takes the entries again; false (and no reset) when they are the same objects
    // in the same order.
    bool setEntries(const QList<CurDirEntry>& entries);
    CurDirEntry entry(int row) const;
    // The row of an item; -1 when it is not shown. A record's inDirIdx is its
    // position in the list, so that row is looked at first.
    int rowOf(const EncFileInfo& record) const;
    // Tells the view that an item's tile must be drawn again.
    void itemChanged(const EncFileInfo& record);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<CurDirEntry> _entries;
};

} // namespace ombrel
