// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/VaultFolderModel.h"

#include "core/crypto/Workers.h"
#include "core/store/FolderSort.h"
#include "core/store/StoreWorkers.h"

#include <QScopeGuard>
#include <QThreadPool>

#include <algorithm>

namespace ombrel {

VaultFolderModel::VaultFolderModel(std::shared_ptr<OpenVault> vault, QObject* parent)
    : QObject(parent), curDir(vault->path()), _vault(std::move(vault)) {}

VaultFolderModel::~VaultFolderModel() = default;

void VaultFolderModel::setLoading(bool on) {
    if (loading == on) return;
    loading = on;
    emit loadingChanged(on);
}

bool VaultFolderModel::stillShowing(const QString& folder,
                                    const std::shared_ptr<Persistence>& db) const {
    return curDir == folder && _vault->persistence() == db && db->opened();
}

namespace {

// The folder's entries that have rows, in stored order, made on workers.
struct Listing {
    QList<CurDirEntry> items;
    PositionUpdates changed;
};

QList<EncFileInfoPtr> readStubs(const QString& folder, const std::shared_ptr<Persistence>& db) {
    Database connection = db->openWorkerConnection();
    return Persistence::stubRecordsIn(connection, folder);
}

// The listed entries by name; the keys view the entries' own paths.
using NameIndex = QHash<QStringView, qsizetype>;

NameIndex indexByName(const QList<VaultDirEntry>& entries) {
    NameIndex byName;
    byName.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString& path = entries[i].path;
        byName.insert(QStringView(path).sliced(path.lastIndexOf(u'/') + 1), i);
    }
    return byName;
}

// Records per part of a matching job: below this one worker does it all.
constexpr qsizetype kMinMatchPart = 8192;

// For records [start, end): the listed entry of each (-1 when its file is gone),
// and how many have one.
struct PartMatch {
    QList<qsizetype> entryOf;
    qsizetype listed = 0;
};

PartMatch findEntries(const QList<EncFileInfoPtr>& records, qsizetype start, qsizetype end,
                      const NameIndex& byName) {
    PartMatch match;
    match.entryOf.reserve(end - start);
    for (qsizetype i = start; i < end; ++i) {
        const auto it = byName.constFind(QStringView(records[i]->fileID));
        match.entryOf.append(it == byName.cend() ? -1 : *it);
        match.listed += it != byName.cend();
    }
    return match;
}

// Makes the list entries of records [start, ...) that have one into out[first, ...),
// giving each its list position; the positions that changed.
PositionUpdates placePart(const QList<VaultDirEntry>& entries, const QList<EncFileInfoPtr>& records,
                          qsizetype start, const PartMatch& match, CurDirEntry* out,
                          qsizetype first) {
    PositionUpdates changed;
    qsizetype position = first;
    for (qsizetype i = 0; i < match.entryOf.size(); ++i) {
        if (match.entryOf[i] < 0) continue;
        const VaultDirEntry& entry = entries[match.entryOf[i]];
        const EncFileInfoPtr& info = records[start + i];
        if (info->inDirIdx != position) {
            info->inDirIdx = position;
            changed.append({info->fileID, position});
        }
        out[position - first] =
            std::make_shared<CurDirFileInfo>(CurDirFileInfo{entry.path, entry.isDir, info});
        ++position;
    }
    return changed;
}

// The records whose files are listed, in the records' order, renumbered from 0.
// A large folder is matched in parts on all workers: first which records are
// listed, then, with each part's first position known, the entries themselves.
QCoro::Task<Listing> listInStoredOrder(QList<VaultDirEntry> entries, QList<EncFileInfoPtr> records,
                                       NameIndex byName) {
    const qsizetype n = records.size();
    const qsizetype parts =
        std::clamp<qsizetype>(n / kMinMatchPart, 1, std::max(1, folderPool()->maxThreadCount()));
    const auto bounds = [n, parts](qsizetype part) { return n * part / parts; };

    QList<QFuture<WorkerOutcome<PartMatch>>> finding;
    for (qsizetype part = 0; part < parts; ++part)
        finding.append(startOnWorker(folderPool(), [records, byName, from = bounds(part),
                                                     to = bounds(part + 1)] {
            return findEntries(records, from, to, byName);
        }));
    QList<PartMatch> matches;
    qsizetype listed = 0;
    for (QFuture<WorkerOutcome<PartMatch>>& found : finding) {
        WorkerOutcome<PartMatch> outcome = co_await found;
        matches.append(outcome.take());
        listed += matches.last().listed;
    }

    // The parts fill their own ranges of one list, which outlives them even when
    // this job is dropped before they end.
    auto items = std::make_shared<QList<CurDirEntry>>(listed);
    CurDirEntry* out = items->data();
    QList<QFuture<WorkerOutcome<PositionUpdates>>> placing;
    qsizetype first = 0;
    for (qsizetype part = 0; part < parts; ++part) {
        placing.append(startOnWorker(folderPool(), [entries, records, items, match = matches[part],
                                                    start = bounds(part), at = out + first, first] {
            return placePart(entries, records, start, match, at, first);
        }));
        first += matches[part].listed;
    }
    Listing listing;
    for (QFuture<WorkerOutcome<PositionUpdates>>& placed : placing) {
        WorkerOutcome<PositionUpdates> outcome = co_await placed;
        listing.changed.append(outcome.take());
    }
    listing.items = std::move(*items);
    co_return listing;
}

} // namespace

