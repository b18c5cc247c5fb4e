/*
 * Holds the state of the open vault that the program shares, above all the entries of the current
 * folder, and tells listeners by signals when it changes. A folder is shown by joining its
 * directory listing with its database rows, and a sort or a removal then renumbers the entries and
 * stores the changed positions in the background. Slow work runs on workers over copies and shared
 * pointers, while the shared lists are changed only after the results are back. State may change
 * during each co_await, so the coroutines compare it with what they started from before they
 * publish anything.
 */
#include "store/GlobalSharedData.h"

#include "crypto/Workers.h"
#include "store/DiskVaultFiles.h"
#include "store/FolderSort.h"
#include "store/StoreWorkers.h"

#include <QScopeGuard>

#include <algorithm>

namespace ombrel {

GlobalSharedData gsd;

// The Persistence exists from the start but need not be open, which is why the coroutines test
// opened() as well as the pointer.
GlobalSharedData::GlobalSharedData()
    : persistence(std::make_shared<Persistence>()), vaultFiles(DiskVaultFiles::instance()) {}

GlobalSharedData::~GlobalSharedData() = default;

QString GlobalSharedData::passwordText() const {
    return QString::fromUtf8(view(password));
}

void GlobalSharedData::setPassword(const QString& text) {
    password = secureUtf8(text);
}

void GlobalSharedData::setLoading(bool on) {
    if (loading == on) return;
    loading = on;
    emit loadingChanged(on);
}

// The database is compared by pointer as well as by folder, because another vault could have a
// folder of the same name open by now.
bool GlobalSharedData::stillShowing(const QString& folder,
                                    const std::shared_ptr<Persistence>& db) const {
    return curDir == folder && persistence == db && db->opened();
}

namespace {

// The folder's entries that have rows, in stored order, made on a worker.
struct Listing {
    QList<CurDirEntry> items;
    PositionUpdates changed;
};

// Runs on a worker, so it reads through a connection of its own.
QList<FileInfoRow> readStubs(const QString& folder, const std::shared_ptr<Persistence>& db) {
    Database connection = db->openWorkerConnection();
    return Persistence::stubsIn(connection, folder);
}

// Joins the two lists by file name, which is the row's fileID. The order is that of the rows; a
// row without a file and a file without a row are both left out. Positions close up over the gaps:
// if rows 0, 1, 2, 3 lack the file of row 1, the last two become 1 and 2 and are noted as changed.
Listing listInStoredOrder(const QList<VaultDirEntry>& entries, const QList<FileInfoRow>& rows) {
    QHash<QStringView, qsizetype> byName;
    byName.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString& path = entries[i].path;
        // The keys are views into the paths of entries, which must outlive the map. Without a
        // slash lastIndexOf() gives -1, so the whole path is the name.
        byName.insert(QStringView(path).sliced(path.lastIndexOf(u'/') + 1), i);
    }
    Listing listing;
    listing.items.reserve(rows.size());
    for (const FileInfoRow& row : rows) {
        const auto it = byName.constFind(QStringView(row.fileID));
        if (it == byName.cend()) continue;
        const VaultDirEntry& entry = entries[*it];
        // Taken before the append, so it is the row this item is about to get. A row with no
        // stored index has -1 here and is therefore noted as changed.
        const qsizetype position = listing.items.size();
        auto info = std::make_shared<EncFileInfo>(EncFileInfo::fromRow(row));
        if (info->inDirIdx != position) {
            info->inDirIdx = position;
            listing.changed.append({info->fileID, position});
        }
        listing.items.append(std::make_shared<CurDirFileInfo>(
            CurDirFileInfo{entry.path, entry.isDir, std::move(info)}));
    }
    return listing;
}

} // namespace

QCoro::Task<void> GlobalSharedData::reloadCurDir(std::function<void(int, int)> onDone) {
    const std::shared_ptr<Persistence> db = persistence;
    if (curDir.isEmpty() || !db || !db->opened()) co_return;
    QPointer<GlobalSharedData> self(this);
    // Set before the emptied list is announced, so a listener can tell a folder still loading from
    // an empty one.
    setLoading(true);
    curDirItems.clear();
    emit curDirItemsChanged();
    const QString folder = curDir;
    const std::shared_ptr<VaultFiles> files = vaultFiles;
    // The rows are read while the folder is listed; a listing error still comes first.
    auto reading = startOnWorker(folderPool(), [folder, db] { return readStubs(folder, db); });
    const QList<VaultDirEntry> entries = co_await files->list(folder);
    WorkerOutcome<QList<FileInfoRow>> read = co_await reading;
    // A listing for a folder the user has left, or a vault that was closed, is
    // dropped; the listing of the folder now shown owns the list and `loading`.
    if (!self || !stillShowing(folder, db)) co_return;
    const QList<FileInfoRow> rows = read.take();

    auto job = [entries, rows] { return listInStoredOrder(entries, rows); };
    auto listed = runOnWorker(folderPool(), std::move(job));
    Listing listing = co_await listed;
    if (!self || !stillShowing(folder, db)) co_return;

    curDirItems = std::move(listing.items);
    db->storePositionsInBackground(std::move(listing.changed));
    setLoading(false);
    emit curDirItemsChanged();
    const int count = int(curDirItems.size());
    // The second argument is the index of the last item, -1 for an empty folder.
    if (onDone) onDone(count, count - 1);
}

