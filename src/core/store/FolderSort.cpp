// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/FolderSort.h"

#include "core/crypto/Workers.h"
#include "core/store/Persistence.h"
#include "core/store/StoreWorkers.h"

#include <QFuture>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <compare>
#include <cstdlib>
#include <numeric>
#include <optional>

namespace ombrel {

namespace {

// Entries per worker job: enough to keep the per-job connection cheap, few enough
// that the descriptions a job holds at once stay small (about 13 MB).
constexpr qsizetype kPartSize = 1000;

// Entries the UI thread takes in one go when it notes the state a sort starts from:
// a few milliseconds of work.
constexpr qsizetype kSnapshotPiece = 16384;

template <class T> int sign(const T& a, const T& b) {
    const auto order = a <=> b;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// What the UI thread hands the workers for an entry whose record is not a bare
// stub: its key when its record is decoded, else its pending description. A stub
// has only its ID (never changed once made), which the workers read themselves.
struct SortSource {
    std::optional<SortKey> key;
    std::optional<QByteArray> text;
};

// The state of the entries as the sort found them, taken on the UI thread in one
// pass that copies as little as it can: at 100,000 items nearly all are stubs.
struct SortInput {
    QList<CurDirEntry> entries;
    QList<SortSource> known;   // the entries that are not bare stubs
    QList<qsizetype> slot;     // entry index → index into known, -1 for a stub
    QList<qint64> positions;   // entry index → the record's inDirIdx
};

std::shared_ptr<EncFileInfo> decodedRecord(const QString& fileID, const QByteArray& text,
                                           const AesKey& key, bool sortFieldsOnly = false) {
    auto info = std::make_shared<EncFileInfo>(
        EncFileInfo::fromRow({fileID, QString(), std::nullopt, std::nullopt}));
    info->setPendingInfo(text, key);
    // A damaged description leaves the fields read before the fault and the
    // defaults for the rest, as a record decoded on the UI thread would.
    if (sortFieldsOnly)
        info->tryDecodeSortFieldsWith(key);
    else
        info->tryDecodeWith(key);
    return info;
}

QList<std::shared_ptr<EncFileInfo>>
decodeIds(const QStringList& fileIDs, const std::shared_ptr<Persistence>& db, const AesKey& key) {
    QList<std::shared_ptr<EncFileInfo>> decoded;
    if (fileIDs.isEmpty()) return decoded;
    Database connection = db->openWorkerConnection();
    const QHash<QString, QByteArray> blobs = Persistence::infoBlobsIn(connection, fileIDs);
    decoded.reserve(fileIDs.size());
    for (const QString& id : fileIDs) {
        const auto it = blobs.constFind(id);
        decoded.append(it == blobs.cend() ? nullptr : decodedRecord(id, *it, key));
    }
    return decoded;
}

QList<SortKey> keysOfPart(const SortInput& input, qsizetype start, qsizetype end, int mode,
                          const std::shared_ptr<Persistence>& db, const AesKey& key) {
    QStringList toFetch;
    for (qsizetype i = start; i < end; ++i)
        if (input.slot[i] < 0) toFetch.append(input.entries[i]->info->fileID);
    QHash<QString, QByteArray> blobs;
    if (!toFetch.isEmpty()) {
        Database connection = db->openWorkerConnection();
        blobs = Persistence::infoBlobsIn(connection, toFetch);
    }
    QList<SortKey> keys;
    keys.reserve(end - start);
    for (qsizetype i = start; i < end; ++i) {
        const QString& fileID = input.entries[i]->info->fileID;
        const SortSource* source = input.slot[i] < 0 ? nullptr : &input.known[input.slot[i]];
        if (source && source->key) {
            keys.append(*source->key);
            continue;
        }
        const QByteArray* text = source ? &*source->text : nullptr;
        const auto fetched = text ? blobs.cend() : blobs.constFind(fileID);
        if (fetched != blobs.cend()) text = &*fetched;
        if (!text) {
            // No row: the record keeps its defaults.
            keys.append(sortKeyOf(EncFileInfo::fromRow({fileID, {}, std::nullopt, std::nullopt}), mode));
            continue;
        }
        keys.append(sortKeyOf(*decodedRecord(fileID, *text, key, true), mode));
    }
    return keys;
}

// The positions that the new order changes, by the positions the sort started from.
PositionUpdates changedPositions(const SortInput& input, const QList<qsizetype>& order) {
    PositionUpdates changed;
    for (qsizetype row = 0; row < order.size(); ++row) {
        const qsizetype index = order[row];
        const QString& fileID = input.entries[index]->info->fileID;
        if (input.positions[index] != row && !fileID.isEmpty()) changed.append({fileID, row});
    }
    return changed;
}

} // namespace

bool sortModeReadsFields(int sortingMode) {
    const qint64 m = std::llabs(qint64(sortingMode));
    return m >= 1 && m <= 4;
}

SortKey sortKeyOf(const EncFileInfo& info, int sortingMode) {
    SortKey key;
    key.noId = info.fileID.isEmpty();
    if (key.noId) return key;
    // Decoding errors leave the defaults, by which a damaged record sorts.
    info.tryDecode();
    switch (std::llabs(qint64(sortingMode))) {
    case 1:
        key.time = info.createTime();
        break;
    case 2:
        key.number = info.fileSize();
        break;
    case 3:
        key.number = int(info.fileType());
        break;
    case 4:
        key.text = info.origPath();
        break;
    default:
        break;
    }
    return key;
}

int compareSortKeys(const SortKey& a, const SortKey& b, int sortingMode) {
    if (a.noId || b.noId) return a.noId == b.noId ? 0 : a.noId ? -1 : 1;
    int c;
    switch (std::llabs(qint64(sortingMode))) {
    case 1:
        c = ItemTime::compare(a.time, b.time);
        break;
    case 2:
    case 3:
        c = sign(a.number, b.number);
        break;
    case 4:
        c = sign(QString::compare(a.text, b.text, Qt::CaseSensitive), 0);
        break;
    default:
        return 0;
    }
    return sortingMode >= 0 ? c : -c;
}

QCoro::Task<FolderOrder> sortOnWorkers(QList<CurDirEntry> entries, int sortingMode,
                                       std::shared_ptr<Persistence> db, AesKey key,
                                       qsizetype shownFirst, qsizetype shownCount) {
    const qsizetype n = entries.size();
    const bool readsFields = sortModeReadsFields(sortingMode);
    auto input = std::make_shared<SortInput>();
    input->slot.resize(n);
    input->positions.resize(n);
    for (qsizetype i = 0; i < n; ++i) {
        // A huge folder's pass is cut into pieces with the event loop running in
        // between, so the window keeps repainting and taking input meanwhile. Each
        // record is read once, in the state it has when its turn comes.
        if (i > 0 && i % kSnapshotPiece == 0) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await pause;
        }
        const EncFileInfo& info = *entries[i]->info;
        input->positions[i] = info.inDirIdx;
        input->slot[i] = -1;
        if (!readsFields) continue;
        SortSource source;
        if (info.pendingInfo() && !info.fileID.isEmpty())
            source.text = *info.pendingInfo();
        else if (info.loaded() || info.fileID.isEmpty())
            source.key = sortKeyOf(info, sortingMode);
        else
            continue;
        input->slot[i] = input->known.size();
        input->known.append(std::move(source));
    }
    input->entries = std::move(entries);

