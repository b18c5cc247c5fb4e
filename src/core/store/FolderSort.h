// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/store/CurDirFileInfo.h"
#include "core/store/ItemTime.h"
#include "core/store/Persistence.h"

#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace ombrel {

// What a record sorts by in one sorting mode (CurDirFileInfo::cmp).
struct SortKey {
    bool noId = false; // a record without a fileID comes first in every mode
    qint64 number = 0; // the size, or the kind's position in the FileType order
    ItemTime time;
    QString text; // the source path
};

// Whether the mode sorts by a field; any other mode leaves every pair equal.
bool sortModeReadsFields(int sortingMode);
// Reads the key's field (decoding a pending description).
SortKey sortKeyOf(const EncFileInfo& info, int sortingMode);
int compareSortKeys(const SortKey& a, const SortKey& b, int sortingMode);

// The result of sorting a folder's entries: the new order as indexes into the
// entries, the positions it changes (fileID → new row, by the records' inDirIdx
// when the sort started), and (entry index, decoded record) for the stubs that
// land in the rows asked for.
struct FolderOrder {
    QList<qsizetype> order;
    PositionUpdates changed;
    QList<QPair<qsizetype, std::shared_ptr<EncFileInfo>>> decodedShown;
};

// Sorts the entries on worker threads, stable, by the mode. Records already decoded
// give their keys here; the others' descriptions (pending, or fetched in chunks on
// connections of the workers' own) are decrypted and parsed on the workers and
// only their keys are kept, so a sort of a huge folder does not keep every
// description in memory. The records themselves are not touched; records that are
// neither decoded nor pending and land in rows [shownFirst, shownFirst + shownCount)
// are decoded there for the caller to adopt. The entries' state is noted on the
// calling thread in pieces, with its event loop running in between.
QCoro::Task<FolderOrder> sortOnWorkers(QList<CurDirEntry> entries, int sortingMode,
                                       std::shared_ptr<Persistence> db, AesKey key,
                                       qsizetype shownFirst, qsizetype shownCount);

// Fetches and decodes the descriptions of these items on a worker, on a connection
// of its own; one decoded record per ID, null where the row is missing.
QCoro::Task<QList<std::shared_ptr<EncFileInfo>>>
decodeOnWorker(QStringList fileIDs, std::shared_ptr<Persistence> db, AesKey key);

} // namespace ombrel
