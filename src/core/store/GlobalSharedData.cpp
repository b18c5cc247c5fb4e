#include "store/GlobalSharedData.h"

#include "store/DiskVaultFiles.h"

#include <QScopeGuard>

#include <algorithm>
#include <span>

namespace ombrel {

GlobalSharedData gsd;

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

bool GlobalSharedData::stillShowing(const QString& folder,
                                    const std::shared_ptr<Persistence>& db) const {
    return curDir == folder && persistence == db && db->opened();
}

QCoro::Task<void> GlobalSharedData::reloadCurDir(std::function<void(int, int)> onDone) {
    const std::shared_ptr<Persistence> db = persistence;
    if (curDir.isEmpty() || !db || !db->opened()) co_return;
    setLoading(true);
    curDirItems.clear();
    emit curDirItemsChanged();
    const QString folder = curDir;
    const std::shared_ptr<VaultFiles> files = vaultFiles;
    const QList<VaultDirEntry> entries = co_await files->list(folder);
    // A listing for a folder the user has left, or a vault that was closed, is
    // dropped; the listing of the folder now shown owns the list and `loading`.
    if (!stillShowing(folder, db)) co_return;

    QHash<QStringView, qsizetype> byName;
    byName.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString& path = entries[i].path;
        byName.insert(QStringView(path).sliced(path.lastIndexOf(u'/') + 1), i);
    }
    const QList<FileInfoRow> rows = db->loadCurDirItemStubs(folder);
    curDirItems.reserve(rows.size());
    for (const FileInfoRow& row : rows) {
        const auto it = byName.constFind(QStringView(row.fileID));
        if (it == byName.cend()) continue;
        const VaultDirEntry& entry = entries[*it];
        curDirItems.append(std::make_shared<CurDirFileInfo>(CurDirFileInfo{
            entry.path, entry.isDir, std::make_shared<EncFileInfo>(EncFileInfo::fromRow(row))}));
    }

    PositionUpdates changed;
    for (qsizetype i = 0; i < curDirItems.size(); ++i) {
        EncFileInfo& info = *curDirItems[i]->info;
        if (info.inDirIdx != i) {
            info.inDirIdx = i;
            changed.append({info.fileID, i});
        }
    }
    if (!changed.isEmpty()) db->updateInDirIndex(changed);

    setLoading(false);
    emit curDirItemsChanged();
    const int count = int(curDirItems.size());
    if (onDone) onDone(count, count - 1);
}

QCoro::Task<void> GlobalSharedData::refreshCurDir() {
    const std::shared_ptr<Persistence> db = persistence;
    if (curDir.isEmpty() || !db || !db->opened()) co_return;
    setLoading(true);
    const QString folder = curDir;
    const std::shared_ptr<VaultFiles> files = vaultFiles;
    const QList<VaultDirEntry> entries = co_await files->list(folder);
    if (!stillShowing(folder, db)) co_return;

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
            if (row->info) record->setPendingInfo(*row->info);
            record->tryDecode();
        }
        curDirItems.append(
            std::make_shared<CurDirFileInfo>(CurDirFileInfo{entry.path, entry.isDir, record}));
    }
    sortCurDirFileInfo();
    setLoading(false);
}

void GlobalSharedData::sortCurDirFileInfo() {
    const int mode = vaultCfg.sortingMode;
    // Decoded before sorting, chunk by chunk as the texts arrive: a decoding error
    // thrown from inside the comparison would abandon the sort half-way, and
    // holding every fetched text at once would cost memory for nothing. A damaged
    // record sorts by its defaults.
    _ensureAllItemsLoaded(mode != 0);
    if (mode != 0)
        for (const CurDirEntry& item : std::as_const(curDirItems))
            item->info->tryDecode();
    // Stable, so that mode 0 (all equal) keeps the stored order.
    std::stable_sort(curDirItems.begin(), curDirItems.end(),
                     [mode](const CurDirEntry& a, const CurDirEntry& b) {
                         return CurDirFileInfo::cmp(*a, *b, mode) < 0;
                     });
    PositionUpdates changed;
    for (qsizetype i = 0; i < curDirItems.size(); ++i) {
        EncFileInfo& info = *curDirItems[i]->info;
        if (info.inDirIdx != i) changed.append({info.fileID, i});
        info.inDirIdx = i;
    }
    persistence->updateInDirIndex(changed);
    emit curDirItemsChanged();
}

void GlobalSharedData::_ensureAllItemsLoaded(bool decodeNow) {
    QList<EncFileInfo*> records;
    for (const CurDirEntry& item : std::as_const(curDirItems)) {
        EncFileInfo& info = *item->info;
        if (!info.loaded() && !info.pendingInfo()) records.append(&info);
    }
    if (records.isEmpty()) return;
    for (const EncFileInfo* info : std::as_const(records))
        loadingIds.insert(info->fileID);
    const auto done = qScopeGuard([this, &records] {
        for (const EncFileInfo* info : std::as_const(records))
            loadingIds.remove(info->fileID);
    });
    for (qsizetype start = 0; start < records.size(); start += Persistence::kInfoChunk) {
        const std::span<EncFileInfo* const> chunk(
            records.constData() + start,
            std::size_t(std::min<qsizetype>(Persistence::kInfoChunk, records.size() - start)));
        QStringList ids;
        for (const EncFileInfo* info : chunk)
            ids.append(info->fileID);
        const QHash<QString, QByteArray> blobs = persistence->loadInfoBlobs(ids);
        for (EncFileInfo* info : chunk) {
            if (info->loaded() || info->pendingInfo()) continue;
            const auto it = blobs.constFind(info->fileID);
            if (it == blobs.cend()) continue;
            info->setPendingInfo(*it);
            if (decodeNow) info->tryDecode();
        }
    }
}

void GlobalSharedData::ensureItemLoaded(const EncFileInfoPtr& record) {
    if (!record || record->loaded() || loadingIds.contains(record->fileID)) return;
    const QString id = record->fileID;
    loadingIds.insert(id);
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
    record->tryDecode();
    emit itemLoaded(id);
}

void GlobalSharedData::removeItemFromCurrentDir(const CurDirEntry& item) {
    const QString id = item->info->fileID;
    curDirItems.removeIf([&id](const CurDirEntry& entry) { return entry->info->fileID == id; });
    if (item->isDir)
        persistence->delFolderInfoRecursive(id);
    else
        persistence->delFileInfo(id);
    sortCurDirFileInfo();
    // The cover is a follow-up the removal does not depend on.
    try {
        updateDirCover();
    } catch (const std::exception&) {
    }
}

void GlobalSharedData::updateDirCover(const CurDirEntry& asCoverFile) {
    CurDirEntry cover = asCoverFile;
    if (!cover) {
        qsizetype files = 0;
        for (const CurDirEntry& item : std::as_const(curDirItems))
            if (!item->isDir) ++files, cover = item;
        if (files != 1) return;
    }
    ensureItemLoaded(cover->info);
    std::optional<EncFileInfo> folder = persistence->loadItemInfo(cover->info->parentDir);
    if (!folder) return; // the vault root has no record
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
    if (galleryIndex < 0 || galleryIndex >= items.size()) return nullptr;
    return items[galleryIndex];
}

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
