// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/Database.h"
#include "core/store/EncFileInfo.h"
#include "core/store/VaultCfg.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ombrel {

// New positions of items within their folder: fileID → inDirIdx.
using PositionUpdates = QList<QPair<QString, qint64>>;

// The accessor of one vault's database, the file beside the vault folder named
// after it with ".db" appended. Work runs on the calling (UI) thread, one
// statement or one batch at a time; each batch is one transaction. Folder work on
// workers uses connections of its own (openWorkerConnection) and the static
// forms of the queries; positions can be stored in the background.
//
// The read operations work on `_db` whatever opened it; a read-only variant over
// an in-memory copy overrides init/close and the writing operations.
class Persistence {
public:
    explicit Persistence(QString vaultPath = {});
    virtual ~Persistence();
    Persistence(const Persistence&) = delete;
    Persistence& operator=(const Persistence&) = delete;

    const QString& vaultPath() const { return _vaultPath; }
    bool opened() const { return _opened; }

    // Opens or creates the database and brings its schema up to date; whether
    // it is open. Throws DatabaseError.
    virtual bool init();
    // Opens the existing database for reading only, for tools that look at a vault
    // without changing it: no schema step, no listing index, no journal; the file
    // and its folder stay byte for byte as they were, and writes fail. Throws
    // DatabaseError, also when the file is missing.
    bool initReadOnly();
    virtual void close();

    // Brings the schema of the database at vaultPath up to date on a connection of
    // its own, for a worker. The first open of a large vault builds an index over
    // every row, which takes a second or more; init() on the UI thread then finds
    // it built. Throws DatabaseError.
    static void prepareFile(const QString& vaultPath);

    // The largest applied schema step (0 when none).
    int getDbVersion();
    virtual bool setDbVersion(int ver, const QString& desc);

    // Throws FormatError when "items_per_row" or "sorting_mode" is not a decimal integer.
    virtual VaultCfg loadVaultCfg();
    // Stores the settings; while positions are being stored in the background, the
    // settings are handed to the same writer after them and this returns at once.
    virtual void saveVaultCfg(const VaultCfg& cfg);
    std::optional<QString> loadCfgValue(const QString& key);
    // Writes the row, or deletes it for no value; only while opened.
    virtual void setCfgValue(const QString& key, const std::optional<QString>& value);
    // The vault's file-format generation: "cur_enc_ver", 0 when absent or not a number.
    int currentEncVersion();
    // Marks every file of the vault as version 2; only while opened.
    virtual void setCurrentEncVersion();

    // The stub rows of a folder (fileID, parentDir, inDirIdx) by stored position.
    // The folder is named by the last component of its path.
    QList<FileInfoRow> loadCurDirItemStubs(const QString& folderPath);
    std::optional<QByteArray> loadInfoBlob(const QString& fileID);
    // The descriptions of many items, fetched 500 at a time; IDs without a row are absent.
    QHash<QString, QByteArray> loadInfoBlobs(const QStringList& fileIDs);
    std::optional<FileInfoRow> loadItemRow(const QString& fileID);
    // The item's record decoded at once; none without a row. Decoding errors are thrown.
    std::optional<EncFileInfo> loadItemInfo(const QString& fileID, const AesKey& key);

    // Inserts or replaces the item's row (its inDirIdx column falls back to -1).
    virtual bool updateFileInfo(const EncFileInfo& info, const AesKey& key);
    // One batch; whether it held any statement.
    virtual bool updateInDirIndex(const PositionUpdates& positions);
    virtual bool updateParentDir(const QString& newParent, const QStringList& fileIDs);
    virtual void delFileInfo(const QString& fileID);
    // Deletes a folder item's row and the rows of everything below it; a cycle of
    // parent links ends the walk instead of looping.
    virtual void delFolderInfoRecursive(const QString& fileID);

    // The connection itself, for work that needs SQL of its own (key upgrade).
    // Waits for a pending background write first.
    Database& database();

    // A new connection to the same database, for one job on a worker thread; it
    // waits for the background writer's lock instead of failing. Throws DatabaseError.
    virtual Database openWorkerConnection() const;
    // Stores positions in one transaction on the position writer, on a connection
    // of its own, and returns at once. A failed write rolls back: the stored order
    // stays as it was. Writes on this object's own connection, and close(), wait
    // for it first.
    virtual void storePositionsInBackground(PositionUpdates positions);
    bool writePending() const;
    // Blocks until the positions handed to the writer are stored or have failed.
    void waitForPendingWrite();

    // The queries on any connection, for jobs on workers.
    static QList<FileInfoRow> stubsIn(Database& db, const QString& folderPath);
    // The same rows made into stub records where they are read: a listing of a
    // large folder on a worker keeps no copy of the rows.
    static QList<EncFileInfoPtr> stubRecordsIn(Database& db, const QString& folderPath);
    static QHash<QString, QByteArray> infoBlobsIn(Database& db, const QStringList& fileIDs);
    static void writePositions(Database& db, const PositionUpdates& positions);

    static constexpr int kInfoChunk = 500;

protected:
    // The connection, once the pending background write is done.
    Database& db();

    QString _vaultPath;
    Database _db;
    bool _opened = false;
    bool _readOnly = false;              // opened by initReadOnly
    QList<QFuture<void>> _pendingWrites; // in the order they were handed over

private:
    // Runs the write on the position writer, on a connection of its own, after the
    // writes handed over before it; returns at once. A failed write is dropped.
    void writeInBackground(std::function<void(Database&)> write);
    static void writeVaultCfg(Database& db, const VaultCfg& cfg);
    // Calls add(fileID, inDirIdx) for each row of the folder by stored position.
    template <class Add> static void forEachStub(Database& db, const QString& folder, Add add);

    void prepareSchema();
    void ensureDbVerTable();
    void runSchemaSteps();
};

} // namespace ombrel
