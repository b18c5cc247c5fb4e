// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/CurDirFileInfo.h"
#include "core/store/Persistence.h"
#include "core/store/VaultCfg.h"
#include "core/store/VaultFiles.h"
#include "core/vault/OpenVault.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

// What waits to be done with the selected items.
enum class CtxMenuAction { na, move };

// What one vault screen shows of its vault: the folder being shown with its items
// in display order, the gallery position and the selection. Screens read and write
// the fields directly and redraw on the signals. Used on the UI thread only.
class VaultFolderModel : public QObject {
    Q_OBJECT

public:
    // Shows the vault's root folder (not yet listed).
    explicit VaultFolderModel(std::shared_ptr<OpenVault> vault, QObject* parent = nullptr);
    ~VaultFolderModel() override;

    OpenVault& vault() const { return *_vault; }
    const std::shared_ptr<OpenVault>& sharedVault() const { return _vault; }

    QString curDir; // the folder being shown
    int galleryIndex = 0;
    bool loading = false; // a folder listing is being built
    VaultCfg vaultCfg;
    bool selectionMode = false;
    CtxMenuAction pendingAction = CtxMenuAction::na;
    ItemSelection selectedItems;    // while pendingAction is move: the cut items
    QList<CurDirEntry> curDirItems; // in display order
    QHash<QString, QString> pathDirNames; // folder fileID → name, for the path row
    QSet<QString> loadingIds;             // items whose description is being fetched

    // Rows of curDirItems the grid shows, [shownFirst, shownFirst + shownCount):
    // a sort decodes the records that land there, so the sorted grid shows them at once.
    qsizetype shownFirst = 0;
    qsizetype shownCount = 64;

    // Rebuilds the list of curDir in its stored order and renumbers positions
    // that differ (stored in the background); then onDone(count, count - 1). The
    // listing and the rows are read on workers; a listing that finishes after the
    // user moved to another folder or left the vault is dropped. Does nothing
    // without a folder or an open database. Throws listing and database errors.
    QCoro::Task<void> reloadCurDir(std::function<void(int count, int last)> onDone);
    // Rebuilds the list from the folder's actual entries, then sorts it.
    QCoro::Task<void> refreshCurDir();
    // Sorts by vaultCfg.sortingMode, the descriptions decoded on workers, swaps the
    // sorted list in and hands the positions that changed to the background
    // writer; the list is shown sorted before they are stored. False when the
    // list or the vault changed meanwhile, or another sort was asked for: that
    // result is dropped.
    QCoro::Task<bool> sortCurDirFileInfo();
    // Decodes one record, fetching its description if needed; decoding errors
    // leave it with defaults (shown without a thumbnail).
    void ensureItemLoaded(const EncFileInfoPtr& record);
    // ensureItemLoaded for many records at once, fetched and decoded on a worker;
    // each record that gets its description is announced with itemLoaded.
    QCoro::Task<void> loadItemsInBackground(QList<EncFileInfoPtr> records);
    // Drops the item from the list and its rows (a folder's with everything
    // below) from the database, and renumbers the rest in their order. The
    // caller deletes the vault entries.
    void removeItemFromCurrentDir(const CurDirEntry& item);
    // Sets the shown folder's thumbnail: from asCoverFile, or else from its only
    // file when it holds exactly one.
    void updateDirCover(const CurDirEntry& asCoverFile = nullptr);
    // Notes a folder's name for the path row.
    void refreshCurPathDirsInfo(const QString& folderID);
    void setSelectionMode(bool on);

    // The listed entries that are not folders, in list order.
    QList<CurDirEntry> galleryItems() const;
    // The gallery item at galleryIndex; null when outside the list.
    CurDirEntry curGalleryItem() const;

    // Clears the per-vault lists, selection and positions (not the vault settings).
    void resetForLogout();

signals:
    void curDirItemsChanged();
    void loadingChanged(bool loading);
    void itemLoaded(const QString& fileID, const EncFileInfoPtr& record);
    void selectionChanged();
    void pathDirNamesChanged();
    // The per-vault state was cleared: what was kept for the vault must go.
    void vaultLeft();

private:
    void setLoading(bool on);
    QCoro::Task<QList<VaultDirEntry>> listEndingLoading(std::shared_ptr<VaultFiles> files, QString folder);
    // Whether a listing that waited may still fill the list: the user has not
    // moved to another folder and the vault has not been left.
    bool stillShowing(const QString& folder, const std::shared_ptr<Persistence>& db) const;
    // Gives each record its list position and stores the positions that changed.
    void renumber();

    std::shared_ptr<OpenVault> _vault;
    QSet<QString> _backgroundIds; // records being fetched by loadItemsInBackground
    quint64 _sortSeq = 0;         // the latest sort asked for
};

} // namespace ombrel