// A folder that fails to list (a phone that went away) ends the loading it began:
// the screen that shows the failure must not be told "still loading" afterwards.
QCoro::Task<QList<VaultDirEntry>> VaultFolderModel::listEndingLoading(std::shared_ptr<VaultFiles> files,
                                                                      QString folder) {
    QPointer<VaultFolderModel> self(this);
    const std::shared_ptr<Persistence> db = _vault->persistence();
    try {
        auto listing = files->list(folder);
        co_return co_await listing;
    } catch (...) {
        if (self && stillShowing(folder, db)) setLoading(false);
        throw;
    }
}

QCoro::Task<void> VaultFolderModel::reloadCurDir(std::function<void(int, int)> onDone) {
    const std::shared_ptr<Persistence> db = _vault->persistence();
    if (curDir.isEmpty() || !db || !db->opened()) co_return;
    QPointer<VaultFolderModel> self(this);
    setLoading(true);
    curDirItems.clear();
    emit curDirItemsChanged();
    const QString folder = curDir;
    const std::shared_ptr<VaultFiles> files = _vault->files();
    // The rows are read while the folder is listed; a listing error still comes first.
    auto reading = startOnWorker(folderPool(), [folder, db] { return readStubs(folder, db); });
    auto listed = listEndingLoading(files, folder);
    const QList<VaultDirEntry> entries = co_await listed;
    // The names are indexed while the rows are still being read.
    auto indexing = startOnWorker(folderPool(), [entries] { return indexByName(entries); });
    WorkerOutcome<QList<EncFileInfoPtr>> read = co_await reading;
    WorkerOutcome<NameIndex> indexed = co_await indexing;
    // A listing for a folder the user has left, or a vault that was closed, is
    // dropped; the listing of the folder now shown owns the list and `loading`.
    if (!self || !stillShowing(folder, db)) co_return;

    auto matching = listInStoredOrder(entries, read.take(), indexed.take());
    Listing listing = co_await matching;
    if (!self || !stillShowing(folder, db)) co_return;

    curDirItems = std::move(listing.items);
    db->storePositionsInBackground(std::move(listing.changed));
    setLoading(false);
    emit curDirItemsChanged();
    const int count = int(curDirItems.size());
    if (onDone) onDone(count, count - 1);
}

