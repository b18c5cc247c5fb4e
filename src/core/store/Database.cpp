// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/Database.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace ombrel {

// Runs SQL over one SQLite connection and reuses its prepared statements. A query borrows a
// statement from the connection's cache, marks it busy, and on destruction gives it back or, if it
// was a one-off, finalises it. Failed calls end in one place that throws SQLite's message. A query
// refers to its connection, so the connection must stay open, and in place, for as long as the
// query lives.
Query::Query(Database& db, std::string_view sql) : _db(db), _stmt(db.acquire(sql, _busy)) {}

Query::~Query() {
    if (!_busy) {
        sqlite3_finalize(_stmt);
        return;
    }
    // The result is ignored: after a failed step, reset only repeats the error that next() has
    // already thrown.
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
    *_busy = false;
}

Query& Query::bind(int index, const QString& text) {
    return bindUtf8(index, text.toUtf8());
}

Query& Query::bindUtf8(int index, QByteArrayView text) {
    // An empty view may have a null pointer, which SQLite would bind as NULL.
    const char* data = text.data() ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so bind() can pass a temporary.
    if (sqlite3_bind_text64(_stmt, index, data, sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        _db.fail();
    return *this;
}

Query& Query::bind(int index, qint64 value) {
    if (sqlite3_bind_int64(_stmt, index, value) != SQLITE_OK) _db.fail();
    return *this;
}

Query& Query::bindNull(int index) {
    if (sqlite3_bind_null(_stmt, index) != SQLITE_OK) _db.fail();
    return *this;
}

bool Query::next() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // fail() never returns, so any code other than a row or the end leaves as an exception.
    _db.fail();
}

void Query::run() {
    while (next()) {
    }
}

bool Query::isNull(int column) const {
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

QString Query::text(int column) const {
    // The text is fetched before its length: the first call may convert the value to UTF-8, and
    // the length is then that of the converted form. A NULL column gives a null pointer and length
    // 0, hence an empty string; isNull() tells the two apart.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    return QString::fromUtf8(p, sqlite3_column_bytes(_stmt, column));
}

QByteArray Query::utf8(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    // Copies the bytes, since SQLite's buffer is only good until the next step or reset.
    return QByteArray(p, sqlite3_column_bytes(_stmt, column));
}

qint64 Query::int64(int column) const {
    return sqlite3_column_int64(_stmt, column);
}

Database::~Database() {
    close();
}

Database::Database(Database&& other) noexcept
    : _db(std::exchange(other._db, nullptr)), _statements(std::move(other._statements)) {
    // A moved-from map has no guaranteed content; clearing it ensures that the source's destructor
    // does not finalise statements that now belong here.
    other._statements.clear();
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        // Releases this object's own connection first; overwriting the pointer would leak it.
        close();
        _db = std::exchange(other._db, nullptr);
        _statements = std::move(other._statements);
        other._statements.clear();
    }
    return *this;
}

namespace {

// Bytes 18 and 19 of an SQLite file's header are 2 in write-ahead-log mode.
bool inWalMode(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(20);
    // A shorter file, such as a new and still empty database, counts as not being in that mode.
    return head.size() == 20 && head[18] == 2 && head[19] == 2;
}

} // namespace

Database Database::openFile(const QByteArray& name, int flags, const QString& path) {
    Database db;
    // SQLite usually hands back a handle even when opening fails. It is stored in db at once, so
    // the throw below closes it, after the message has been copied out.
    const int rc = sqlite3_open_v2(name.constData(), &db._db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db._db ? QString::fromUtf8(sqlite3_errmsg(db._db))
                                       : QString::fromUtf8(sqlite3_errstr(rc));
        throw DatabaseError(message + " (" + path + ")");
    }
    sqlite3_extended_result_codes(db._db, 1);
    // Another program (a sync tool, a second copy) may hold the file briefly.
    sqlite3_busy_timeout(db._db, 2000);
    return db;
}

Database Database::open(const QString& path, bool create) {
    int flags = SQLITE_OPEN_READWRITE;
    if (create) flags |= SQLITE_OPEN_CREATE;
    return openFile(QFile::encodeName(path), flags, path);
}

Database Database::openReadOnly(const QString& path) {
    // A URI, because "immutable" can only be given as a URI parameter. Encoding keeps a "?" or "#"
    // in a folder name from ending the path early.
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // With no log file there is nothing in one to read: the file is read as it stands.
    if (inWalMode(path) && !QFileInfo::exists(path + "-wal"))
        uri.setQuery(QStringLiteral("immutable=1"));
    return openFile(uri.toEncoded(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, path);
}

Database Database::openReadOnlyView(const QByteArray& fileBytes) {
    Database db;
    int rc = sqlite3_open_v2(":memory:", &db._db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) throw DatabaseError(QString::fromUtf8(sqlite3_errstr(rc)));
    sqlite3_extended_result_codes(db._db, 1);
    const auto size = sqlite3_int64(fileBytes.size());
    // Read-only and not owned: SQLite neither writes to nor frees the buffer.
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(fileBytes.constData()));
    // The size is given twice, as content length and as buffer capacity, so there is no spare room
    // in the buffer.
    rc = sqlite3_deserialize(db._db, "main", bytes, size, size, SQLITE_DESERIALIZE_READONLY);
    if (rc != SQLITE_OK) db.fail();
    return db;
}

// Does nothing on a second call. Queries must be gone by now, as those on cached statements hold
// pointers to flags in the map that is cleared here.
void Database::close() {
    for (auto& [sql, cached] : _statements)
        sqlite3_finalize(cached.stmt);
    _statements.clear();
    if (_db) sqlite3_close_v2(std::exchange(_db, nullptr));
}

void Database::setBusyTimeout(int ms) {
    if (_db) sqlite3_busy_timeout(_db, ms);
}

void Database::exec(const char* sql) {
    if (!_db) throw DatabaseError("database not open");
    if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail();
}

qint64 Database::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(_db);
}

