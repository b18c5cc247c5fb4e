#pragma once

#include "app/Theme.h"
#include "platform/SessionLock.h"
#include "crypto/SecureBytes.h"
#include "crypto/VaultNames.h"
#include "store/CurDirFileInfo.h"
#include "store/Persistence.h"
#include "store/VaultCfg.h"
#include "store/VaultFiles.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

struct PickedFolder;
class VaultShareClient;

// What waits to be done with the selected items.
enum class CtxMenuAction { na, move };

// The program's shared state: where its data lies, the open vault and its keys,
// database and files, the folder being shown with its items in display order,
// the selection and the network share. Screens read and write the fields
// directly and redraw on the signals. Used on the UI thread only.
class GlobalSharedData : public QObject {
    Q_OBJECT

public:
    GlobalSharedData();
    ~GlobalSharedData() override;

    QString dataDir;        // the data folder of the vault being opened or open
    QString defaultDataDir; // rootDir + "encrypted_data"
    QString rootDir;        // the program's root folder, ending with "/"
    SecureBytes password;   // the open vault's password as typed, UTF-8
    std::optional<VaultSecrets> secrets;
    QString vaultPath; // the open vault's root path
    QString curDir;    // the folder being shown
    int galleryIndex = 0;
    bool loading = false; // a folder listing is being built
    bool storageGranted = false;
    OBDarkTheme theme; // the screens' colours by role
    VaultCfg vaultCfg;
    bool selectionMode = false;
    CtxMenuAction pendingAction = CtxMenuAction::na;
    ItemSelection selectedItems;    // while pendingAction is move: the cut items
    QList<CurDirEntry> curDirItems; // in display order
    std::shared_ptr<Persistence> persistence;
    std::shared_ptr<VaultFiles> vaultFiles;
    std::shared_ptr<const PickedFolder> pickedFolder;
    std::shared_ptr<VaultShareClient> shareClient;
    std::function<void(const QString& reason)> onShareEnded;
    QPointer<QTimer> lockWatch;
    // How the lock watch asks whether the session is locked.
    LockQuery isSessionLocked = isWindowsSessionLocked;
    QHash<QString, QString> pathDirNames; // folder fileID → name, for the path row
    QSet<QString> loadingIds;             // items whose description is being fetched

    // The password as text, for deriving keys; empty when no vault is open.
    QString passwordText() const;
    void setPassword(const QString& text);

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

    // Takes the client as the share: the session lock is watched while it lasts (a
    // lock runs endShare), and its end clears shareClient and calls onShareEnded.
    // An earlier client is sent away.
    void setShareClient(std::shared_ptr<VaultShareClient> client);
    // Stops the watch and says goodbye to the client; its end follows. Nothing to do
    // without a client or after its end.
    QCoro::Task<void> endShare();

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
    // shareClient was set or cleared.
    void shareChanged();

private:
    void setLoading(bool on);
    QCoro::Task<QList<VaultDirEntry>> listEndingLoading(std::shared_ptr<VaultFiles> files, QString folder);
    // Whether a listing that waited may still fill the list: the user has not
    // moved to another folder and the vault has not been left.
    bool stillShowing(const QString& folder, const std::shared_ptr<Persistence>& db) const;
    // Gives each record its list position and stores the positions that changed.
    void renumber();
    void _onClientEnded(const VaultShareClient* client, const QString& reason);
    void _cancelLockWatch();

    QSet<QString> _backgroundIds; // records being fetched by loadItemsInBackground
    quint64 _sortSeq = 0;         // the latest sort asked for
};

// The one shared state of the program.
extern GlobalSharedData gsd;

} // namespace ombrel
