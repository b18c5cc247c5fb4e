// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Errors.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace ombrel {

// A failed SQLite call; what() is SQLite's own message.
class DatabaseError : public OmbrelError {
public:
    using OmbrelError::OmbrelError;
};

class Database;

// One run of a prepared statement: parameters are bound by position (1-based),
// never spliced into the SQL. The statement is reset and its bindings cleared
// when the query goes away, so a cached statement can be used again.
class Query {
public:
    Query(Database& db, std::string_view sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int index, const QString& text);
    Query& bindUtf8(int index, QByteArrayView text);
    Query& bind(int index, qint64 value);
    Query& bindNull(int index);

    // Steps to the next row; false when there are no more.
    bool next();
    // Runs a statement that yields no rows.
    void run();

    bool isNull(int column) const;
    QString text(int column) const;
    // A text column as its UTF-8 bytes, without going through QString.
    QByteArray utf8(int column) const;
    qint64 int64(int column) const;

private:
    Database& _db;
    // Set by acquire() while _stmt is initialised, so it is declared first.
    bool* _busy = nullptr; // the cache entry's flag; null for a one-off statement
    sqlite3_stmt* _stmt = nullptr;
};

// An open SQLite connection with a cache of prepared statements. Move-only;
// closing finalises every statement first.
class Database {
public:
    Database() = default;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;

    // Opens (and with `create`, creates) the database file.
    static Database open(const QString& path, bool create);
    // Opens an existing database file for reading only, leaving the file and its folder
    // as they were: no journal is made, and a write-ahead-log database with no log
    // pending is read as immutable, so that no -wal or -shm file is created (a read-only
    // connection could not remove them again). Throws DatabaseError, also for a missing file.
    static Database openReadOnly(const QString& path);
    // Opens a whole database file held in memory, read-only and in place: no file on
    // disk, no journal, no copy, and the bytes are never changed. Each connection has a
    // database of its own, so several can read one buffer. The bytes must outlive the
    // connection.
    static Database openReadOnlyView(const QByteArray& fileBytes);

    bool isOpen() const { return _db != nullptr; }
    void close();
    // How long a statement waits for another connection's lock before failing.
    void setBusyTimeout(int ms);

    // Runs SQL without parameters (schema and pragma statements).
    void exec(const char* sql);
    qint64 lastInsertRowId() const;
    sqlite3* handle() const { return _db; }

    // BEGIN (or BEGIN IMMEDIATE) on construction; ROLLBACK unless commit() was called.
    class Transaction {
    public:
        // An immediate transaction takes the write lock at once, waiting for it as
        // any statement does. A transaction that reads first and then writes would
        // instead fail at its first write when another connection holds that lock.
        explicit Transaction(Database& db, bool immediate = false);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        Database& _db;
        bool _done = false;
    };

    [[noreturn]] void fail() const;

private:
    friend class Query;
    static Database openFile(const QByteArray& name, int flags, const QString& path);
    // A cached statement if it is free, else a one-off one (`busy` stays null).
    sqlite3_stmt* acquire(std::string_view sql, bool*& busy);

    struct CachedStatement {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
    };

    sqlite3* _db = nullptr;
    std::unordered_map<std::string, CachedStatement> _statements;
};

} // namespace ombrel