void Database::fail() const {
    if (!_db) throw DatabaseError("database not open");
    throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(_db)));
}

sqlite3_stmt* Database::acquire(std::string_view sql, bool*& busy) {
    if (!_db) throw DatabaseError("database not open");
    // The key is the exact SQL text, so the same statement with different spacing is prepared and
    // cached separately.
    auto it = _statements.find(std::string(sql));
    if (it != _statements.end() && !it->second.busy) {
        it->second.busy = true;
        busy = &it->second.busy;
        return it->second.stmt;
    }
    // The same SQL while its cached statement is still running (a nested query)
    // gets a statement of its own.
    const bool keep = it == _statements.end();
    sqlite3_stmt* stmt = nullptr;
    // The length is passed because a string_view need not end in a null byte.
    if (sqlite3_prepare_v3(_db, sql.data(), int(sql.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0,
                           &stmt, nullptr) != SQLITE_OK)
        fail();
    busy = nullptr;
    if (keep) {
        // The flag's address can be handed out because an unordered_map does not move its elements
        // when it grows.
        auto& entry =
            _statements.emplace(std::string(sql), CachedStatement{stmt, true}).first->second;
        busy = &entry.busy;
    }
    return stmt;
}

Database::Transaction::Transaction(Database& db, bool immediate) : _db(db) {
    // If BEGIN fails, the constructor throws and the destructor does not run, so no ROLLBACK is
    // sent. SQLite refuses a BEGIN inside a transaction, so these cannot be nested on one
    // connection.
    _db.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Database::Transaction::~Transaction() {
    // Calls SQLite directly and ignores the result, since exec() could throw, and an exception
    // leaving a destructor ends the program.
    if (!_done && _db.isOpen()) sqlite3_exec(_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::Transaction::commit() {
    _db.exec("COMMIT");
    // Set only after COMMIT has succeeded: if it throws, the destructor still rolls back.
    _done = true;
}

} // namespace ombrel