    if (!readsFields) {
        auto ordered = runOnWorker(folderPool(), [input, n] {
            // Only a record without an ID moves: it comes first in every mode.
            FolderOrder result;
            result.order.resize(n);
            std::iota(result.order.begin(), result.order.end(), qsizetype(0));
            std::stable_partition(result.order.begin(), result.order.end(), [&input](qsizetype i) {
                return input->entries[i]->info->fileID.isEmpty();
            });
            result.changed = changedPositions(*input, result.order);
            return result;
        });
        co_return co_await ordered;
    }

    using Keys = QList<SortKey>;
    QList<QFuture<WorkerOutcome<Keys>>> parts;
    for (qsizetype start = 0; start < n; start += kPartSize)
        // Each job reads its range of the one input, which nobody changes meanwhile.
        parts.append(startOnWorker(folderPool(), [input, start, sortingMode, db, key] {
            const qsizetype end = std::min(start + kPartSize, input->entries.size());
            return keysOfPart(*input, start, end, sortingMode, db, key);
        }));
    Keys keys;
    keys.reserve(n);
    for (QFuture<WorkerOutcome<Keys>>& part : parts) {
        WorkerOutcome<Keys> outcome = co_await part;
        keys.append(outcome.take());
    }

    auto sorted = startOnWorker(folderPool(), [keys = std::move(keys), input, sortingMode, db, key,
                                               shownFirst, shownCount] {
        FolderOrder order;
        order.order.resize(keys.size());
        std::iota(order.order.begin(), order.order.end(), qsizetype(0));
        std::stable_sort(order.order.begin(), order.order.end(),
                         [&keys, sortingMode](qsizetype a, qsizetype b) {
                             return compareSortKeys(keys[a], keys[b], sortingMode) < 0;
                         });
        order.changed = changedPositions(*input, order.order);
        // The records that land where the grid looks, decoded now, so the sorted
        // grid shows them without waiting for the positions' write.
        QStringList ids;
        QList<qsizetype> indexes;
        const qsizetype last = std::min<qsizetype>(order.order.size(), shownFirst + shownCount);
        for (qsizetype row = std::max<qsizetype>(0, shownFirst); row < last; ++row) {
            const qsizetype index = order.order[row];
            if (input->slot[index] >= 0) continue;
            ids.append(input->entries[index]->info->fileID);
            indexes.append(index);
        }
        const QList<std::shared_ptr<EncFileInfo>> decoded = decodeIds(ids, db, key);
        for (qsizetype i = 0; i < decoded.size(); ++i)
            if (decoded[i]) order.decodedShown.append({indexes[i], decoded[i]});
        return order;
    });
    WorkerOutcome<FolderOrder> outcome = co_await sorted;
    co_return outcome.take();
}

QCoro::Task<QList<std::shared_ptr<EncFileInfo>>>
decodeOnWorker(QStringList fileIDs, std::shared_ptr<Persistence> db, AesKey key) {
    auto job = [fileIDs = std::move(fileIDs), db = std::move(db), key = std::move(key)] {
        return decodeIds(fileIDs, db, key);
    };
    auto decoded = runOnWorker(folderPool(), std::move(job));
    co_return co_await decoded;
}

} // namespace ombrel
