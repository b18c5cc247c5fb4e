// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/Persistence.h"

#include "core/app/LogCategories.h"
#include "core/store/SafeName.h"
#include "core/store/StoreWorkers.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <string>

namespace ombrel {

namespace {

std::optional<int> parseDecimal(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// A worker's statement waits this long for the position writer's lock; a write of
// a very large folder takes seconds.
constexpr int kWorkerBusyMs = 120000;

std::string inList(qsizetype n) {
    std::string sql = "SELECT fileID, info FROM file_info WHERE fileID IN (";
    for (qsizetype i = 0; i < n; ++i)
        sql += i ? ",?" : "?";
    return sql + ")";
}

} // namespace

Persistence::Persistence(QString vaultPath) : _vaultPath(std::move(vaultPath)) {}

Persistence::~Persistence() = default;

bool Persistence::init() {
    _db = Database::open(_vaultPath + ".db", true);
    try {
        prepareSchema();
    } catch (...) {
        _db.close();
        throw;
    }
    _opened = _db.isOpen();
    return _opened;
}

bool Persistence::initReadOnly() {
    _db = Database::openReadOnly(_vaultPath + ".db");
    _readOnly = true;
    _opened = _db.isOpen();
    return _opened;
}

void Persistence::prepareFile(const QString& vaultPath) {
    Persistence file(vaultPath);
    file.Persistence::init();
    file.close();
}

void Persistence::prepareSchema() {
    qint64 userVersion = 0;
    {
        Query version(_db, "PRAGMA user_version");
        if (version.next()) userVersion = version.int64(0);
    }
    if (userVersion == 0) {
        // A new file. A database of a newer schema (user_version above 1) is used
        // as it is and its user_version is kept.
        Database::Transaction tx(_db);
        _db.exec("CREATE TABLE IF NOT EXISTS file_info(fileID TEXT PRIMARY KEY, parentDir TEXT, "
                 "info TEXT)");
        _db.exec("CREATE TABLE IF NOT EXISTS vault_cfg(key TEXT PRIMARY KEY, value TEXT)");
        _db.exec("PRAGMA user_version = 1");
        tx.commit();
    }
    _db.exec("PRAGMA synchronous = OFF");
    runSchemaSteps();
    // The folder listing needs inDirIdx, which lies after the large info text in
    // each row: without this index every listing reads every description's pages.
    // An index is invisible to other readers of the file, so it is not a schema step.
    _db.exec("CREATE INDEX IF NOT EXISTS idx_parentDir_inDirIdx ON file_info(parentDir, inDirIdx, "
             "fileID)");
}

// Each step and its db_ver row go in one transaction, so a crash cannot leave a
// step applied but unrecorded (which would make the vault fail to open for good).
void Persistence::runSchemaSteps() {
    const int version = getDbVersion();
    if (version < 1) {
        Database::Transaction tx(_db);
        bool hasColumn = false;
        {
            Query columns(_db,
                          "SELECT 1 FROM pragma_table_info('file_info') WHERE name = 'inDirIdx'");
            hasColumn = columns.next();
        }
        if (!hasColumn) _db.exec("ALTER TABLE file_info ADD COLUMN inDirIdx INT DEFAULT -1");
        setDbVersion(1, "initial version");
        tx.commit();
    }
    if (version < 2) {
        Database::Transaction tx(_db);
        _db.exec("CREATE INDEX IF NOT EXISTS idx_parentDir ON file_info(parentDir)");
        setDbVersion(2, "index parentDir");
        tx.commit();
    }
}

void Persistence::close() {
    _opened = false;
    waitForPendingWrite();
    _db.close();
}

Database& Persistence::db() {
    waitForPendingWrite();
    return _db;
}

Database& Persistence::database() {
    return db();
}

Database Persistence::openWorkerConnection() const {
    Database connection = _readOnly ? Database::openReadOnly(_vaultPath + ".db")
                                    : Database::open(_vaultPath + ".db", false);
    connection.setBusyTimeout(kWorkerBusyMs);
    return connection;
}

void Persistence::storePositionsInBackground(PositionUpdates positions) {
    if (positions.isEmpty()) return;
    writeInBackground([positions = std::move(positions)](Database& connection) {
        // The indexes that every row's new position changes stay in memory for the
        // whole write instead of being spilled and read again.
        connection.exec("PRAGMA cache_size = -32768");
        writePositions(connection, positions);
    });
}

void Persistence::writeInBackground(std::function<void(Database&)> write) {
    const QString path = _vaultPath + ".db";
    _pendingWrites.removeIf([](const QFuture<void>& pending) { return pending.isFinished(); });
    // The pool's one thread takes writes in the order they were handed over.
    _pendingWrites << QtConcurrent::run(positionWriterPool(), [path, write = std::move(write)] {
        try {
            Database connection = Database::open(path, false);
            connection.setBusyTimeout(kWorkerBusyMs);
            connection.exec("PRAGMA synchronous = OFF");
            write(connection);
        } catch (const std::exception&) {
            logSwallowed(lcStore, "background write rolled back");
            // Rolled back: the stored order is the one before the sort, which the
            // next listing shows; settings are stored again with the next change.
        }
    });
}

bool Persistence::writePending() const {
    return std::any_of(_pendingWrites.cbegin(), _pendingWrites.cend(),
                       [](const QFuture<void>& pending) { return !pending.isFinished(); });
}

void Persistence::waitForPendingWrite() {
    // One after the other: waiting for a write still queued runs it on this
    // thread, which must not overtake a write handed over before it.
    for (QFuture<void>& pending : _pendingWrites)
        pending.waitForFinished();
    _pendingWrites.clear();
}

void Persistence::ensureDbVerTable() {
    db().exec("CREATE TABLE IF NOT EXISTS db_ver(ver INT PRIMARY KEY, desc TEXT)");
}

int Persistence::getDbVersion() {
    ensureDbVerTable();
    Query q(db(), "SELECT ver FROM db_ver ORDER BY ver DESC LIMIT 1");
    return q.next() ? int(q.int64(0)) : 0;
}

bool Persistence::setDbVersion(int ver, const QString& desc) {
    ensureDbVerTable();
    Query(db(), "INSERT OR REPLACE INTO db_ver(ver, desc) VALUES(?, ?)")
        .bind(1, qint64(ver))
        .bind(2, desc)
        .run();
    return true;
}

VaultCfg Persistence::loadVaultCfg() {
    VaultCfg cfg;
    Query q(db(), "SELECT key, value FROM vault_cfg");
    while (q.next()) {
        const QString key = q.text(0);
        const QString value = q.text(1);
        if (key == u"items_per_row" || key == u"sorting_mode") {
            const auto n = parseDecimal(value);
            if (!n) throw FormatError("vault setting \"" + key + "\" is not a number: " + value);
            (key == u"items_per_row" ? cfg.itemsPerRow : cfg.sortingMode) = *n;
        } else if (key == u"show_file_names") {
            cfg.showFileNames = value == u"1";
        }
    }
    return cfg;
}

void Persistence::saveVaultCfg(const VaultCfg& cfg) {
    // The positions of a large folder's sort take seconds to store: the settings
    // chosen meanwhile (the next sort, the tile size) follow them on the writer
    // instead of holding up the window until they are stored.
    if (writePending()) {
        writeInBackground([cfg](Database& connection) { writeVaultCfg(connection, cfg); });
        return;
    }
    writeVaultCfg(db(), cfg);
}

void Persistence::writeVaultCfg(Database& db, const VaultCfg& cfg) {
    const auto put = [&db](const char* key, const QString& value) {
        Query(db, "INSERT OR REPLACE INTO vault_cfg(key, value) VALUES(?, ?)")
            .bind(1, QString::fromLatin1(key))
            .bind(2, value)
            .run();
    };
    put("items_per_row", QString::number(cfg.itemsPerRow));
    put("sorting_mode", QString::number(cfg.sortingMode));
    put("show_file_names", cfg.showFileNames ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<QString> Persistence::loadCfgValue(const QString& key) {
    Query q(db(), "SELECT value FROM vault_cfg WHERE key = ?");
    q.bind(1, key);
    if (!q.next() || q.isNull(0)) return std::nullopt;
    return q.text(0);
}

void Persistence::setCfgValue(const QString& key, const std::optional<QString>& value) {
    if (!_opened) return;
    if (value)
        Query(db(), "INSERT OR REPLACE INTO vault_cfg(key, value) VALUES(?, ?)")
            .bind(1, key)
            .bind(2, *value)
            .run();
    else
        Query(db(), "DELETE FROM vault_cfg WHERE key = ?").bind(1, key).run();
}

int Persistence::currentEncVersion() {
    const auto value = loadCfgValue(QStringLiteral("cur_enc_ver"));
    return value ? parseDecimal(*value).value_or(0) : 0;
}

void Persistence::setCurrentEncVersion() {
    if (!_opened) return;
    Query(db(), "INSERT OR REPLACE INTO vault_cfg(key, value) VALUES(?, ?)")
        .bind(1, QStringLiteral("cur_enc_ver"))
        .bind(2, QStringLiteral("2"))
        .run();
}

QList<FileInfoRow> Persistence::loadCurDirItemStubs(const QString& folderPath) {
    return stubsIn(db(), folderPath);
}

template <class Add> void Persistence::forEachStub(Database& db, const QString& folder, Add add) {
    Query q(db, "SELECT fileID, inDirIdx FROM file_info WHERE parentDir = ? ORDER BY inDirIdx ASC");
    q.bind(1, folder);
    while (q.next())
        add(q.text(0), q.isNull(1) ? std::nullopt : std::optional<qint64>(q.int64(1)));
}

QList<FileInfoRow> Persistence::stubsIn(Database& db, const QString& folderPath) {
    QList<FileInfoRow> rows;
    const QString folder = lastPathComponent(folderPath);
    forEachStub(db, folder, [&rows, &folder](QString fileID, std::optional<qint64> inDirIdx) {
        // Equal to the folder's name byte for byte (the column compares as binary):
        // one shared text instead of one per row of a large folder.
        rows.append({std::move(fileID), folder, inDirIdx, std::nullopt});
    });
    return rows;
}

QList<EncFileInfoPtr> Persistence::stubRecordsIn(Database& db, const QString& folderPath) {
    QList<EncFileInfoPtr> records;
    const QString folder = lastPathComponent(folderPath);
    forEachStub(db, folder, [&records, &folder](QString fileID, std::optional<qint64> inDirIdx) {
        auto record = std::make_shared<EncFileInfo>();
        record->fileID = std::move(fileID);
        record->parentDir = folder;
        record->inDirIdx = inDirIdx.value_or(-1);
        records.append(std::move(record));
    });
    return records;
}

std::optional<QByteArray> Persistence::loadInfoBlob(const QString& fileID) {
    Query q(db(), "SELECT info FROM file_info WHERE fileID = ?");
    q.bind(1, fileID);
    if (!q.next() || q.isNull(0)) return std::nullopt;
    return q.utf8(0);
}

QHash<QString, QByteArray> Persistence::loadInfoBlobs(const QStringList& fileIDs) {
    return infoBlobsIn(db(), fileIDs);
}

QHash<QString, QByteArray> Persistence::infoBlobsIn(Database& db, const QStringList& fileIDs) {
    QHash<QString, QByteArray> blobs;
    blobs.reserve(fileIDs.size());
    for (qsizetype start = 0; start < fileIDs.size(); start += kInfoChunk) {
        const qsizetype n = std::min<qsizetype>(kInfoChunk, fileIDs.size() - start);
        Query q(db, inList(n));
        for (qsizetype i = 0; i < n; ++i)
            q.bind(int(i + 1), fileIDs[start + i]);
        while (q.next())
            if (!q.isNull(1)) blobs.insert(q.text(0), q.utf8(1));
    }
    return blobs;
}

std::optional<FileInfoRow> Persistence::loadItemRow(const QString& fileID) {
    Query q(db(), "SELECT fileID, parentDir, inDirIdx, info FROM file_info WHERE fileID = ?");
    q.bind(1, fileID);
    if (!q.next()) return std::nullopt;
    FileInfoRow row;
    row.fileID = q.text(0);
    row.parentDir = q.text(1);
    if (!q.isNull(2)) row.inDirIdx = q.int64(2);
    if (!q.isNull(3)) row.info = q.utf8(3);
    return row;
}

std::optional<EncFileInfo> Persistence::loadItemInfo(const QString& fileID, const AesKey& key) {
    const auto row = loadItemRow(fileID);
    if (!row) return std::nullopt;
    return EncFileInfo::fromMap(*row, key);
}

bool Persistence::updateFileInfo(const EncFileInfo& info, const AesKey& key) {
    const FileInfoRow row = info.toMap(key);
    Query(db(), "INSERT OR REPLACE INTO file_info(fileID, parentDir, info) VALUES(?, ?, ?)")
        .bind(1, row.fileID)
        .bind(2, row.parentDir)
        .bindUtf8(3, *row.info)
        .run();
    return _db.lastInsertRowId() != 0;
}

bool Persistence::updateInDirIndex(const PositionUpdates& positions) {
    if (positions.isEmpty()) return false;
    writePositions(db(), positions);
    return true;
}

void Persistence::writePositions(Database& db, const PositionUpdates& positions) {
    // Immediate: the rowids are read before the first write.
    Database::Transaction tx(db, true);
    // Each UPDATE rewrites the whole row, its description of several pages with it.
    // Taken in the order the rows lie in the file (by rowid), the pages are read and
    // written one after the other instead of all over a file of a gigabyte or more.
    // The rowids are read in the same transaction, so none can change meanwhile.
    QList<QPair<qint64, qsizetype>> byRow; // rowid → index into positions
    byRow.reserve(positions.size());
    for (qsizetype i = 0; i < positions.size(); ++i) {
        Query q(db, "SELECT rowid FROM file_info WHERE fileID = ?");
        q.bind(1, positions[i].first);
        if (q.next()) byRow.append({q.int64(0), i});
    }
    // Stable: of two positions for one item, the later is stored, as it was given.
    std::stable_sort(byRow.begin(), byRow.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [rowid, i] : byRow)
        Query(db, "UPDATE file_info SET inDirIdx = ? WHERE rowid = ?")
            .bind(1, positions[i].second)
            .bind(2, rowid)
            .run();
    tx.commit();
}

bool Persistence::updateParentDir(const QString& newParent, const QStringList& fileIDs) {
    if (fileIDs.isEmpty()) return false;
    Database::Transaction tx(db());
    for (const QString& fileID : fileIDs)
        Query(db(), "UPDATE file_info SET parentDir = ? WHERE fileID = ?")
            .bind(1, newParent)
            .bind(2, fileID)
            .run();
    tx.commit();
    return true;
}

void Persistence::delFileInfo(const QString& fileID) {
    Query(db(), "DELETE FROM file_info WHERE fileID = ?").bind(1, fileID).run();
}

void Persistence::delFolderInfoRecursive(const QString& fileID) {
    QStringList ordered{fileID};
    QSet<QString> seen{fileID};
    QStringList stack{fileID};
    while (!stack.isEmpty()) {
        const QString parent = stack.takeLast();
        Query q(db(), "SELECT fileID FROM file_info WHERE parentDir = ?");
        q.bind(1, parent);
        while (q.next()) {
            QString child = q.text(0);
            if (seen.contains(child)) continue;
            seen.insert(child);
            ordered.append(child);
            stack.append(std::move(child));
        }
    }
    Database::Transaction tx(db());
    for (const QString& id : ordered)
        Query(db(), "DELETE FROM file_info WHERE fileID = ?").bind(1, id).run();
    tx.commit();
}

} // namespace ombrel