// Lists the folder again but keeps the records already held, so decoded fields survive and others
// who share a record still see the same object. The old list stays until the new listing is in;
// the change is announced by the sort at the end.
QCoro::Task<void> GlobalSharedData::refreshCurDir() {
    const std::shared_ptr<Persistence> db = persistence;
    if (curDir.isEmpty() || !db || !db->opened()) co_return;
    QPointer<GlobalSharedData> self(this);
    setLoading(true);
    const QString folder = curDir;
    const std::shared_ptr<VaultFiles> files = vaultFiles;
    const QList<VaultDirEntry> entries = co_await files->list(folder);
    if (!self || !stillShowing(folder, db)) co_return;

    QHash<QString, EncFileInfoPtr> held;
    held.reserve(curDirItems.size());
    for (const CurDirEntry& item : std::as_const(curDirItems))
        held.insert(item->info->fileID, item->info);
    curDirItems.clear();
    for (const VaultDirEntry& entry : entries) {
        const QString name = entry.path.mid(entry.path.lastIndexOf(u'/') + 1);
        EncFileInfoPtr record = held.value(name);
        // Only an entry that was not in the list costs a database read. One without a row is
        // skipped, as in a reload.
        if (!record) {
            const std::optional<FileInfoRow> row = db->loadItemRow(name);
            if (!row) continue;
            // A damaged description is listed with what could be read, like a
            // tile whose decoding failed, rather than failing the whole folder.
            record = std::make_shared<EncFileInfo>(EncFileInfo::fromRow(*row));
            if (row->info) record->setPendingInfo(*row->info);
            record->tryDecode();
        }
        curDirItems.append(
            std::make_shared<CurDirFileInfo>(CurDirFileInfo{entry.path, entry.isDir, record}));
    }
    auto sorting = sortCurDirFileInfo();
    co_await sorting;
    if (self) setLoading(false);
}

// Sorts a snapshot of the list and puts the result in place only if nothing has overtaken it;
// returns false when the result was dropped.
QCoro::Task<bool> GlobalSharedData::sortCurDirFileInfo() {
    const std::shared_ptr<Persistence> db = persistence;
    const QList<CurDirEntry> items = curDirItems;
    const int mode = vaultCfg.sortingMode;
    // Each call takes the next number. If sort 2 starts while sort 1 is waiting, sort 1 finds 2
    // here instead of its own number and gives up.
    const quint64 seq = ++_sortSeq;
    QPointer<GlobalSharedData> self(this);
    auto sorting = sortOnWorkers(items, mode, db, gAesEnc, shownFirst, shownCount);
    const FolderOrder sorted = co_await sorting;
    // Dropped when a newer sort was asked for, or the list or the vault changed.
    if (!self || _sortSeq != seq || persistence != db || curDirItems != items) co_return false;

    for (const auto& [index, decoded] : sorted.decodedShown) {
        const EncFileInfoPtr& record = items[index]->info;
        // Does nothing for a record that was decoded or given a description while the sort ran.
        record->adoptDescription(*decoded);
    }
    QList<CurDirEntry> ordered;
    ordered.reserve(items.size());
    for (const qsizetype index : sorted.order) {
        const CurDirEntry& entry = items[index];
        // The size before the append is the new row: with order 2, 0, 1, items[2] gets position 0
        // and items[0] gets 1.
        entry->info->inDirIdx = ordered.size();
        ordered.append(entry);
    }
    curDirItems = std::move(ordered);
    // The workers found the positions that changed; the list is shown before they are stored.
    if (db->opened()) db->storePositionsInBackground(sorted.changed);
    emit curDirItemsChanged();
    co_return true;
}

// Makes each record's position equal to its row and stores just the differences. After row 1 of
// four is removed, positions 0, 2, 3 become 0, 1, 2 with two updates. A record without an ID is
// numbered but not stored.
void GlobalSharedData::renumber() {
    PositionUpdates changed;
    for (qsizetype i = 0; i < curDirItems.size(); ++i) {
        EncFileInfo& info = *curDirItems[i]->info;
        if (info.inDirIdx != i && !info.fileID.isEmpty()) changed.append({info.fileID, i});
        info.inDirIdx = i;
    }
    if (persistence && persistence->opened())
        persistence->storePositionsInBackground(std::move(changed));
}