QCoro::Task<void> VaultFolderModel::refreshCurDir() {
    const std::shared_ptr<Persistence> db = _vault->persistence();
    if (curDir.isEmpty() || !db || !db->opened()) co_return;
    QPointer<VaultFolderModel> self(this);
    setLoading(true);
    const QString folder = curDir;
    const std::shared_ptr<VaultFiles> files = _vault->files();
    auto listed = listEndingLoading(files, folder);
    const QList<VaultDirEntry> entries = co_await listed;
    if (!self || !stillShowing(folder, db)) co_return;

    QHash<QString, EncFileInfoPtr> held;
    held.reserve(curDirItems.size());
    for (const CurDirEntry& item : std::as_const(curDirItems))
        held.insert(item->info->fileID, item->info);
    curDirItems.clear();
    for (const VaultDirEntry& entry : entries) {
        const QString name = entry.path.mid(entry.path.lastIndexOf(u'/') + 1);
        EncFileInfoPtr record = held.value(name);
        if (!record) {
            const std::optional<FileInfoRow> row = db->loadItemRow(name);
            if (!row) continue;
            // A damaged description is listed with what could be read, like a
            // tile whose decoding failed, rather than failing the whole folder.
            record = std::make_shared<EncFileInfo>(EncFileInfo::fromRow(*row));
            if (row->info) record->setPendingInfo(*row->info, _vault->key());
            record->tryDecode();
        }
        curDirItems.append(
            std::make_shared<CurDirFileInfo>(CurDirFileInfo{entry.path, entry.isDir, record}));
    }
    auto sorting = sortCurDirFileInfo();
    co_await sorting;
    if (self) setLoading(false);
}

QCoro::Task<bool> VaultFolderModel::sortCurDirFileInfo() {
    const std::shared_ptr<Persistence> db = _vault->persistence();
    const QList<CurDirEntry> items = curDirItems;
    const int mode = vaultCfg.sortingMode;
    const quint64 seq = ++_sortSeq;
    QPointer<VaultFolderModel> self(this);
    auto sorting = sortOnWorkers(items, mode, db, _vault->key(), shownFirst, shownCount);
    const FolderOrder sorted = co_await sorting;
    // Dropped when a newer sort was asked for, or the list or the vault changed.
    if (!self || _sortSeq != seq || _vault->closed() || _vault->persistence() != db || curDirItems != items)
        co_return false;

    for (const auto& [index, decoded] : sorted.decodedShown) {
        const EncFileInfoPtr& record = items[index]->info;
        record->adoptDescription(*decoded);
    }
    QList<CurDirEntry> ordered;
    ordered.reserve(items.size());
    for (const qsizetype index : sorted.order) {
        const CurDirEntry& entry = items[index];
        entry->info->inDirIdx = ordered.size();
        ordered.append(entry);
    }
    curDirItems = std::move(ordered);
    // The workers found the positions that changed; the list is shown before they are stored.
    if (db->opened()) db->storePositionsInBackground(sorted.changed);
    emit curDirItemsChanged();
    co_return true;
}

void VaultFolderModel::renumber() {
    PositionUpdates changed;
    for (qsizetype i = 0; i < curDirItems.size(); ++i) {
        EncFileInfo& info = *curDirItems[i]->info;
        if (info.inDirIdx != i && !info.fileID.isEmpty()) changed.append({info.fileID, i});
        info.inDirIdx = i;
    }
    const std::shared_ptr<Persistence>& db = _vault->persistence();
    if (db && db->opened()) db->storePositionsInBackground(std::move(changed));
}

void VaultFolderModel::ensureItemLoaded(const EncFileInfoPtr& record) {
    if (!record || record->loaded() || loadingIds.contains(record->fileID)) return;
    const QString id = record->fileID;
    loadingIds.insert(id);
    const auto done = qScopeGuard([this, &id] { loadingIds.remove(id); });
    if (!record->pendingInfo()) {
        std::optional<QByteArray> blob;
        try {
            const std::shared_ptr<Persistence>& db = _vault->persistence();
            if (!db) return;
            blob = db->loadInfoBlob(id);
        } catch (const std::exception&) {
            return; // shown without details; the next draw tries again
        }
        if (!blob) return;
        record->setPendingInfo(std::move(*blob), _vault->key());
    }
    record->tryDecode();
    emit itemLoaded(id, record);
}

