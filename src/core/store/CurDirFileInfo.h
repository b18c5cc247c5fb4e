// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/EncFileInfo.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace ombrel {

// One entry of the folder being shown.
struct CurDirFileInfo {
    QString path; // in the vault's path scheme, "/"-separated
    bool isDir = false;
    EncFileInfoPtr info;
    int rotation = 0; // the viewer's quarter turns, in degrees; kept while listed

    // The sort order of the folder list for a sorting mode: |mode| 1 time, 2 size,
    // 3 type, 4 source path (code unit by code unit); negative descends; any other
    // mode makes all entries equal. A record with an empty fileID comes first in
    // every mode. Reading the keys decodes pending records.
    static int cmp(const CurDirFileInfo& a, const CurDirFileInfo& b, int sortingMode);
};

// Entries are shared: the list, the selection and the gallery hold the same objects.
using CurDirEntry = std::shared_ptr<CurDirFileInfo>;

// The selected items, keyed by path, in the order they were selected.
class ItemSelection {
public:
    bool contains(const QString& path) const { return _byPath.contains(path); }
    qsizetype size() const { return _order.size(); }
    bool isEmpty() const { return _order.isEmpty(); }
    // Adds at the end; a path already selected keeps its place.
    void insert(const CurDirEntry& entry);
    void remove(const QString& path);
    void clear();
    // In selection order.
    QList<CurDirEntry> values() const;

private:
    QList<QString> _order;
    QHash<QString, CurDirEntry> _byPath;
};

} // namespace ombrel