// Loads one record on the calling thread, from its pending description or else from the database.
void GlobalSharedData::ensureItemLoaded(const EncFileInfoPtr& record) {
    if (!record || record->loaded() || loadingIds.contains(record->fileID)) return;
    const QString id = record->fileID;
    loadingIds.insert(id);
    // Releases the ID on every way out. It is declared after id, so it runs while id still exists.
    const auto done = qScopeGuard([this, &id] { loadingIds.remove(id); });
    if (!record->pendingInfo()) {
        std::optional<QByteArray> blob;
        try {
            blob = persistence->loadInfoBlob(id);
        } catch (const std::exception&) {
            return; // shown without details; the next draw tries again
        }
        if (!blob) return;
        record->setPendingInfo(std::move(*blob));
    }
    // A damaged description also leaves the record loaded, so it is announced with what could be
    // read and is not tried again.
    record->tryDecode();
    emit itemLoaded(id, record);
}

QCoro::Task<void> GlobalSharedData::loadItemsInBackground(QList<EncFileInfoPtr> records) {
    const std::shared_ptr<Persistence> db = persistence;
    if (!db || !db->opened()) co_return;
    QList<EncFileInfoPtr> wanted;
    QStringList ids;
    for (const EncFileInfoPtr& record : std::as_const(records)) {
        // A pending description needs no database read, so it is left to the first getter. The ID
        // is noted below at once, which also drops a duplicate later in the same list.
        if (!record || record->loaded() || record->pendingInfo() ||
            loadingIds.contains(record->fileID) || _backgroundIds.contains(record->fileID))
            continue;
        wanted.append(record);
        ids.append(record->fileID);
        _backgroundIds.insert(record->fileID);
    }
    if (ids.isEmpty()) co_return;
    QPointer<GlobalSharedData> self(this);
    QList<std::shared_ptr<EncFileInfo>> decoded;
    try {
        auto decoding = decodeOnWorker(ids, db, gAesEnc);
        decoded = co_await decoding;
    } catch (const std::exception&) {
        // Shown without details; the next draw asks again.
    }
    if (!self) co_return;
    // Done before the vault check and after a failure too; an ID left behind would block later
    // requests for that item.
    for (const QString& id : std::as_const(ids))
        _backgroundIds.remove(id);
    if (persistence != db) co_return; // the vault was left meanwhile
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        // The indexes of wanted, ids and decoded run in step. A null means no row, and a record
        // filled meanwhile by other means keeps what it has.
        if (!decoded[i] || wanted[i]->loaded() || wanted[i]->pendingInfo()) continue;
        wanted[i]->adoptDescription(*decoded[i]);
        emit itemLoaded(ids[i], wanted[i]);
    }
}

void GlobalSharedData::removeItemFromCurrentDir(const CurDirEntry& item) {
    const QString id = item->info->fileID;
    curDirItems.removeIf([&id](const CurDirEntry& entry) { return entry->info->fileID == id; });
    if (item->isDir)
        persistence->delFolderInfoRecursive(id);
    else
        persistence->delFileInfo(id);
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

void GlobalSharedData::updateDirCover(const CurDirEntry& asCoverFile) {
    CurDirEntry cover = asCoverFile;
    if (!cover) {
        // Without a given cover, the folder's file is used only if it is the sole one; subfolders
        // do not count. With none or several the cover stays as it is.
        qsizetype files = 0;
        for (const CurDirEntry& item : std::as_const(curDirItems))
            if (!item->isDir) ++files, cover = item;
        if (files != 1) return;
    }
    ensureItemLoaded(cover->info);
    std::optional<EncFileInfo> folder = persistence->loadItemInfo(cover->info->parentDir);
    if (!folder) return; // the vault root has no record
    // The setter decodes the folder's description first, so its other fields are kept when the
    // record is written back.
    folder->setThumbnail(cover->info->thumbnail());
    persistence->updateFileInfo(*folder);
}

void GlobalSharedData::refreshCurPathDirsInfo(const QString& folderID) {
    const std::optional<EncFileInfo> folder = persistence->loadItemInfo(folderID);
    if (!folder) return;
    pathDirNames.insert(folderID, folder->origPath());
    emit pathDirNamesChanged();
}

void GlobalSharedData::setSelectionMode(bool on) {
    // The selection is emptied on entering the mode as well as on leaving it.
    selectedItems.clear();
    selectionMode = on;
    emit selectionChanged();
}

QList<CurDirEntry> GlobalSharedData::galleryItems() const {
    QList<CurDirEntry> items;
    for (const CurDirEntry& item : curDirItems)
        if (!item->isDir) items.append(item);
    return items;
}

CurDirEntry GlobalSharedData::curGalleryItem() const {
    const QList<CurDirEntry> items = galleryItems();
    // galleryIndex counts files only: in a folder listing dir, pic, pic, index 0 is the second
    // entry of curDirItems.
    if (galleryIndex < 0 || galleryIndex >= items.size()) return nullptr;
    return items[galleryIndex];
}

// Everything is reset before the first signal, so no listener sees a mix of old and new state.
// persistence and curDir are not touched here.
void GlobalSharedData::resetForLogout() {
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