QCoro::Task<void> VaultFolderModel::loadItemsInBackground(QList<EncFileInfoPtr> records) {
    const std::shared_ptr<Persistence> db = _vault->persistence();
    if (!db || !db->opened()) co_return;
    QList<EncFileInfoPtr> wanted;
    QStringList ids;
    for (const EncFileInfoPtr& record : std::as_const(records)) {
        if (!record || record->loaded() || record->pendingInfo() ||
            loadingIds.contains(record->fileID) || _backgroundIds.contains(record->fileID))
            continue;
        wanted.append(record);
        ids.append(record->fileID);
        _backgroundIds.insert(record->fileID);
    }
    if (ids.isEmpty()) co_return;
    QPointer<VaultFolderModel> self(this);
    QList<std::shared_ptr<EncFileInfo>> decoded;
    try {
        auto decoding = decodeOnWorker(ids, db, _vault->key());
        decoded = co_await decoding;
    } catch (const std::exception&) {
        // Shown without details; the next draw asks again.
    }
    if (!self) co_return;
    for (const QString& id : std::as_const(ids))
        _backgroundIds.remove(id);
    if (_vault->persistence() != db || !db->opened()) co_return; // the vault was left meanwhile
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        if (!decoded[i] || wanted[i]->loaded() || wanted[i]->pendingInfo()) continue;
        wanted[i]->adoptDescription(*decoded[i]);
        emit itemLoaded(ids[i], wanted[i]);
    }
}

void VaultFolderModel::removeItemFromCurrentDir(const CurDirEntry& item) {
    const QString id = item->info->fileID;
    curDirItems.removeIf([&id](const CurDirEntry& entry) { return entry->info->fileID == id; });
    const std::shared_ptr<Persistence>& db = _vault->persistence();
    if (item->isDir)
        db->delFolderInfoRecursive(id);
    else
        db->delFileInfo(id);
    // The rest keeps its order; a sort would read every description of the
    // folder again, once per removed item of a batch, only to renumber it.
    renumber();
    emit curDirItemsChanged();
    // The cover is a follow-up the removal does not depend on.
    try {
        updateDirCover();
    } catch (const std::exception&) {
    }
}

void VaultFolderModel::updateDirCover(const CurDirEntry& asCoverFile) {
    CurDirEntry cover = asCoverFile;
    if (!cover) {
        qsizetype files = 0;
        for (const CurDirEntry& item : std::as_const(curDirItems))
            if (!item->isDir) ++files, cover = item;
        if (files != 1) return;
    }
    ensureItemLoaded(cover->info);
    const std::shared_ptr<Persistence>& db = _vault->persistence();
    std::optional<EncFileInfo> folder = db->loadItemInfo(cover->info->parentDir, _vault->key());
    if (!folder) return; // the vault root has no record
    folder->setThumbnail(cover->info->thumbnail());
    db->updateFileInfo(*folder, _vault->key());
}

void VaultFolderModel::refreshCurPathDirsInfo(const QString& folderID) {
    const std::optional<EncFileInfo> folder = _vault->persistence()->loadItemInfo(folderID, _vault->key());
    if (!folder) return;
    pathDirNames.insert(folderID, folder->origPath());
    emit pathDirNamesChanged();
}

void VaultFolderModel::setSelectionMode(bool on) {
    selectedItems.clear();
    selectionMode = on;
    emit selectionChanged();
}

QList<CurDirEntry> VaultFolderModel::galleryItems() const {
    QList<CurDirEntry> items;
    for (const CurDirEntry& item : curDirItems)
        if (!item->isDir) items.append(item);
    return items;
}

CurDirEntry VaultFolderModel::curGalleryItem() const {
    const QList<CurDirEntry> items = galleryItems();
    if (galleryIndex < 0 || galleryIndex >= items.size()) return nullptr;
    return items[galleryIndex];
}

void VaultFolderModel::resetForLogout() {
    curDirItems.clear();
    selectedItems.clear();
    pathDirNames.clear();
    galleryIndex = 0;
    selectionMode = false;
    pendingAction = CtxMenuAction::na;
    emit curDirItemsChanged();
    emit selectionChanged();
    emit pathDirNamesChanged();
    emit vaultLeft();
}

} // namespace ombrel
